// The workshop's work orders over the period: billed orders by their end
// date (or start), all orders by their start date.
#include <fmt/format.h>

#include "commands/reports/reports/operations.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::reports {

namespace {

// One client per order, so no order counts twice: the one its local id
// names, else the order company's client with its cloud id.
constexpr std::string_view kWorkshopClientMatch =
    "LEFT JOIN clients_local cl INDEXED BY sqlite_autoindex_clients_local_1 ON cl.local_id = CASE WHEN w.client_local_id IS NOT NULL THEN w.client_local_id "
    "WHEN w.client_id > 0 THEN (SELECT MIN(r.local_id) FROM clients_local r WHERE r.remote_id = w.client_id "
    "AND r.empresa_id = w.empresa_id) END ";

struct OrderProfitColumns {
  std::int64_t number = 0;
  std::string plate;
  std::string client;
  // Taken from the order's sub_total, while the by-status and by-client reports sum grand_total,
  // so the figures of these reports are not interchangeable.
  std::int64_t revenue_cents = 0;
  // The sum of unit cost times quantity over the order's lines, each line turned into cents first;
  // 0 for an order without lines.
  std::int64_t cost_cents = 0;
};
constexpr auto json_record(const OrderProfitColumns*) {
  return json::record_of<OrderProfitColumns>("OrderProfitColumns");
}

struct PartColumns {
  std::string name;
  // A label ready to show, chosen in the SQL from type_product: '6' is "Servicio", '10' is
  // "Personalizado", and anything else, NULL included, is "Repuesto".
  std::string kind;
  double quantity = 0;
  std::int64_t amount_cents = 0;
};
constexpr auto json_record(const PartColumns*) { return json::record_of<PartColumns>("PartColumns"); }

// Headings, column metas and the cells of each row are matched by position, so all three change
// together.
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
  // The SQL passed in has to return name, count and total_cents, and to use the company and period
  // parameters bound here.
  auto stmt = TRY(prepare_report(s.c, sql, s.base(), &s.period));
  auto doc = workshop_document(std::move(title), {std::move(first_column), "N° OT", "Total"},
                               {column("text", "left"), column("int", "right"), column("money", "right")});
  MoneyTotal total;
  for (const auto& r : TRY(report_rows<CountedGroupColumns>(stmt))) {
    const double amount = money::from_cents(r.total_cents);
    doc.rows.push_back({r.name, std::to_string(r.count), money(amount)});
    total.add(amount);
  }
  doc.total = total.amount();
  return doc;
}

}  // namespace

// One row per billed order, that is, one with a sale attached, highest number first. The cost is a
// subquery rather than a join so that an order with three lines stays one row and its revenue is
// not repeated. The client join text is placed right before WHERE and relies on its own trailing
// space to keep the SQL valid.
Result<ReportDocument> report_workshop_profit(const ReportScope& s) {
  auto stmt = TRY(prepare_report(
      s.c,
      fmt::format("SELECT w.number AS number, COALESCE(v.plate,'') AS plate, COALESCE(cl.name,'') AS client, "
                  "money_cents(COALESCE(w.sub_total,0)) AS revenue_cents, "
                  "COALESCE((SELECT SUM(money_cents(d.unit_cost * d.quantity)) FROM work_order_details_local d "
                  "WHERE d.work_order_local_id = w.local_id),0) AS cost_cents "
                  "FROM work_orders_local w LEFT JOIN vehicles_local v ON v.local_id = w.vehicle_local_id {}"
                  "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND w.sale_local_id IS NOT NULL "
                  "AND {} ORDER BY w.number DESC",
                  kWorkshopClientMatch, in_period("COALESCE(w.end_date, w.start_date)", s.period)),
      s.base(), &s.period));
  auto doc = workshop_document("Rentabilidad por orden de trabajo",
                               {"N° OT", "Placa", "Cliente", "Ingreso", "Costo", "Utilidad", "Margen"},
                               {column("text", "left"), column("text", "left"), column("text", "left"),
                                column("money", "right"), column("money", "right"), column("money", "right"),
                                column("text", "right")});
  // Sums the profits, so an order at a loss lowers the total.
  MoneyTotal total;
  for (const auto& r : TRY(report_rows<OrderProfitColumns>(stmt))) {
    const double revenue = money::from_cents(r.revenue_cents);
    const double cost = money::from_cents(r.cost_cents);
    // Subtracting doubles can leave a residue, as 0.30 - 0.10 gives 0.19999999999999998; rounding
    // brings it back to 0.20 before it is shown, totalled and used for the margin. With revenue
    // 120.00 and cost 90.00 the profit is 30.00 and the margin 30 / 120 * 100 = 25.
    const double profit = money::round_money(revenue - cost);
    // An income that rounds to 0.00 has no margin.
    const std::string margin = revenue != 0 ? percent(profit / revenue * 100) : "—";
    doc.rows.push_back({"OT-" + std::to_string(r.number), r.plate, r.client, money(revenue), money(cost),
                        money(profit), margin});
    // An order without margin still counts: revenue 0 and cost 15.00 adds -15.00.
    total.add(profit);
  }
  doc.total = total.amount();
  return doc;
}

