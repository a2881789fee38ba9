// Profit over the period from the economic lines: per product, per category
// or brand, and the short profit-and-loss statement with its verdict.
#include <algorithm>

#include "commands/reports/reports/operations.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::reports {

namespace {

// Turns revenue and cost into profit and margin at three levels of detail. The product and group
// reports let SQLite sum the lines of economic_lines_sql in cents, convert each group to a
// ProfitRow, then add the rows up again for the cards. The business summary starts from
// economic_totals instead and subtracts the period's expenses. All three round a profit after the
// subtraction and yield a margin of 0 when there is no revenue. Row order comes from the SQL, and
// the cards that name the best rows depend on it.
constexpr Semaphore kMarginSemaphore{10, 25, std::nullopt};

// Repeats the limits 10 and 25 of kMarginSemaphore, so cards and column must change together. The
// limits belong to the better side: 9.9 is bad, 10 is warn and 25 is good.
std::string margin_tone(double m) { return m < 10 ? "bad" : m < 25 ? "warn" : "good"; }
// Breaking even, a profit of exactly 0, counts as good.
std::string profit_tone(double p) { return p >= 0 ? "good" : "bad"; }
// Revenue 200 and cost 150 give 25. A row with cost but no revenue shows 0, not a negative margin.
double row_margin(double revenue, double cost) { return revenue > 0 ? (revenue - cost) / revenue * 100 : 0.0; }

// Common row of the product and group reports, with money already converted from cents. It is
// filled by position, so reordering the fields would silently mix up the numbers. The product
// report leaves products at 0 and the group report leaves uses_catalog at 0, since their queries
// do not select them.
struct ProfitRow {
  std::string name;
  std::int64_t products = 0;
  double quantity = 0;
  double revenue = 0;
  double cost = 0;
  std::int64_t uses_catalog = 0;
};

// Names and order follow the aliases selected in report_profit. uses_catalog is the MAX over the
// group, so it is above 0 as soon as one line of the product has it set.
struct ProductProfitColumns {
  std::string name;
  double quantity = 0;
  std::int64_t revenue_cents = 0;
  std::int64_t cost_cents = 0;
  std::int64_t uses_catalog = 0;
};
constexpr auto json_record(const ProductProfitColumns*) {
  return json::record_of<ProductProfitColumns>("ProductProfitColumns");
}

struct GroupProfitColumns {
  std::string name;
  std::int64_t products = 0;
  double quantity = 0;
  std::int64_t revenue_cents = 0;
  std::int64_t cost_cents = 0;
};
constexpr auto json_record(const GroupProfitColumns*) {
  return json::record_of<GroupProfitColumns>("GroupProfitColumns");
}

}  // namespace

