// The economic lines of a period: every sold line and every returned line
// (negative) with its revenue and cost under one rule, whether the line was
// stored with a line cost or before line costs existed. The SQL functions
// they call are registered once on every connection at its opening.
#include <array>

#include <fmt/format.h>

#include "commands/reports/reports/operations.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

// Builds the two SELECTs as text and runs nothing. Both use ?1 for the company and the same period
// parameters, so one binding serves them together. The flag changes the revenue only of lines
// without a line cost: a sold line with one takes its subtotal, plus its tax when
// line_cost_includes_tax is 1, so 100 with 19 of tax gives 119 with that mark and 100 without it,
// whatever the flag.
std::array<std::string, 2> economic_line_halves(bool gross_for_uncosted_lines, const Period& p) {
  const std::string_view uncosted_revenue =
      gross_for_uncosted_lines ? "sd.total_price" : "COALESCE(sd.snapshot_subtotal,sd.total)";
  // Stands as the whole condition of a CASE WHEN, which is why its OR needs no parentheses; joined
  // to another test it would. Where it fails, the tax is taken out of the returned total: 119 at
  // 19 percent becomes 119/1.19 = 100.00, then negated. A return with no matching sold line has
  // sd.line_cost NULL, so it stays gross under the flag and net without it.
  const std::string_view gross_return = gross_for_uncosted_lines
                                            ? "sd.line_cost IS NULL OR COALESCE(sd.line_cost_includes_tax,0)=1"
                                            : "COALESCE(sd.line_cost_includes_tax,0)=1";
  // The product's row is read only for the lines that fall back on it: the
  // catalogue cost for a line without its own cost, the product's type for
  // a costed line that does not carry it. A sold line looks it up then and
  // only then; the returned lines, few, join it.
  const std::string_view catalogue_cost =
      "CASE WHEN sd.line_cost IS NULL AND COALESCE(sd.unit_cost,0)<=0 THEN COALESCE(p.cost,0) END";
  // The sold half has no `p` in its FROM, so it needs this subquery form. With no ELSE, a line
  // that has its own cost yields NULL here and the subquery is not run.
  const std::string_view sold_catalogue_cost =
      "CASE WHEN sd.line_cost IS NULL AND COALESCE(sd.unit_cost,0)<=0 THEN COALESCE((SELECT p.cost FROM "
      "products_local p WHERE p.remote_id=sd.product_id AND p.empresa_id=sd.empresa_id),0) END";
  // An uncosted line without a stored type stays '' instead of taking the product's present type.
  const std::string_view sold_type =
      "CASE WHEN sd.line_cost IS NULL THEN COALESCE(sd.type_product,'') "
      "ELSE COALESCE(sd.type_product,(SELECT p.type_product FROM products_local p WHERE p.remote_id=sd.product_id "
      "AND p.empresa_id=sd.empresa_id),'') END";
  // Both halves share one numbered argument list and each names only the ones it needs. Moving an
  // argument shifts the meaning of {0} to {6} in both texts, and since the text is only parsed at
  // run time, a wrong number is not caught by the compiler.
  const auto half = [&](std::string_view text) {
    return fmt::format(fmt::runtime(text), uncosted_revenue, gross_return, in_period("s.date", p),
                       in_period("sr.date", p), catalogue_cost, sold_type, sold_catalogue_cost);
  };
  // The second SELECT must keep the first one's column order, as its columns are matched by
  // position. CROSS JOIN makes SQLite walk the sales first, and INDEXED BY makes the statement
  // fail to prepare if that index is gone. A return has original_gross 0, so its whole negative
  // revenue counts as a difference in economic_totals. Its own_quantity scales by the sold line: 2
  // returned from a line of 4 stocked as 48 gives -24, and a sold quantity of 0 or NULL falls back
  // to a factor of 1. With two candidate lines, HAVING gives no row and the return stays
  // unmatched.
  return {half(
      "SELECT sd.sale_local_id AS sale_local_id, sd.empresa_id AS empresa_id, sd.product_id AS product_id, "
      "sd.product_name AS product_name, sd.quantity AS quantity, sd.unit_cost AS unit_cost, "
      "s.date AS economic_date, sd.total_price AS original_gross, "
      "(CASE WHEN sd.line_cost IS NULL THEN {0} ELSE COALESCE(sd.snapshot_subtotal,sd.total) "
      "+ CASE WHEN sd.line_cost_includes_tax = 1 THEN COALESCE(sd.snapshot_tax,sd.tax_net,0) ELSE 0 END END) "
      "AS economic_revenue, "
      "sale_economic_cost(sd.quantity, sd.unit_cost, sd.line_cost, COALESCE(sd.line_cost_quantity,sd.quantity), "
      "sd.line_cost_includes_tax, {6}, u.operator, u.operator_value, COALESCE(sd.tax_percent,0), "
      "{5}, 1) AS economic_cost, "
      "sale_is_service({5}) AS is_service, "
      "(sd.line_cost IS NULL AND COALESCE(sd.unit_cost,0)<=0) AS uses_catalog, "
      "COALESCE(sd.stock_quantity,sd.quantity) AS own_quantity "
      "FROM sales s INDEXED BY idx_sales_empresa_date CROSS JOIN sale_details sd "
      "INDEXED BY idx_sale_details_sale_product ON s.local_id=sd.sale_local_id AND s.empresa_id=sd.empresa_id "
      "LEFT JOIN units_local u ON u.remote_id=sd.sale_unit_id "
      "WHERE s.empresa_id=?1 AND s.deleted_at IS NULL AND {2}"),
          half(
      "SELECT sr.sale_local_id, sr.empresa_id, rd.product_id, COALESCE(sd.product_name,p.name), -rd.quantity, "
      "COALESCE(sd.unit_cost,0), sr.date, 0, "
      "-(CASE WHEN {1} THEN rd.total ELSE ROUND(rd.total/(1+COALESCE(rd.tax_net,0)/100.0),2) END), "
      "sale_economic_cost(rd.quantity, sd.unit_cost, sd.line_cost, "
      "COALESCE(sd.line_cost_quantity,sd.quantity,rd.quantity), sd.line_cost_includes_tax, {4}, "
      "u.operator, u.operator_value, COALESCE(sd.tax_percent,rd.tax_net,0), "
      "COALESCE(sd.type_product,p.type_product,''), "
      "CASE WHEN sale_is_service(COALESCE(sd.type_product,p.type_product,''))=0 "
      "AND COALESCE(sr.restock_inventory,1)=1 AND COALESCE(sr.return_condition,'saleable')='saleable' "
      "THEN -1 ELSE 0 END), "
      "sale_is_service(CASE WHEN sd.line_cost IS NULL THEN COALESCE(sd.type_product,'') "
      "ELSE COALESCE(sd.type_product,p.type_product,'') END), "
      "(sd.line_cost IS NULL AND COALESCE(sd.unit_cost,0)<=0), "
      // Returned in the sold line's own-unit measure.
      "-rd.quantity*COALESCE(sd.stock_quantity/NULLIF(sd.quantity,0),1) "
      "FROM sale_return_details_local rd JOIN sale_returns_local sr ON sr.local_id=rd.sale_return_local_id "
      "JOIN sales s ON s.local_id=sr.sale_local_id AND s.empresa_id=sr.empresa_id AND s.deleted_at IS NULL "
      // The returned line: the one the return names when it is a line of that
      // sale with that product, else the sale's only line of the product in
      // the same unit.
      "LEFT JOIN sale_details sd ON sd.local_id = COALESCE("
      "(SELECT l.local_id FROM sale_details l WHERE l.local_id = rd.sale_detail_local_id "
      "AND l.sale_local_id = sr.sale_local_id AND l.empresa_id = sr.empresa_id AND l.product_id = rd.product_id), "
      "(SELECT MIN(k.local_id) FROM sale_details k WHERE k.sale_local_id = sr.sale_local_id "
      "AND k.empresa_id = sr.empresa_id AND k.product_id = rd.product_id AND k.sale_unit_id IS rd.sale_unit_id "
      "HAVING COUNT(*) = 1)) "
      "AND sd.sale_local_id=sr.sale_local_id AND sd.empresa_id=sr.empresa_id AND sd.product_id=rd.product_id "
      "LEFT JOIN products_local p ON p.remote_id=rd.product_id AND p.empresa_id=sr.empresa_id "
      "LEFT JOIN units_local u ON u.remote_id=COALESCE(sd.sale_unit_id,rd.sale_unit_id) "
      "WHERE sr.empresa_id=?1 AND sr.deleted_at IS NULL AND {3}")};
}

