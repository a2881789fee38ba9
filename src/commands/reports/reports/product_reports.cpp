// The lines and fiscal documents of the period: best-selling products,
// promotions applied on lines, electronic documents by state.
#include <fmt/format.h>

#include "commands/reports/reports/operations.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/utf8.hpp"

namespace mq::reports {

namespace {

// Runs one query per report and turns its rows into a ReportDocument of ready texts. Each report
// binds the values of s.base(), has in_period write the date condition, and reads the rows into a
// plain record. Money sums from sale lines arrive as whole cents and become amounts through
// from_cents, while the document amounts are read as stored. Totals and cards are computed in C++
// from the same rows that fill the table, so the two agree. Any failed step returns its error
// through TRY, and no partial document comes out.
struct TopProductRow {
  std::string name;
  double quantity = 0;
  double amount = 0;
};

// Fields have the names and order of the aliases in the query of report_promotions; change both
// together. Sums of money stay in integer cents until the row is printed.
struct PromotionColumns {
  std::string name;
  std::int64_t sales = 0;
  double units = 0;
  std::int64_t discount_cents = 0;
  std::int64_t sold_cents = 0;
};
// The pointer is unnamed and never read: its type alone picks the overload for this record.
constexpr auto json_record(const PromotionColumns*) { return json::record_of<PromotionColumns>("PromotionColumns"); }

// One row of either half of the UNION ALL in report_fe_invoices. The aliases of the first SELECT
// match these names; the second SELECT has none and must keep the same column order.
struct FeDocumentColumns {
  std::string fecha;
  std::string tipo;
  std::string numero;
  std::string cliente;
  std::string ruc_ci;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  std::string estado;
  std::string autorizacion;
};
constexpr auto json_record(const FeDocumentColumns*) { return json::record_of<FeDocumentColumns>("FeDocumentColumns"); }

}  // namespace

Result<ReportDocument> report_top_products(const ReportScope& s) {
  // metric wins over sort, and any word other than "monto" ranks by quantity. The literal makes
  // the whole conditional a temporary string, which the const reference keeps alive to the end of
  // the function.
  const std::string& word = s.params.metric ? *s.params.metric : s.params.sort ? *s.params.sort : "cantidad";
  const bool by_amount = word == "monto";
  const std::string order = by_amount ? "COALESCE(SUM(money_cents(sd.total_price)), 0) DESC"
                                    : "COALESCE(SUM(COALESCE(sd.stock_quantity, sd.quantity)), 0) DESC";
  // The order of the pushes sets the parameter numbers: category is ?4, brand ?5 and product type
  // ?6, after the three that s.base() supplies. An absent filter still has to be pushed, or the
  // later numbers would shift.
  auto values = s.base();
  values.push_back(opt_param(s.params.category_id));
  values.push_back(opt_param(s.params.brand_id));
  values.push_back(opt_param(s.params.type_product));
  // Only a filter on the product reads its row for each line (without one,
  // ?4 to ?6 are only checked null, keeping their numbers).
  const bool by_product = s.params.category_id || s.params.brand_id || s.params.type_product;
  // Grouping is by product_id, so a product sold under two names is still one row. stock_quantity
  // is preferred and quantity used only where it is null. The pieces of text joined into the SQL
  // are chosen from fixed literals; the filter values are bound.
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(sd.product_name, 'Producto') AS name, COALESCE(SUM(COALESCE(sd.stock_quantity, sd.quantity)), 0) AS quantity, "
      "COALESCE(SUM(money_cents(sd.total_price)), 0) AS amount_cents "
      "FROM sale_details sd JOIN sales s ON s.local_id = sd.sale_local_id " +
          std::string(by_product ? "LEFT JOIN products_local p ON p.remote_id = sd.product_id " : "") +
          "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " + in_period("s.date", s.period) +
          (by_product ? " AND (?4 IS NULL OR p.category_id = ?4) AND (?5 IS NULL OR p.brand_id = ?5)"
                        " AND (?6 IS NULL OR p.type_product = ?6)"
                      : " AND ?4 IS NULL AND ?5 IS NULL AND ?6 IS NULL") +
          " GROUP BY sd.product_id ORDER BY " + order + " LIMIT 100",
      values, &s.period));
  std::vector<TopProductRow> rows;
  for (auto& r : TRY(report_rows<SoldProductColumns>(stmt))) {
    rows.push_back({std::move(r.name), r.quantity, money::from_cents(r.amount_cents)});
  }
  // Both sums cover the rows the query returned, which LIMIT holds to 100, and the one that
  // matches the ranking becomes the base of the percentages.
  double q = 0;
  MoneyTotal sold;
  for (const auto& r : rows) {
    q += r.quantity;
    sold.add(r.amount);
  }
  const double m = sold.amount();
  const double base = by_amount ? m : q;
  const std::string label = by_amount ? "monto" : "cantidad";
  ReportDocument doc;
  doc.title = "Productos más vendidos (por " + label + ")";
  doc.columns = {"Producto", "Cantidad", "Monto", "% Part."};
  doc.column_meta = {column("text", "left"), column("int", "right"), column("money", "right"),
                     column("bar", "right")};
  // Relies on the query's descending order: the first ten indexes are the ten largest. With a base
  // of 120, a product at 30 shows a share of 25.0; a base of zero or less gives 0.
  double top_ten = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double value = by_amount ? rows[i].amount : rows[i].quantity;
    if (i < 10) top_ten += value;
    doc.rows.push_back({rows[i].name, whole(rows[i].quantity), money(rows[i].amount),
                        fixed(base > 0 ? value / base * 100 : 0.0, 1)});
  }
  doc.cards = {card("SKUs vendidos", std::to_string(rows.size()), std::nullopt, "neutral"),
               card("Top 10 por " + label, percent(base > 0 ? top_ten / base * 100 : 0.0), "del total del período",
                    "neutral"),
               card("Total vendido", money(m), std::nullopt, "good")};
  doc.total = m;
  return doc;
}

