// The period by one grouping each: VAT by rate, expenses by category, sales
// by cashier and payments by method.
#include <cmath>

#include "commands/reports/operations.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

// One row of a grouped list: a name, an optional count and one or two sums.
struct SalesGroupRow {
  std::string name;
  std::int64_t count = 0;
  // Sums as `read_cents_amount` gives them; `second` keeps its 0 when only one sum is asked for.
  double first = 0;
  double second = 0;
};

// Reads every row that fits: the name, then `count_col` (or none) and the
// sums of money_cents; a failed step ends the list there.
Result<std::vector<SalesGroupRow>> sales_group_rows(const ReportScope& s, const std::string& sql, bool with_count,
                                                    int sums) {
  auto stmt = TRY(prepare_report(s.c, sql, s.base(), &s.period));
  std::vector<SalesGroupRow> rows;
  while (next_row(stmt)) {
    auto name = db::read_text(stmt, 0);
    // Column 0 is the name and the rest shift with `with_count`: without a count the first sum is
    // column 1, with one the count is column 1 and the first sum column 2. The SELECT list of each
    // query has to follow this order.
    int col = 1;
    // Starts as a successful zero, as `second` does below, so a column the query doesn't have
    // passes the check that follows.
    Result<std::int64_t> count = std::int64_t{0};
    if (with_count) count = db::read_int(stmt, col++);
    auto first = read_cents_amount(stmt, col++);
    Result<double> second = 0.0;
    if (sums > 1) second = read_cents_amount(stmt, col);
    // One unreadable cell drops the whole row, so it is missing from the list and from the total
    // that callers add up from these rows.
    if (!name.ok() || !count.ok() || !first.ok() || !second.ok()) continue;
    rows.push_back(SalesGroupRow{*name, *count, *first, *second});
  }
  return rows;
}

// Headings and their metadata pair up by position, so both lists need the same length and order.
// Rows and total are left for the caller to fill.
ReportDocument grouped_document(std::string title, std::vector<std::string> columns, std::vector<ColumnMeta> meta) {
  ReportDocument doc;
  doc.title = std::move(title);
  doc.columns = std::move(columns);
  doc.column_meta = std::move(meta);
  return doc;
}

// A rate without a fraction equals its own floor and prints whole, so 15.0 takes the first return;
// 12.5 has floor 12 and prints with two decimals.
std::string tax_rate_cell(double rate) {
  if (std::floor(rate) == rate) return whole(rate) + "%";
  return fixed(rate, 2) + "%";
}

}  // namespace

// Steps through its own statement instead of using `sales_group_rows`, because the group key here
// is a number that `tax_rate_cell` has to format.
Result<ReportDocument> report_taxes(const ReportScope& s) {
  // The rate is read as a number, whatever its stored type: an integer rate
  // as its double.
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT s.tax_rate, COALESCE(SUM(money_cents(s.sub_total)),0), COALESCE(SUM(money_cents(s.tax_net)),0) "
                                 "FROM sales s WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
                                     in_period("s.date", s.period) + " GROUP BY s.tax_rate ORDER BY s.tax_rate ASC",
                                 s.base(), &s.period));
  auto doc = grouped_document("IVA por tarifa", {"Tarifa", "Base imponible", "IVA"},
                              {column("text", "left"), column("money", "right"), column("money", "right")});
  MoneyTotal total;
  while (next_row(stmt)) {
    auto rate = db::read_real(stmt, 0);
    auto base = read_cents_amount(stmt, 1);
    auto tax = read_cents_amount(stmt, 2);
    if (!rate.ok() || !base.ok() || !tax.ok()) continue;
    doc.rows.push_back({tax_rate_cell(*rate), money(*base), money(*tax)});
    // Only the VAT goes into the total; the taxable base is shown per rate but not summed.
    total.add(*tax);
  }
  doc.total = total.amount();
  return doc;
}

// The left join keeps expenses whose category isn't found, under 'Sin categoría'. Grouping is by
// category id, not by name, so two categories with the same name stay on separate rows.
Result<ReportDocument> report_expenses(const ReportScope& s) {
  const auto rows = TRY(sales_group_rows(
      s,
      "SELECT COALESCE(ec.name,'Sin categoría'), COALESCE(SUM(money_cents(e.amount)),0) FROM expenses_local e "
      "LEFT JOIN expense_categories_local ec ON ec.remote_id = e.expense_category_id "
      "WHERE e.empresa_id = ?1 AND e.deleted_at IS NULL AND " +
          in_period("e.date", s.period) + " GROUP BY e.expense_category_id ORDER BY SUM(money_cents(e.amount)) DESC",
      false, 1));
  auto doc = grouped_document("Gastos por categoría", {"Categoría", "Total"},
                              {column("text", "left"), column("money", "right")});
  MoneyTotal total;
  for (const auto& r : rows) {
    doc.rows.push_back({r.name, money(r.first)});
    total.add(r.first);
  }
  doc.total = total.amount();
  return doc;
}

namespace {

// Expects a query that selects a name, a count and one sum, in that order. The document's total
// adds the sums, not the counts.
Result<ReportDocument> counted_groups(const ReportScope& s, const std::string& sql, std::string title,
                                      std::string first_column) {
  const auto rows = TRY(sales_group_rows(s, sql, true, 1));
  auto doc = grouped_document(std::move(title), {std::move(first_column), "N° Ventas", "Total"},
                              {column("text", "left"), column("int", "right"), column("money", "right")});
  MoneyTotal total;
  for (const auto& r : rows) {
    doc.rows.push_back({r.name, std::to_string(r.count), money(r.first)});
    total.add(r.first);
  }
  doc.total = total.amount();
  return doc;
}

}  // namespace

// A `user_id` of 7 with no matching user shows as 'Usuario 7'. Grouping by id keeps two cashiers
// with the same name apart.
Result<ReportDocument> report_sales_by_user(const ReportScope& s) {
  return counted_groups(s,
                        "SELECT COALESCE(u.name,'Usuario '||s.user_id), COUNT(*), COALESCE(SUM(money_cents(s.grand_total)),0) "
                        "FROM sales s LEFT JOIN desktop_users u ON u.remote_id = s.user_id "
                        "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
                            in_period("s.date", s.period) + " GROUP BY s.user_id ORDER BY SUM(money_cents(s.grand_total)) DESC",
                        "Ventas por cajero", "Cajero");
}

// Amounts come from the payments, while the period is tested on the sale's date. DISTINCT counts a
// sale once per method: one paid with two cash payments and one card payment adds 1 to cash and 1
// to card, so the counts can add up to more than the number of sales.
Result<ReportDocument> report_sales_by_payment(const ReportScope& s) {
  return counted_groups(
      s,
      "SELECT COALESCE(pm.name,'—'), COUNT(DISTINCT ps.sale_local_id), COALESCE(SUM(money_cents(ps.montant)),0) "
      "FROM payment_sales ps JOIN sales s ON s.local_id = ps.sale_local_id "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND ps.deleted_at IS NULL AND " +
          in_period("s.date", s.period) + " GROUP BY ps.payment_method_id ORDER BY SUM(money_cents(ps.montant)) DESC",
      "Ventas por forma de pago", "Forma de pago");
}

}  // namespace mq::reports
