// The product movement card: every stock movement of one product over the
// period, in the product's own unit and in time order (whatever offset a
// time was stored in), with a running balance. The stock at the start is
// worked out backwards from today's.
#include <cmath>

#include "commands/reports/reports/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

struct Movement {
  std::string tipo;
  double delta = 0;
  std::string fecha;
  std::string ref;
};
constexpr auto json_record(const Movement*) { return json::record_of<Movement>("Movement"); }

// Stock figures are quantities, shown with two decimals, not amounts.
std::string stock_text(double quantity) { return fixed(quantity, 2); }

// A stored line's quantity in the product's own unit by its unit's factor
// as it stands (products::unit_quantity_factor's rule): how a line stored
// before its stocked figure was kept is read. `u` is the line's unit row.
std::string own_unit_quantity(std::string_view quantity) {
  const std::string q(quantity);
  return "(CASE WHEN u.remote_id IS NULL OR u.remote_id = own.unit_id OR NOT (COALESCE(u.operator_value, 1) > 0) "
         "THEN " + q + " WHEN COALESCE(u.operator, '*') = '/' THEN " + q + " / COALESCE(u.operator_value, 1) ELSE " +
         q + " * COALESCE(u.operator_value, 1) END)";
}

// Every change that moved the product's stock, in its own unit, each kind
// filtered by `day_test` on its own date column: what each sale line took as
// it recorded it (a combo's line for its components too; an open order has
// taken nothing yet), a line stored before that record by its unit, what
// work orders took, purchases and returns that went to stock as they were
// stocked (a return's combo by its components), and adjustments. The card walks the product's own lines: the
// unary plus keeps the planner from walking every sale of the period and
// looking the product up in each.
std::string kardex_movements(std::string (*day_test)(std::string_view, const Period&), const Period& p) {
  return "SELECT 'Venta' AS tipo, -CAST(j.value ->> 'quantity' AS REAL) AS delta, s.date AS fecha, "
         "COALESCE(s.remote_ref, 'Venta') AS ref "
         "FROM sale_details sd JOIN sales s ON s.local_id = +sd.sale_local_id JOIN json_each(sd.stock_taken_json) j "
         "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND sd.product_id IN (SELECT ?2 UNION ALL "
         "SELECT combo_product_id FROM combo_items_local WHERE product_id = ?2) "
         "AND j.value ->> 'product_id' = ?2 AND CAST(j.value ->> 'quantity' AS REAL) <> 0 AND " +
         day_test("s.date", p) +
         " UNION ALL SELECT 'Venta', -" + own_unit_quantity("sd.quantity") +
         ", s.date, COALESCE(s.remote_ref, 'Venta') "
         "FROM sale_details sd JOIN sales s ON s.local_id = +sd.sale_local_id "
         "LEFT JOIN products_local own ON own.remote_id = sd.product_id "
         "LEFT JOIN units_local u ON u.remote_id = sd.sale_unit_id "
         "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND sd.product_id = ?2 AND sd.stock_taken_json IS NULL "
         "AND COALESCE(s.statut, '') NOT IN ('Ordenado', 'pendiente') "
         "AND NOT EXISTS (SELECT 1 FROM work_orders_local w WHERE w.sale_local_id = s.local_id) AND " +
         day_test("s.date", p) +
         " UNION ALL SELECT 'Orden de trabajo', -d.stock_deducted_qty, d.created_at, 'OT #' || w.number "
         "FROM work_order_details_local d JOIN work_orders_local w ON w.local_id = d.work_order_local_id "
         "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL AND d.product_id = ?2 AND d.stock_deducted_qty > 0 AND " +
         day_test("d.created_at", p) +
         " UNION ALL SELECT 'Compra', COALESCE(pd.stock_quantity, " + own_unit_quantity("pd.quantity") +
         "), p.date, COALESCE(p.invoice_number, p.ref, 'Compra') "
         "FROM purchase_details_local pd JOIN purchases_local p ON p.local_id = pd.purchase_local_id "
         "LEFT JOIN products_local own ON own.remote_id = pd.product_id "
         "LEFT JOIN units_local u ON u.remote_id = pd.purchase_unit_id "
         "WHERE p.empresa_id = ?1 AND p.deleted_at IS NULL AND pd.product_id = ?2 "
         "AND COALESCE(pd.is_service, 0) = 0 AND " +
         day_test("p.date", p) +
         " UNION ALL SELECT CASE WHEN sa.delta >= 0 THEN 'Ajuste (+)' ELSE 'Ajuste (-)' END, sa.delta, sa.date, "
         "COALESCE(sa.reason, 'Ajuste de inventario') FROM stock_adjustments_local sa "
         "WHERE sa.empresa_id = ?1 AND sa.product_id = ?2 AND sa.deleted_at IS NULL AND sa.delta <> 0 AND " +
         day_test("sa.date", p) +
         " UNION ALL SELECT 'Devolución', CAST(j.value ->> 'quantity' AS REAL), sr.date, 'Dev. de venta' "
         "FROM sale_return_details_local srd JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id "
         "JOIN json_each(srd.stock_given_json) j "
         "WHERE sr.empresa_id = ?1 AND srd.product_id IN (SELECT ?2 UNION ALL "
         "SELECT combo_product_id FROM combo_items_local WHERE product_id = ?2) "
         "AND j.value ->> 'product_id' = ?2 AND CAST(j.value ->> 'quantity' AS REAL) <> 0 AND " +
         day_test("sr.date", p) +
         " UNION ALL SELECT 'Devolución', COALESCE(srd.stock_quantity, " + own_unit_quantity("srd.quantity") +
         "), sr.date, 'Dev. de venta' "
         "FROM sale_return_details_local srd JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id "
         "LEFT JOIN products_local own ON own.remote_id = srd.product_id "
         "LEFT JOIN units_local u ON u.remote_id = srd.sale_unit_id "
         "WHERE sr.empresa_id = ?1 AND srd.product_id = ?2 AND srd.stock_given_json IS NULL AND (srd.stock_quantity IS NOT NULL OR "
         "(sr.restock_inventory = 1 AND sr.return_condition = 'saleable')) AND COALESCE(srd.stock_quantity, 1) <> 0 "
         "AND " +
         day_test("sr.date", p);
}