Result<ReportDocument> report_profit(const ReportScope& s) {
  // The sums are cents: the margin is divided as a real number.
  const std::string revenue_sum = "COALESCE(SUM(money_cents(sd.economic_revenue)), 0)";
  // The outer parentheses matter: the margin order appends a multiplication and a division, which
  // must apply to the whole difference and not just to the cost.
  const std::string profit_sum = "(" + revenue_sum + " - COALESCE(SUM(money_cents(sd.economic_cost)), 0))";
  // Only "margen" ranks by margin; any other word, or none, ranks by profit. The factor 1.0
  // prevents integer division, which would turn 300 / 1000 into 0. Products without revenue get
  // -1.0, the place of a margin of -100 percent, so they sort below those that merely break even.
  const std::string order = s.params.sort && *s.params.sort == "margen"
                                ? "CASE WHEN " + revenue_sum + " > 0 THEN " + profit_sum + " * 1.0 / " + revenue_sum +
                                      " ELSE -1.0 END DESC"
                                : profit_sum + " DESC";
  // Pushed in the order of their numbers: category ?4, brand ?5, type ?6 and search ?7. Each is
  // pushed even when absent, as null, because the SQL mentions all of them in both of its forms.
  auto values = s.base();
  values.push_back(opt_param(s.params.category_id));
  values.push_back(opt_param(s.params.brand_id));
  values.push_back(opt_param(s.params.type_product));
  // The percent signs let the term match anywhere in the name, and the query lowers the name to
  // compare like with like. A line with a null product name never matches a search, although
  // without one it is listed as 'Producto'.
  values.push_back(s.params.search ? Param{"%" + text::ascii_lower(*s.params.search) + "%"} : Param{nullptr});
  // The economic lines are the company's live sales' already: only a filter
  // on the product reads its row (without one, ?4 to ?6 are only checked
  // null, keeping their numbers).
  const bool by_product = s.params.category_id || s.params.brand_id || s.params.type_product;
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(sd.product_name, 'Producto') AS name, COALESCE(SUM(sd.own_quantity), 0) AS quantity, " +
      revenue_sum + " AS revenue_cents, COALESCE(SUM(money_cents(sd.economic_cost)), 0) AS cost_cents, "
      "MAX(sd.uses_catalog) AS uses_catalog "
      "FROM (" + economic_lines_sql(true, s.period) + ") sd " +
      (by_product ? "LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id=sd.empresa_id "
                    "WHERE (?4 IS NULL OR p.category_id = ?4) AND (?5 IS NULL OR p.brand_id = ?5) "
                    "AND (?6 IS NULL OR p.type_product = ?6) AND "
                  : "WHERE ?4 IS NULL AND ?5 IS NULL AND ?6 IS NULL AND ") +
      "(?7 IS NULL OR LOWER(sd.product_name) LIKE ?7) GROUP BY sd.product_id ORDER BY " + order,
      values, &s.period));
  std::vector<ProfitRow> rows;
  for (auto& r : TRY(db::read_remaining_records<ProductProfitColumns>(stmt))) {
    rows.push_back(ProfitRow{std::move(r.name), 0, r.quantity, money::from_cents(r.revenue_cents),
                             money::from_cents(r.cost_cents), r.uses_catalog});
  }
  MoneyTotal revenue;
  MoneyTotal profit_total;
  double top_five = 0;
  bool catalogue = false;
  ReportDocument doc;
  doc.title = "Utilidad por producto";
  doc.columns = {"Producto", "Cant.", "Venta", "Costo", "Utilidad", "Margen %"};
  doc.column_meta = {column("text", "left"),   column("int", "right"),   column("money", "right"),
                     column("money", "right"), column("money", "right"), column("percent", "right", kMarginSemaphore)};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const double profit = money::round_money(row.revenue - row.cost);
    revenue.add(row.revenue);
    profit_total.add(profit);
    // Takes the first five rows in the query's order and counts a loss as zero: profits of 40, 30
    // and -5 give 70.
    if (i < 5) top_five += std::max(profit, 0.0);
    if (row.uses_catalog > 0) catalogue = true;
    doc.rows.push_back({row.name, whole(row.quantity), money(row.revenue), money(row.cost), money(profit),
                        percent(row_margin(row.revenue, row.cost))});
  }
  const double r = revenue.amount();
  const double p = profit_total.amount();
  // Weighted by revenue, not a mean of the row margins: profit 50 on 100 and 90 on 900 give 140 /
  // 1000, so 14, where the plain mean would be 30.
  const double m = r > 0 ? p / r * 100 : 0.0;
  doc.cards = {card("Utilidad total", money(p), std::nullopt, profit_tone(p)),
               card("Margen ponderado", percent(m), std::nullopt, margin_tone(m)),
               card("Top 5 aportan", percent(p > 0 ? top_five / p * 100 : 0.0), "de la utilidad total", "neutral")};
  doc.total = p;
  // One row with a catalogue cost is enough to add the note; otherwise note stays absent and is
  // left out of the JSON.
  if (catalogue) {
    doc.note =
        "Algunas filas usan el costo actual del catálogo (no el histórico de la venta). El costo histórico aplica "
        "solo a ventas registradas desde la última actualización.";
  }
  return doc;
}

