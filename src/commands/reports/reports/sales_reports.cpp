// The period by one grouping each: VAT by rate, expenses by category, sales
// by cashier and payments by method.
#include <cmath>

#include "commands/reports/reports/operations.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

// The fields carry the names that report_taxes gives its result columns, so a field and its alias
// in the SQL have to be renamed together. Amounts stay whole cents until a cell is written.
struct TaxRateColumns {
  double rate = 0;
  std::int64_t base_cents = 0;
  std::int64_t tax_cents = 0;
};
constexpr auto json_record(const TaxRateColumns*) { return json::record_of<TaxRateColumns>("TaxRateColumns"); }

// The three lists run in parallel: the n-th heading, the n-th column meta and the n-th cell of
// each row pushed later describe one column, so a new column has to be added in all of them at the
// same position.
ReportDocument grouped_document(std::string title, std::vector<std::string> columns, std::vector<ColumnMeta> meta) {
  ReportDocument doc;
  doc.title = std::move(title);
  doc.columns = std::move(columns);
  doc.column_meta = std::move(meta);
  return doc;
}

// A rate without a fraction is written without decimals, any other with two: 15 gives "15%" and
// 12.5 gives "12.50%".
std::string tax_rate_cell(double rate) {
  if (std::floor(rate) == rate) return whole(rate) + "%";
  return fixed(rate, 2) + "%";
}

}  // namespace

// One row per distinct stored rate, lowest first. Each sale is turned into cents before the sum,
// so the database adds cents rather than fractions. COALESCE covers a group whose amounts are all
// NULL, for which SUM gives NULL.
Result<ReportDocument> report_taxes(const ReportScope& s) {
  // The rate is read as a number, whatever its stored type: an integer rate
  // as its double.
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT s.tax_rate AS rate, COALESCE(SUM(money_cents(s.sub_total)),0) AS base_cents, "
                                 "COALESCE(SUM(money_cents(s.tax_net)),0) AS tax_cents "
                                 "FROM sales s WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
                                     in_period("s.date", s.period) + " GROUP BY s.tax_rate ORDER BY s.tax_rate ASC",
                                 s.base(), &s.period));
  auto doc = grouped_document("IVA por tarifa", {"Tarifa", "Base imponible", "IVA"},
                              {column("text", "left"), column("money", "right"), column("money", "right")});
  // Only the tax is totalled. The base is shown per rate and has no sum in the document.
  MoneyTotal total;
  for (const auto& r : TRY(report_rows<TaxRateColumns>(stmt))) {
    const double tax = money::from_cents(r.tax_cents);
    doc.rows.push_back({tax_rate_cell(r.rate), money(money::from_cents(r.base_cents)), money(tax)});
    total.add(tax);
  }
  doc.total = total.amount();
  return doc;
}

// The LEFT JOIN keeps expenses whose category is absent or unknown, shown as "Sin categoría".
// Groups go by category id, not by name, so two categories with one name stay two rows.
Result<ReportDocument> report_expenses(const ReportScope& s) {
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(ec.name,'Sin categoría'), COALESCE(SUM(money_cents(e.amount)),0) FROM expenses_local e "
      "LEFT JOIN expense_categories_local ec ON ec.remote_id = e.expense_category_id "
      "WHERE e.empresa_id = ?1 AND e.deleted_at IS NULL AND " +
          in_period("e.date", s.period) + " GROUP BY e.expense_category_id ORDER BY SUM(money_cents(e.amount)) DESC",
      s.base(), &s.period));
  auto doc = grouped_document("Gastos por categoría", {"Categoría", "Total"},
                              {column("text", "left"), column("money", "right")});
  MoneyTotal total;
  // A row whose values do not fit is left out; a failed step fails it.
  while (TRY(stmt.step())) {
    // The columns are read by position because the SELECT gives them no aliases: 0 is the name, 1
    // the amount. Reordering the SELECT means changing these indexes.
    auto name = db::read_text(stmt, 0);
    auto amount = read_cents_amount(stmt, 1);
    // Skipping comes before both the row and the total, so the total always matches the rows
    // listed.
    if (!name.ok() || !amount.ok()) continue;
    doc.rows.push_back({*name, money(*amount)});
    total.add(*amount);
  }
  doc.total = total.amount();
  return doc;
}

namespace {

// Shared by the cashier and payment reports. The SQL has to name its columns name, count and
// total_cents and use the parameters bound from s.base() and the period. Rows are shown in the
// order the SQL gives them.
Result<ReportDocument> counted_groups(const ReportScope& s, const std::string& sql, std::string title,
                                      std::string first_column) {
  auto stmt = TRY(prepare_report(s.c, sql, s.base(), &s.period));
  const auto rows = TRY(report_rows<CountedGroupColumns>(stmt));
  auto doc = grouped_document(std::move(title), {std::move(first_column), "N° Ventas", "Total"},
                              {column("text", "left"), column("int", "right"), column("money", "right")});
  MoneyTotal total;
  for (const auto& r : rows) {
    const double amount = money::from_cents(r.total_cents);
    doc.rows.push_back({r.name, std::to_string(r.count), money(amount)});
    total.add(amount);
  }
  doc.total = total.amount();
  return doc;
}

}  // namespace

// A cashier missing from desktop_users still gets a row, named by id, such as "Usuario 7". INDEXED
// BY makes the index a requirement: SQLite refuses to prepare the statement if
// idx_sales_empresa_date is gone or cannot be used.
Result<ReportDocument> report_sales_by_user(const ReportScope& s) {
  return counted_groups(s,
                        "SELECT COALESCE(u.name,'Usuario '||s.user_id) AS name, COUNT(*) AS count, "
                        "COALESCE(SUM(money_cents(s.grand_total)),0) AS total_cents "
                        "FROM sales s INDEXED BY idx_sales_empresa_date LEFT JOIN desktop_users u "
                        "ON u.remote_id = s.user_id WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
                            in_period("s.date", s.period) + " GROUP BY s.user_id ORDER BY SUM(money_cents(s.grand_total)) DESC",
                        "Ventas por cajero", "Cajero");
}

// The amounts come from the payments but the period is tested on the sale's date. DISTINCT counts
// a sale once per method however many payments it has: a sale paid 40 and 10 in cash and 50 by
// card adds 1 and 50 to each row. The counts can therefore add up to more than the number of
// sales.
Result<ReportDocument> report_sales_by_payment(const ReportScope& s) {
  return counted_groups(
      s,
      "SELECT COALESCE(pm.name,'—') AS name, COUNT(DISTINCT ps.sale_local_id) AS count, "
      "COALESCE(SUM(money_cents(ps.montant)),0) AS total_cents "
      "FROM payment_sales ps JOIN sales s ON s.local_id = ps.sale_local_id "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND ps.deleted_at IS NULL AND " +
          in_period("s.date", s.period) + " GROUP BY ps.payment_method_id ORDER BY SUM(money_cents(ps.montant)) DESC",
      "Ventas por forma de pago", "Forma de pago");
}

}  // namespace mq::reports