// Takes every order of the period that is not deleted, billed or not, by start date, so its total
// need not agree with the reports limited to billed orders. Orders whose status is not found are
// kept by the LEFT JOIN as "Sin estado".
Result<ReportDocument> report_workshop_by_status(const ReportScope& s) {
  return workshop_counted(
      s,
      "SELECT COALESCE(st.name,'Sin estado') AS name, COUNT(*) AS count, "
      "COALESCE(SUM(money_cents(w.grand_total)),0) AS total_cents "
      "FROM work_orders_local w "
      "LEFT JOIN work_order_statuses_local st ON st.local_id = w.status_local_id "
      "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND " +
          in_period("w.start_date", s.period) +
          " GROUP BY w.status_local_id ORDER BY SUM(money_cents(w.grand_total)) DESC",
      "Órdenes de trabajo por estado", "Estado");
}

// Ranks by amount, not by quantity, and includes lines of orders not yet billed. The group is
// product id, name and type together, so a product whose name differs between orders takes one row
// per name.
Result<ReportDocument> report_workshop_top_parts(const ReportScope& s) {
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(d.product_name,'—') AS name, CASE d.type_product WHEN '6' THEN 'Servicio' WHEN '10' THEN "
      "'Personalizado' ELSE 'Repuesto' END AS kind, COALESCE(SUM(d.quantity),0) AS quantity, "
      "COALESCE(SUM(money_cents(d.total)),0) AS amount_cents "
      "FROM work_order_details_local d JOIN work_orders_local w ON w.local_id = d.work_order_local_id "
      "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND " +
          in_period("w.start_date", s.period) +
          " GROUP BY d.product_id, d.product_name, d.type_product ORDER BY SUM(money_cents(d.total)) DESC LIMIT 100",
      s.base(), &s.period));
  auto doc = workshop_document("Repuestos y servicios más usados", {"Ítem", "Tipo", "Cantidad", "Total"},
                               {column("text", "left"), column("text", "left"), column("int", "right"),
                                column("money", "right")});
  MoneyTotal total;
  for (const auto& r : TRY(report_rows<PartColumns>(stmt))) {
    const double amount = money::from_cents(r.amount_cents);
    doc.rows.push_back({r.name, r.kind, fixed(r.quantity, 2), money(amount)});
    total.add(amount);
  }
  // LIMIT 100 cuts the groups before they are read, so with more than 100 of them this is the
  // total of the rows listed, not of the period.
  doc.total = total.amount();
  return doc;
}

// Orders that reach the same client, by local id or by cloud id, share a row because the group key
// is the matched client's local id. Without a match the key is the order's own client_id as text,
// then 'sc' when that is NULL. Unmatched ids 41 and 52 therefore give two rows, both named "Sin
// cliente".
Result<ReportDocument> report_workshop_by_client(const ReportScope& s) {
  return workshop_counted(
      s,
      fmt::format("SELECT COALESCE(cl.name,'Sin cliente') AS name, COUNT(*) AS count, "
                  "COALESCE(SUM(money_cents(w.grand_total)),0) AS total_cents "
                  "FROM work_orders_local w {}WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL "
                  "AND w.sale_local_id IS NOT NULL AND {} "
                  "GROUP BY COALESCE(cl.local_id, CAST(w.client_id AS TEXT), 'sc') "
                  "ORDER BY SUM(money_cents(w.grand_total)) DESC",
                  kWorkshopClientMatch, in_period("COALESCE(w.end_date, w.start_date)", s.period)),
      "Facturado por cliente (taller)", "Cliente");
}

}  // namespace mq::reports