// Groups by brand only for the word "marca", else by category. Column names cannot be bound as
// parameters, so the variable parts of the SQL are picked from fixed literals. Both joins refer to
// p and must follow the join of products_local. Lines whose product is not found are kept by the
// LEFT JOIN: they add quantity and money but no SKU, as COUNT(DISTINCT) skips nulls.
Result<ReportDocument> report_profit_by_category(const ReportScope& s) {
  const bool by_brand = s.params.group && *s.params.group == "marca";
  const std::string name = by_brand ? "COALESCE(b.name, 'Sin marca')" : "COALESCE(c.name, 'Sin categoría')";
  const std::string join = by_brand ? "LEFT JOIN brands b ON b.remote_id = p.brand_id AND b.empresa_id=p.empresa_id"
                                    : "LEFT JOIN categories c ON c.remote_id = p.category_id AND c.empresa_id=p.empresa_id";
  // Grouping is by id, not by the name shown, so two brands with equal names stay separate rows.
  const std::string group = by_brand ? "p.brand_id" : "p.category_id";
  const std::string label = by_brand ? "Marca" : "Categoría";
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT " + name + " AS name, COUNT(DISTINCT p.remote_id) AS products, COALESCE(SUM(sd.own_quantity), 0) AS quantity, "
      "COALESCE(SUM(money_cents(sd.economic_revenue)), 0) AS revenue_cents, "
      "COALESCE(SUM(money_cents(sd.economic_cost)), 0) AS cost_cents "
      "FROM (" + economic_lines_sql(true, s.period) + ") sd "
      "LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id=sd.empresa_id " + join +
      " GROUP BY " + group +
      " ORDER BY (COALESCE(SUM(money_cents(sd.economic_revenue)),0) - "
      "COALESCE(SUM(money_cents(sd.economic_cost)),0)) DESC",
      s.base(), &s.period));
  std::vector<ProfitRow> rows;
  for (auto& r : TRY(db::read_remaining_records<GroupProfitColumns>(stmt))) {
    rows.push_back(ProfitRow{std::move(r.name), r.products, r.quantity, money::from_cents(r.revenue_cents),
                             money::from_cents(r.cost_cents), 0});
  }
  MoneyTotal revenue;
  MoneyTotal profit_total;
  ReportDocument doc;
  doc.title = std::string("Utilidad por ") + (by_brand ? "marca" : "categoría");
  doc.columns = {label, "SKUs", "Cant.", "Venta", "Costo", "Utilidad", "Margen %"};
  doc.column_meta = {column("text", "left"),   column("int", "right"),   column("int", "right"),
                     column("money", "right"), column("money", "right"), column("money", "right"),
                     column("percent", "right", kMarginSemaphore)};
  for (const auto& row : rows) {
    const double profit = money::round_money(row.revenue - row.cost);
    revenue.add(row.revenue);
    profit_total.add(profit);
    doc.rows.push_back({row.name, std::to_string(row.products), whole(row.quantity), money(row.revenue),
                        money(row.cost), money(profit), percent(row_margin(row.revenue, row.cost))});
  }
  const double r = revenue.amount();
  const double p = profit_total.amount();
  const double m = r > 0 ? p / r * 100 : 0.0;
  // The star is the first row because the query sorts by profit, highest first; front() must not
  // be called on an empty list, so an empty period shows a dash.
  doc.cards = {card("Utilidad total", money(p), std::nullopt, profit_tone(p)),
               card(label + " estrella", rows.empty() ? "—" : rows.front().name, "mayor utilidad", "good"),
               card("Margen ponderado", percent(m), std::nullopt, margin_tone(m))};
  doc.total = p;
  return doc;
}