// In SQLite a CROSS JOIN fixes the loop order, here sales of the period first and then their
// lines, and INDEXED BY makes the prepare fail if the named index cannot be used. Renaming or
// dropping either index therefore breaks this report. A sale with two lines of one promotion
// counts once in sales, but both lines add to units and money. TRIM only filters out blank names;
// grouping uses the name as stored.
Result<ReportDocument> report_promotions(const ReportScope& s) {
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT sd.promotion_name AS name, COUNT(DISTINCT sd.sale_local_id) AS sales, "
      "COALESCE(SUM(COALESCE(sd.stock_quantity, sd.quantity)), 0) AS units, COALESCE(SUM(money_cents(sd.discount_net)), 0) AS discount_cents, "
      "COALESCE(SUM(money_cents(sd.total_price)), 0) AS sold_cents "
      "FROM sales s INDEXED BY idx_sales_empresa_date CROSS JOIN sale_details sd "
      "INDEXED BY idx_sale_details_sale_product ON sd.sale_local_id = s.local_id "
      "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL "
      "AND sd.promotion_name IS NOT NULL AND TRIM(sd.promotion_name) <> '' AND " +
          in_period("s.date", s.period) + " GROUP BY sd.promotion_name ORDER BY SUM(money_cents(sd.discount_net)) DESC",
      s.base(), &s.period));
  ReportDocument doc;
  doc.title = "Promociones aplicadas";
  doc.columns = {"Promoción", "N° Ventas", "Unidades", "Descontado", "Vendido"};
  doc.column_meta = {column("text", "left"), column("int", "right"), column("text", "right"),
                     column("money", "right"), column("money", "right")};
  MoneyTotal discounted;
  for (const auto& r : TRY(report_rows<PromotionColumns>(stmt))) {
    const double discount = money::from_cents(r.discount_cents);
    doc.rows.push_back({r.name, std::to_string(r.sales), fixed(r.units, 2), money(discount),
                        money(money::from_cents(r.sold_cents))});
    discounted.add(discount);
  }
  // The report's total is the money discounted, not the money sold.
  doc.total = discounted.amount();
  return doc;
}

