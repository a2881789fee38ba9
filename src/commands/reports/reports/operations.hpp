// What the report files share: the commands' bodies, the period with its
// raw-date bounds, the statement helper, the cell formatting and each
// report type's builder.
//
// Each command holds the database lock from its first statement to its
// last, so all its figures come from one state of the file. A report type is
// found by its exact name in one table that also names the right it needs
// (reports_view, and view_cost for those showing cost or profit), checked
// before anything is read. A figure whose statement fails answers the
// database's error, the dashboard's profits too: no figure reads as 0 for a
// failure. Cell texts are rounded from the exact double, halves to even.
// tests/commands/reports/reports/report_oracle.py works every answer out again from
// the raw rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include <date/date.h>

#include "commands/reports/reports/records.hpp"
#include "commands/reports/reports/reports.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "db/queries/row_record.hpp"

namespace mq::db { class Database; }

namespace mq::reports {

// ---- commands ----
Result<ReportDocument> run_report(const RequestCtx& ctx, db::Database& db, std::string report_type, std::string from,
                                  std::string to, std::optional<ReportParams> params);
Result<ReportDocument> product_kardex(const RequestCtx& ctx, db::Database& db, std::int64_t product_id,
                                      std::string from, std::string to);
Result<std::int64_t> count_expiring_products(const RequestCtx& ctx, db::Database& db);
Result<std::int64_t> count_low_stock_products(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id);
Result<DashboardReport> get_dashboard_report(const RequestCtx& ctx, db::Database& db, std::string date_from,
                                             std::string date_to);

// The warning window of the expiring lots, 1 to 365 days, 30 when unreadable.
std::int64_t expiry_notification_days(db::Conn& c);

// ---- the period ----
// A range of local days as received. When both ends read as dates, `lo` and
// `hi` bound the raw stored column (two days before, three days after: every
// stored offset and company zone lies within them), so the date indexes
// serve; the exact local-day test always stays. A stored date whose own
// day lies two days or more inside both ends (`inner_lo` to before
// `inner_hi`) is in the period whatever its offset and the company zone, so
// the local-day test is only worked out near the ends.
struct Period {
  std::string from;
  std::string to;
  std::optional<std::string> lo;
  std::optional<std::string> hi;
  std::optional<std::string> inner_lo;
  std::optional<std::string> inner_hi;
};
Period make_period(std::string_view from, std::string_view to);
// A calendar day written exactly "YYYY-MM-DD"; nullopt for any other text.
std::optional<date::year_month_day> read_day_text(std::string_view text);
// "YYYY-MM-DD" moved by a number of days; nullopt for a text that is no date.
std::optional<std::string> shift_day(std::string_view day, int days);
// "local_day(column) BETWEEN ?2 AND ?3", with the raw bounds when the period
// has them, and then the test skipped for dates well inside; other parameter
// names may be given.
std::string in_period(std::string_view column, const Period& p, std::string_view from_param = "?2",
                      std::string_view to_param = "?3");

// The grand totals of a company's live sales or purchases per local day or
// month of a period. The key and the table are a closed choice, so the SQL
// text is one of a few constants and never built from a value.
enum class TotalKey { Day, Month };
enum class TotalTable { Sales, PurchasesLocal };
Result<std::map<std::string, double>> sum_grand_total_by_key(db::Conn& c, std::int64_t empresa_id,
                                                             const Period& period, TotalKey key,
                                                             TotalTable table);

// The parameter numbers of the raw bounds ("?98", "?99") and of the inner
// ones ("?96", "?97").
inline constexpr int kInnerLowerBoundParam = 96;
inline constexpr int kInnerUpperBoundParam = 97;
inline constexpr int kLowerBoundParam = 98;
inline constexpr int kUpperBoundParam = 99;

using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// A report's database failure under its context; its other refusals as
// they are.
Error report_database_error(std::string_view context, Error error);

// Prepares through the statement cache, binds the values to ?1, ?2 … and the
// period's bounds to ?96 to ?99 where the text names them.
Result<db::Stmt> prepare_report(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                                const Period* period = nullptr);
Param opt_param(const std::optional<std::int64_t>& v);
// The numbers of the first row, each 0 when the statement finds no row; the
// database error's text when it cannot be prepared, stepped or read, so a
// figure is never shown as 0 for a failed read.
Result<std::vector<double>> first_row_numbers(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                                              const Period* period);
Result<double> first_number(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                            const Period* period);
// The rows of a report statement read by name into R: a row that does not
// fit is left out; a failed step fails the list, never cut short. A column
// without its field (or a field without its column) fails.
template <json::Record R>
Result<std::vector<R>> report_rows(db::Stmt& stmt) {
  const auto columns = TRY(db::RecordColumns<R>::of(stmt));
  std::vector<R> rows;
  while (TRY(stmt.step())) {
    if (auto row = columns.read(stmt); row.ok()) rows.push_back(std::move(row).value());
  }
  return rows;
}
Param opt_param(const std::optional<std::string>& v);
// The company's (?1) live sales of the period and their lines (`sd`), with
// `columns`: the sales by their date range, each one's lines through the
// sale, every join pinned to its index.
std::string period_lines_sql(std::string_view columns, const Period& p);
// The result column of that name, so that rows read column by column are
// still read by name; the record's missing-column error otherwise.
Result<int> result_column(const db::Stmt& stmt, std::string_view record, std::string_view name);

// ---- rows shared by several reports ----
// A name with a count and a sum of money_cents ("count", "total_cents").
struct CountedGroupColumns {
  std::string name;
  std::int64_t count = 0;
  std::int64_t total_cents = 0;
};
constexpr auto json_record(const CountedGroupColumns*) {
  return json::record_of<CountedGroupColumns>("CountedGroupColumns");
}
// A product's name with the quantity sold and the sum of money_cents
// ("quantity", "amount_cents").
struct SoldProductColumns {
  std::string name;
  double quantity = 0;
  std::int64_t amount_cents = 0;
};
constexpr auto json_record(const SoldProductColumns*) {
  return json::record_of<SoldProductColumns>("SoldProductColumns");
}

// ---- money: sums are taken in SQL over money_cents(...) and read as cents ----
// The amount of a column holding a sum of money_cents.
Result<double> read_cents_amount(const db::Stmt& s, int col);
// The amounts of the first row, each a sum of money_cents; 0 when there is
// no row, the database's error when a value cannot be read.
Result<std::vector<double>> first_row_money(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                                            const Period* period);
Result<double> first_money(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                           const Period* period);
// A total of shown amounts added in cents, so it is the sum of its cells.
// An amount without cents (not finite) makes the total unknown (NaN, written
// as null) rather than a made-up figure.
class MoneyTotal {
 public:
  void add(double amount);
  double amount() const;