// Tickets and tax are read from the sales rows, revenue and cost from economic_totals, and
// expenses from their own table, each for the same company and period. Tax is only shown; it takes
// no part in the profit.
Result<ReportDocument> report_business_summary(const ReportScope& s) {
  const auto tickets = static_cast<std::int64_t>(TRY(first_number(
      s.c, "SELECT COUNT(*) FROM sales WHERE empresa_id=?1 AND deleted_at IS NULL AND " + in_period("date", s.period),
      s.base(), &s.period)));
  const double tax = TRY(first_money(s.c,
                                     "SELECT COALESCE(SUM(money_cents(tax_net)),0) FROM sales WHERE empresa_id=?1 "
                                     "AND deleted_at IS NULL AND " + in_period("date", s.period),
                                     s.base(), &s.period));
  const auto totals = TRY(economic_totals(s.c, s.empresa_id, s.period));
  const double expenses = TRY(first_money(s.c,
                                          "SELECT COALESCE(SUM(money_cents(amount)),0) FROM expenses_local WHERE "
                                          "empresa_id=?1 AND deleted_at IS NULL AND " + in_period("date", s.period),
                                          s.base(), &s.period));
  const double v = totals.revenue;
  // Two steps down from revenue: 1000 with a cost of 600 leaves a gross profit of 400, and
  // expenses of 250 leave 150. The margins are then 40 and 15, both measured against revenue.
  const double u = money::round_money(v - totals.cost);
  const double e = money::round_money(u - expenses);
  const double gross_margin = v > 0 ? u / v * 100 : 0.0;
  const double net_margin = v > 0 ? e / v * 100 : 0.0;
  const double average = tickets >= 1 ? v / static_cast<double>(tickets) : 0.0;

  // Lists the expenses by category, largest first. Those without a matching category are kept by
  // the LEFT JOIN and shown as 'Sin categoría'.
  auto categories = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(ec.name,'Sin categoría'), COALESCE(SUM(money_cents(e.amount)),0) FROM expenses_local e "
      "LEFT JOIN expense_categories_local ec ON ec.remote_id=e.expense_category_id "
      "WHERE e.empresa_id=?1 AND e.deleted_at IS NULL AND " + in_period("e.date", s.period) +
      " GROUP BY e.expense_category_id ORDER BY SUM(money_cents(e.amount)) DESC",
      s.base(), &s.period));
  ReportDocument doc;
  doc.title = "Resumen del negocio (P&L)";
  doc.columns = {"Concepto", "Monto"};
  doc.column_meta = {column("text", "left"), column("money", "right")};
  doc.rows = {{"Ventas brutas", money(v)},
              {"— Costo de ventas", money(totals.cost)},
              {"= Utilidad bruta", money(u) + " (" + percent(gross_margin) + ")"},
              {"", ""}};
  // A failed step ends the report, but a row whose name or amount cannot be read is just left out.
  // The expense total printed below comes from its own query, so it does not depend on which rows
  // were listed.
  while (TRY(categories.step())) {
    auto name = db::read_text(categories, 0);
    auto amount = read_cents_amount(categories, 1);
    if (name.ok() && amount.ok()) doc.rows.push_back({"  " + *name, money(*amount)});
  }
  doc.rows.push_back({"— Total gastos", money(expenses)});
  doc.rows.push_back({"= Utilidad estimada", money(e) + " (" + percent(net_margin) + ")"});
  // A spacer row still needs two empty cells to match the two columns.
  doc.rows.push_back({"", ""});
  doc.rows.push_back({"IVA cobrado", money(tax)});
  doc.rows.push_back({"Tickets", std::to_string(tickets)});
  doc.rows.push_back({"Ticket promedio", money(average)});
  doc.cards = {card("Ventas netas", money(v), std::to_string(tickets) + " tickets, ticket prom. " + money(average),
                    "neutral"),
               card("Utilidad bruta", money(u), "Margen " + percent(gross_margin), profit_tone(u)),
               card("Gastos", money(expenses), std::nullopt, "warn"),
               card("Utilidad estimada", money(e), "Margen neto " + percent(net_margin), profit_tone(e))};
  // The total is the estimated profit after expenses, not the sales.
  doc.total = e;
  // The limits are strict and tested from the top: a net margin of exactly 15 gets the third text,
  // and 0 gets the last.
  doc.note = net_margin > 30   ? "Negocio rentable. Buen control de costos y gastos."
             : net_margin > 15 ? "Margen saludable. Revisa categorías con menor margen para mejorar."
             : net_margin > 0  ? "Rentable pero ajustado. Considera revisar costos de productos o niveles de gasto."
                               : "Período con pérdida estimada. Revisa gastos y márgenes de tus productos.";
  return doc;
}

}  // namespace mq::reports
