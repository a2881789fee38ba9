// The workshop's work orders over the period: billed orders by their end
// date (or start), all orders by their start date.
#include <fmt/format.h>

#include "commands/reports/operations.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

// One client per order, so no order counts twice: the one its local id
// names, else the order company's client with its cloud id.
constexpr std::string_view kWorkshopClientMatch =
    "LEFT JOIN clients_local cl ON cl.local_id = CASE WHEN w.client_local_id IS NOT NULL THEN w.client_local_id "
    "WHEN w.client_id > 0 THEN (SELECT MIN(r.local_id) FROM clients_local r WHERE r.remote_id = w.client_id "
    "AND r.empresa_id = w.empresa_id) END ";

// `columns` and `column_meta` match by position, and every row pushed later must have its cells in
// that same order.
ReportDocument workshop_document(std::string title, std::vector<std::string> columns, std::vector<ColumnMeta> meta) {
  ReportDocument doc;
  doc.title = std::move(title);
  doc.columns = std::move(columns);
  doc.column_meta = std::move(meta);
  return doc;
}

// A name, a count of orders and an amount per row.
Result<ReportDocument> workshop_counted(const ReportScope& s, const std::string& sql, std::string title,
                                        std::string first_column) {
  // The query has to select name, count and amount as columns 0, 1 and 2, and use the parameters
  // that `prepare_report` binds from the base and the period.
  auto stmt = TRY(prepare_report(s.c, sql, s.base(), &s.period));
  auto doc = workshop_document(std::move(title), {std::move(first_column), "N° OT", "Total"},
                               {column("text", "left"), column("int", "right"), column("money", "right")});
  MoneyTotal total;
  while (next_row(stmt)) {
    auto name = db::read_text(stmt, 0);
    auto count = db::read_int(stmt, 1);
    auto amount = read_cents_amount(stmt, 2);
    // A row with an unreadable cell is left out of both the list and the total, so the total
    // always equals the sum of the rows shown.
    if (!name.ok() || !count.ok() || !amount.ok()) continue;
    doc.rows.push_back({*name, std::to_string(*count), money(*amount)});
    total.add(*amount);
  }
  doc.total = total.amount();
  return doc;
}

}  // namespace

// Lists one row per billed order, that is, one with a `sale_local_id`. The cost comes from a
// subquery instead of a join to the detail lines, since a join would repeat the order once per
// line. An order without lines costs 0.
Result<ReportDocument> report_workshop_profit(const ReportScope& s) {
  // The client join fragment ends in a blank, so WHERE can follow the placeholder directly. A
  // literal brace added to this text would have to be doubled for `fmt::format`.
  auto stmt = TRY(prepare_report(
      s.c,
      fmt::format("SELECT w.number, COALESCE(v.plate,''), COALESCE(cl.name,''), money_cents(COALESCE(w.sub_total,0)), "
                  "COALESCE((SELECT SUM(money_cents(d.unit_cost * d.quantity)) FROM work_order_details_local d "
                  "WHERE d.work_order_local_id = w.local_id),0) "
                  "FROM work_orders_local w LEFT JOIN vehicles_local v ON v.local_id = w.vehicle_local_id {}"
                  "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND w.sale_local_id IS NOT NULL "
                  "AND local_day(COALESCE(w.end_date, w.start_date)) BETWEEN ?2 AND ?3 ORDER BY w.number DESC",
                  kWorkshopClientMatch),
      s.base(), &s.period));
  auto doc = workshop_document("Rentabilidad por orden de trabajo",
                               {"N° OT", "Placa", "Cliente", "Ingreso", "Costo", "Utilidad", "Margen"},
                               {column("text", "left"), column("text", "left"), column("text", "left"),
                                column("money", "right"), column("money", "right"), column("money", "right"),
                                column("text", "right")});
  MoneyTotal total;
  while (next_row(stmt)) {
    auto number = db::read_int(stmt, 0);
    auto plate = db::read_text(stmt, 1);
    auto client = db::read_text(stmt, 2);
    auto revenue = read_cents_amount(stmt, 3);
    auto cost = read_cents_amount(stmt, 4);
    if (!number.ok() || !plate.ok() || !client.ok() || !revenue.ok() || !cost.ok()) continue;
    // Rounding removes the tail that subtracting doubles leaves: 0.30 - 0.10 gives
    // 0.19999999999999998 before it. The margin uses this rounded profit: income 200 and cost 150
    // give profit 50 and margin 25, while income 100 and cost 120 give -20 for both.
    const double profit = money::round_money(*revenue - *cost);
    // An income that rounds to 0.00 has no margin.
    const std::string margin = *revenue != 0 ? percent(profit / *revenue * 100) : "—";
    doc.rows.push_back({"OT-" + std::to_string(*number), *plate, *client, money(*revenue), money(*cost),
                        money(profit), margin});
    // Adds the rounded profit that the row shows, so the total agrees with the column; an order at
    // a loss lowers it.
    total.add(profit);
  }
  doc.total = total.amount();
  return doc;
}