// Lists sales with receipt type 01 or 03 and returns with 04 or 05, so each CASE needs to test
// only one of its two codes. The number falls back from doc_name to the padded sequence (42
// becomes 001-001-000000042), then remote_ref, then local_id. A deleted sale stays listed if its
// state is one of the three named. Both halves share the same numbered parameters, so the values
// are bound once.
Result<ReportDocument> report_fe_invoices(const ReportScope& s) {
  const std::string sql =
      "SELECT local_day(s.date) AS fecha, CASE s.receipt_type WHEN '01' THEN 'Factura' ELSE 'Liq. Compra' END AS tipo, "
      "COALESCE(s.doc_name, CASE WHEN s.sri_secuencial IS NOT NULL THEN '001-001-' || printf('%09d', "
      "s.sri_secuencial) END, s.remote_ref, s.local_id) AS numero, "
      "COALESCE(c.name, 'Consumidor Final') AS cliente, COALESCE(c.dni, '') AS ruc_ci, "
      "s.sub_total AS sub_total, s.tax_net AS tax_net, s.grand_total AS grand_total, "
      "COALESCE(s.sri_state, 'PENDIENTE') AS estado, COALESCE(s.numero_autorizacion, '') AS autorizacion "
      // One client per document, so none is listed twice: the one the local
      // id names, else the company's client with the cloud id.
      "FROM sales s LEFT JOIN clients_local c ON c.local_id = COALESCE(s.client_local_id, "
      "(SELECT MIN(r.local_id) FROM clients_local r WHERE r.remote_id = s.client_id AND r.empresa_id = s.empresa_id)) "
      "WHERE s.empresa_id = ?1 AND s.receipt_type IN ('01', '03') AND " +
      in_period("s.date", s.period) +
      " AND (s.deleted_at IS NULL OR s.sri_state IN ('ANULADO','RECHAZADO','NO_ENCONTRADO')) "
      "UNION ALL "
      "SELECT local_day(r.date), CASE r.receipt_type WHEN '04' THEN 'Nota Crédito' ELSE 'Nota Débito' END, "
      "COALESCE(r.ref, r.local_id), COALESCE(c.name, 'Consumidor Final'), COALESCE(c.dni, ''), "
      "r.sub_total, r.tax_net, r.grand_total, 'EMITIDO', '' "
      "FROM sale_returns_local r LEFT JOIN clients_local c ON c.local_id = (SELECT MIN(k.local_id) "
      "FROM clients_local k WHERE k.remote_id = r.client_id AND k.empresa_id = r.empresa_id) "
      "WHERE r.empresa_id = ?1 AND r.receipt_type IN ('04', '05') AND " +
      in_period("r.date", s.period) + " ORDER BY fecha DESC, numero DESC";
  auto stmt = TRY(prepare_report(s.c, sql, s.base(), &s.period));
  ReportDocument doc;
  doc.title = "Comprobantes Electrónicos";
  doc.columns = {"Fecha", "Tipo", "Número", "Cliente", "RUC/CI", "Subtotal", "IVA", "Total", "Estado", "Autorización"};
  doc.column_meta = {column("text", "left"),   column("text", "left"),   column("text", "left"),
                     column("text", "left"),   column("text", "left"),   column("money", "right"),
                     column("money", "right"), column("money", "right"), column("status", "left"),
                     column("text", "left")};
  // The states split in three: AUTORIZADO and EMITIDO add to the total, ANULADO is counted alone,
  // and everything else, NO_ENCONTRADO included, is pending. Returns are selected as EMITIDO, so
  // they land in the first group.
  std::int64_t annulled = 0;
  std::int64_t pending = 0;
  MoneyTotal authorized;
  for (const auto& r : TRY(report_rows<FeDocumentColumns>(stmt))) {
    if (r.estado == "AUTORIZADO" || r.estado == "EMITIDO") authorized.add(r.grand_total);
    else if (r.estado == "ANULADO") ++annulled;
    else ++pending;
    std::string shown = r.autorizacion;
    // 16 characters or more: the first 15 and an ellipsis.
    if (text::first_chars(shown, 15).size() < shown.size()) shown = std::string(text::first_chars(shown, 15)) + "…";
    doc.rows.push_back({r.fecha, r.tipo, r.numero, r.cliente, r.ruc_ci, money(r.sub_total), money(r.tax_net),
                        money(r.grand_total), r.estado, shown});
  }
  doc.total = authorized.amount();
  doc.cards = {card("Autorizado", "$" + money(doc.total), "AUTORIZADO + EMITIDO", doc.total > 0 ? "good" : "neutral"),
               card("Anulados", std::to_string(annulled), std::nullopt, annulled > 0 ? "bad" : "neutral"),
               card("Pendientes", std::to_string(pending), "PENDIENTE / RECHAZADO", pending > 0 ? "warn" : "neutral"),
               card("Total comprobantes", std::to_string(doc.rows.size()), std::nullopt, "neutral")};
  return doc;
}

}  // namespace mq::reports