 private:
  std::int64_t cents_ = 0;
  bool unknown_ = false;
};

// ---- formatting ----
// Percentages, counts and quantities: the exact double rounded to nearest,
// ties to even.
std::string fixed(double value, int decimals);
// Money cells and cards: the amount written by the one money rule.
std::string money(double value);
// money() for the rows of a long list, where amounts repeat (a cost, the
// value of a common stock): an amount met again is not written again.
class MoneyCells {
 public:
  std::string operator()(double value);

 private:
  struct Written {
    std::uint64_t bits = 0;
    bool used = false;
    std::string text;
  };
  std::array<Written, 64> m_written;
};
inline std::string whole(double value) { return fixed(value, 0); }
inline std::string percent(double value) { return fixed(value, 1) + "%"; }
ColumnMeta column(std::string_view kind, std::string_view align);
ColumnMeta column(std::string_view kind, std::string_view align, Semaphore semaphore);
ReportCard card(std::string label, std::string value, std::optional<std::string> hint, std::string tone);

// The product types that hold no stock, pasted into NOT IN filters.
inline constexpr std::string_view kNonStockTypes = "'service','servicio','6','combo','ComboProducto','7','8','11'";

// ---- report types ----
struct ReportScope {
  db::Conn& c;
  std::int64_t empresa_id;
  Period period;
  ReportParams params;
  // ?1, ?2, ?3 of most queries.
  std::vector<Param> base() const { return {empresa_id, period.from, period.to}; }
};

// ---- the stock on hand ----
// A live, active product of the company with its stock summed over its
// warehouses.
struct StockedProduct {
  std::int64_t product_id = 0;
  std::string name;
  double stock = 0;
  double cost = 0;
};
// The products whose stock is above 0, highest value held (stock × cost)
// first, those of one value by id; none in `left_out`, nor one whose row
// does not read.
Result<std::vector<StockedProduct>> stocked_products_by_value(const ReportScope& s,
                                                              const std::unordered_set<std::int64_t>& left_out);

Result<ReportDocument> report_taxes(const ReportScope& s);
Result<ReportDocument> report_expenses(const ReportScope& s);
Result<ReportDocument> report_sales_by_user(const ReportScope& s);
Result<ReportDocument> report_sales_by_payment(const ReportScope& s);
Result<ReportDocument> report_top_products(const ReportScope& s);
Result<ReportDocument> report_promotions(const ReportScope& s);
Result<ReportDocument> report_fe_invoices(const ReportScope& s);
Result<ReportDocument> report_profit(const ReportScope& s);
Result<ReportDocument> report_profit_by_category(const ReportScope& s);
Result<ReportDocument> report_business_summary(const ReportScope& s);
Result<ReportDocument> report_workshop_profit(const ReportScope& s);
Result<ReportDocument> report_workshop_by_status(const ReportScope& s);
Result<ReportDocument> report_workshop_top_parts(const ReportScope& s);
Result<ReportDocument> report_workshop_by_client(const ReportScope& s);
Result<ReportDocument> report_low_stock(const ReportScope& s);
Result<ReportDocument> report_inventory_value(const ReportScope& s);
Result<ReportDocument> report_stock_alerts(const ReportScope& s);
Result<ReportDocument> report_dead_stock(const ReportScope& s);
Result<ReportDocument> report_abc_inventory(const ReportScope& s);
Result<ReportDocument> report_expiring_products(const ReportScope& s);
Result<ReportDocument> report_period_comparison(const ReportScope& s);

// The economic lines of the period with the raw bounds of `p`; they hold
// the exact local-day test themselves, which a caller need not repeat.
std::string economic_lines_sql(bool gross_for_uncosted_lines, const Period& p);
// The sold lines and the returned lines apart, in that order; the returned
// half's columns are unnamed, in the order of kEconomicLineColumns.
std::array<std::string, 2> economic_line_halves(bool gross_for_uncosted_lines, const Period& p);
inline constexpr std::string_view kEconomicLineColumns =
    "sale_local_id, empresa_id, product_id, product_name, quantity, unit_cost, economic_date, original_gross, "
    "economic_revenue, economic_cost, is_service, uses_catalog, own_quantity";
Result<EconomicTotals> economic_totals(db::Conn& c, std::int64_t empresa_id, const Period& p);
Result<double> refunds_paid(db::Conn& c, std::int64_t empresa_id, const Period& p);
Result<std::int64_t> refunds_paid_cents(db::Conn& c, std::int64_t empresa_id, const Period& p);

// The "Cambio" cell of the period comparison.
std::string change_text(double current, double previous);

}  // namespace mq::reports