std::string kardex_in_range(std::string_view column, const Period& p) { return in_period(column, p, "?3", "?4"); }

std::string kardex_after_range(std::string_view column, const Period& p) {
  std::string out = "local_day(" + std::string(column) + ") > ?3";
  if (p.lo) out += " AND " + std::string(column) + " >= ?98";
  return out;
}

Result<ReportDocument> kardex_of(const RequestCtx& ctx, db::Conn& c, std::int64_t product_id, const std::string& from,
                                  const std::string& to) {
  if (!TRY(has_permission(ctx, c, "reports_view"))) return Error{"No tienes permiso para ver informes."};
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const Period range = make_period(from, to);
  // After the range only a lower bound applies.
  Period after;
  after.from = from;
  after.to = to;
  if (range.lo) after.lo = shift_day(to, -2);

  // A product that is not there is named "Producto"; a failed read answers
  // the database's error instead of a stock estimated from a made-up 0.
  std::string name = "Producto";
  {
    auto stmt = TRY(prepare_report(c, "SELECT COALESCE(name, 'Producto') FROM products_local WHERE remote_id = ?1",
                                   {product_id}));
    if (TRY(stmt.step())) name = TRY(db::read_text(stmt, 0));
  }
  const double today = TRY(first_number(
      c, "SELECT COALESCE(SUM(qte), 0) FROM product_warehouses_local WHERE product_id = ?1", {product_id}, nullptr));
  const double later = TRY(first_number(c,
                                        "SELECT COALESCE(SUM(v), 0) FROM (SELECT delta AS v FROM (" +
                                            kardex_movements(&kardex_after_range, after) + "))",
                                        {empresa_id, product_id, to}, &after));
  const double final_stock = today - later;

  auto stmt = TRY(prepare_report(
      c, "SELECT tipo, delta, fecha, ref FROM (" + kardex_movements(&kardex_in_range, range) + ") ORDER BY julianday(fecha) ASC, fecha ASC",
      {empresa_id, product_id, from, to}, &range));
  const auto moves = TRY(report_rows<Movement>(stmt));
  double listed = 0;
  for (const auto& m : moves) listed += m.delta;
  const double initial = final_stock - listed;

  ReportDocument doc;
  doc.title = "Kardex: " + name;
  doc.columns = {"Fecha", "Tipo", "Referencia", "Entrada", "Salida", "Saldo"};
  doc.column_meta = {column("text", "left"),   column("text", "left"),   column("text", "left"),
                     column("money", "right"), column("money", "right"), column("money", "right")};
  double balance = initial;
  double entries = 0;
  double exits = 0;
  bool went_negative = false;
  for (const auto& m : moves) {
    balance += m.delta;
    if (m.delta > 0) entries += m.delta;
    if (m.delta < 0) exits += std::fabs(m.delta);
    if (balance < 0) went_negative = true;
    doc.rows.push_back({m.fecha.substr(0, 10), m.tipo, m.ref, m.delta > 0 ? stock_text(m.delta) : "",
                        m.delta < 0 ? stock_text(std::fabs(m.delta)) : "", stock_text(balance)});
  }
  doc.total = final_stock;
  doc.cards = {card("Stock inicial", stock_text(initial), std::nullopt, "neutral"),
               card("Entradas", stock_text(entries), std::nullopt, entries > 0 ? "good" : "neutral"),
               card("Salidas", stock_text(exits), std::nullopt, exits > 0 ? "warn" : "neutral"),
               card("Stock final", stock_text(final_stock), std::nullopt, final_stock < 0 ? "bad" : "good")};
  doc.note = went_negative ? "Stock inicial estimado. El saldo llegó a negativo en el período: puede haber ventas sin "
                             "stock suficiente registrado."
                           : "Stock inicial estimado: no incluye movimientos anteriores al sistema (carga inicial del "
                             "catálogo).";
  return doc;
}

}  // namespace

Result<ReportDocument> product_kardex(const RequestCtx& ctx, db::Database& db, std::int64_t product_id,
                                      std::string from, std::string to) {
  auto g = TRY(db.read());
  auto kardex = kardex_of(ctx, g.conn(), product_id, from, to);
  if (!kardex.ok()) return report_database_error("Error generando el kardex", std::move(kardex).error());
  return kardex;
}

}  // namespace mq::reports