std::string economic_lines_sql(bool gross_for_uncosted_lines, const Period& p) {
  const auto halves = economic_line_halves(gross_for_uncosted_lines, p);
  // UNION ALL keeps identical rows; a plain UNION would merge two equal lines of one sale and lose
  // their amounts. The column names come from the first half, so the sold lines must stay in
  // front.
  return halves[0] + " UNION ALL " + halves[1];
}

// An empty Period has no raw bounds, so only the local-day test is written; the caller still binds
// ?2 and ?3.
std::string economic_lines_sql(bool gross_for_uncosted_lines) {
  return economic_lines_sql(gross_for_uncosted_lines, Period());
}

// Revenue starts from the sales' grand totals and adds, line by line, how far the economic revenue
// lies from the line's gross. An uncosted sold line adds 0, because the flag is true and both
// sides are total_price. A sale of 119 whose one costed line has a total_price of 119 and a
// subtotal of 100 without tax gives 119 + (100 - 119) = 100.
Result<EconomicTotals> economic_totals(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  const std::string sql =
      "SELECT (SELECT COALESCE(SUM(money_cents(grand_total)),0) FROM sales WHERE empresa_id=?1 AND deleted_at IS NULL "
      "AND " + in_period("date", p) + ") + COALESCE(SUM(money_cents(economic_revenue)-money_cents(original_gross)),0), "
      "COALESCE(SUM(money_cents(economic_cost)),0) FROM (" + economic_lines_sql(true, p) + ")";
  // The text was built from `p`, so the same `p` must be passed here for the raw bounds it names
  // to be bound.
  auto stmt = TRY(prepare_report(c, sql, {empresa_id, p.from, p.to}, &p));
  if (!TRY(stmt.step())) return EconomicTotals{};
  // Read by position: column 0 is the revenue, column 1 the cost.
  return EconomicTotals{TRY(read_cents_amount(stmt, 0)), TRY(read_cents_amount(stmt, 1))};
}