// Counts unbilled orders too, unlike the profit and client reports, and so goes by the start date
// alone. Orders whose status isn't found appear under 'Sin estado'.
Result<ReportDocument> report_workshop_by_status(const ReportScope& s) {
  return workshop_counted(
      s,
      "SELECT COALESCE(st.name,'Sin estado'), COUNT(*), COALESCE(SUM(money_cents(w.grand_total)),0) "
      "FROM work_orders_local w "
      "LEFT JOIN work_order_statuses_local st ON st.local_id = w.status_local_id "
      "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND local_day(w.start_date) BETWEEN ?2 AND ?3 "
      "GROUP BY w.status_local_id ORDER BY SUM(money_cents(w.grand_total)) DESC",
      "Órdenes de trabajo por estado", "Estado");
}

// Grouping by id, name and type together keeps lines without a product id apart by their name; it
// also means a product sold under two names takes two rows. `type_product` is compared as text:
// '6' and '10' have their own labels and everything else is 'Repuesto'.
Result<ReportDocument> report_workshop_top_parts(const ReportScope& s) {
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(d.product_name,'—'), CASE d.type_product WHEN '6' THEN 'Servicio' WHEN '10' THEN "
      "'Personalizado' ELSE 'Repuesto' END, COALESCE(SUM(d.quantity),0), COALESCE(SUM(money_cents(d.total)),0) "
      "FROM work_order_details_local d JOIN work_orders_local w ON w.local_id = d.work_order_local_id "
      "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND local_day(w.start_date) BETWEEN ?2 AND ?3 "
      "GROUP BY d.product_id, d.product_name, d.type_product ORDER BY SUM(money_cents(d.total)) DESC LIMIT 100",
      s.base(), &s.period));
  auto doc = workshop_document("Repuestos y servicios más usados", {"Ítem", "Tipo", "Cantidad", "Total"},
                               {column("text", "left"), column("text", "left"), column("int", "right"),
                                column("money", "right")});
  MoneyTotal total;
  while (next_row(stmt)) {
    auto name = db::read_text(stmt, 0);
    auto kind = db::read_text(stmt, 1);
    // Read as a real because a quantity can have a fraction; the cell then shows two decimals.
    auto quantity = db::read_real(stmt, 2);
    auto amount = read_cents_amount(stmt, 3);
    if (!name.ok() || !kind.ok() || !quantity.ok() || !amount.ok()) continue;
    doc.rows.push_back({*name, *kind, fixed(*quantity, 2), money(*amount)});
    total.add(*amount);
  }
  // LIMIT 100 applies before the rows arrive here, so this is the total of the listed items, not
  // of everything used in the period.
  doc.total = total.amount();
  return doc;
}

// The group key is the matched client's local id, else the order's cloud client id as text, else
// 'sc'. Two unmatched orders with client ids 42 and 43 therefore give two rows, both labelled 'Sin
// cliente', while orders with no client at all share one row.
Result<ReportDocument> report_workshop_by_client(const ReportScope& s) {
  return workshop_counted(
      s,
      fmt::format("SELECT COALESCE(cl.name,'Sin cliente'), COUNT(*), COALESCE(SUM(money_cents(w.grand_total)),0) "
                  "FROM work_orders_local w {}WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL "
                  "AND w.sale_local_id IS NOT NULL AND local_day(COALESCE(w.end_date, w.start_date)) "
                  "BETWEEN ?2 AND ?3 GROUP BY COALESCE(cl.local_id, CAST(w.client_id AS TEXT), 'sc') "
                  "ORDER BY SUM(money_cents(w.grand_total)) DESC",
                  kWorkshopClientMatch),
      "Facturado por cliente (taller)", "Cliente");
}

}  // namespace mq::reports