Result<EconomicTotals> query_sale_economic_cost(db::Conn& c, std::int64_t empresa_id, std::string_view from,
                                                std::string_view to) {
  return economic_totals(c, empresa_id, make_period(from, to));
}

// Counts a refund on the day it was paid, not the day of the return: a January return paid in
// February belongs to February here, while its economic line falls in January. A deleted payment,
// return or sale takes the amount out.
Result<std::int64_t> refunds_paid_cents(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  const std::string sql =
      "SELECT COALESCE(SUM(money_cents(ps.montant)),0) FROM payment_sale_returns_local ps "
      "JOIN sale_returns_local sr ON sr.local_id=ps.sale_return_local_id AND sr.empresa_id=ps.empresa_id "
      "JOIN sales s ON s.local_id=sr.sale_local_id AND s.empresa_id=sr.empresa_id "
      "WHERE ps.empresa_id=?1 AND ps.deleted_at IS NULL AND sr.deleted_at IS NULL AND s.deleted_at IS NULL AND " +
      in_period("ps.date", p);
  auto stmt = TRY(prepare_report(c, sql, {empresa_id, p.from, p.to}, &p));
  // An aggregate without GROUP BY gives one row even when nothing matches, and COALESCE turns its
  // NULL sum into 0.
  if (!TRY(stmt.step())) return std::int64_t{0};
  return TRY(db::read_int(stmt, 0));
}

Result<double> refunds_paid(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  // The sum stays in whole cents until this last step, so adding many refunds brings in no
  // floating-point drift.
  const auto cents = TRY(refunds_paid_cents(c, empresa_id, p));
  return money::from_cents(cents);
}

Result<double> sum_return_refunds_paid(db::Conn& c, std::int64_t empresa_id, std::string_view from,
                                       std::string_view to) {
  return refunds_paid(c, empresa_id, make_period(from, to));
}

}  // namespace mq::reports
