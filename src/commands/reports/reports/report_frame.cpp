// The frame every report type shares: the rights, the type by its exact
// name, the company, the period and its raw-date bounds, the statement
// helper and the cell formatting.
#include <sqlite3.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include <date/date.h>

#include "commands/reports/reports/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

// make_period reads this on each call, so a change reaches only periods built afterwards.
// in_period looks at the Period it is given, not at this flag, which keeps a query's text and its
// bound values in agreement.
std::atomic<bool> g_report_date_bounds{true};

struct ReportTypeRow {
  std::string_view name;
  Result<ReportDocument> (*build)(const ReportScope&);
  // Makes run_report ask for the view_cost right on top of reports_view. A report that prints cost
  // or profit must set it here, because builders such as report_abc_inventory make no check of
  // their own.
  bool shows_cost;
};

// Names are compared whole and case-sensitively. run_report scans to the end without stopping, so
// of two rows with the same name the later one would win.
constexpr ReportTypeRow kReportTypeRows[] = {
    {"taxes", &report_taxes, false},
    {"expenses", &report_expenses, false},
    {"sales_by_user", &report_sales_by_user, false},
    {"sales_by_payment", &report_sales_by_payment, false},
    {"top_products", &report_top_products, false},
    {"promotions", &report_promotions, false},
    {"fe_invoices", &report_fe_invoices, false},
    {"profit", &report_profit, true},
    {"profit_by_category", &report_profit_by_category, true},
    {"business_summary", &report_business_summary, true},
    {"workshop_profit", &report_workshop_profit, true},
    {"workshop_by_status", &report_workshop_by_status, false},
    {"workshop_top_parts", &report_workshop_top_parts, false},
    {"workshop_by_client", &report_workshop_by_client, false},
    {"low_stock", &report_low_stock, true},
    {"inventory_value", &report_inventory_value, true},
    {"stock_alerts", &report_stock_alerts, true},
    {"dead_stock", &report_dead_stock, true},
    {"abc_inventory", &report_abc_inventory, true},
    {"expiring_products", &report_expiring_products, true},
    {"period_comparison", &report_period_comparison, true},
};

}  // namespace

// Takes exactly ten characters: "2024-3-5" fails on its length, and so does a day followed by a
// time.
std::optional<date::year_month_day> read_day_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  // Testing each character for a digit also refuses signs and spaces inside a part. "2024-03-15"
  // leaves 2024, 3 and 15 in parts.
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char ch = text[starts[i] + k];
      if (ch < '0' || ch > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (ch - '0');
    }
  }
  const date::year_month_day day{date::year{parts[0]}, date::month{static_cast<unsigned>(parts[1])},
                                 date::day{static_cast<unsigned>(parts[2])}};
  // Digits alone do not make a day: "2024-02-30" and a month of 00 or 13 get this far and are
  // refused here.
  if (!day.ok()) return std::nullopt;
  return day;
}

void for_test_use_date_bounds(bool on) { g_report_date_bounds = on; }

std::optional<std::string> shift_day(std::string_view day, int days) {
  const auto read = read_day_text(day);
  if (!read) return std::nullopt;
  // Counting through sys_days carries over months and leap years: 2024-03-01 moved by -2 is
  // 2024-02-28.
  const date::year_month_day moved{date::sys_days{*read} + date::days{days}};
  // The bounds are compared as text, which follows the calendar only while each year has four
  // digits. A move out of years 1 to 9999 therefore gives none.
  if (!moved.ok() || moved.year() < date::year{1} || moved.year() > date::year{9999}) return std::nullopt;
  return date::format("%Y-%m-%d", date::sys_days{moved});
}

// For 2024-03-10 to 2024-03-20 this gives lo 03-08, hi 03-23, inner_lo 03-12 and inner_hi 03-19.
// Both upper bounds are exclusive, so a text written on 03-22 with a time after it still sorts
// below hi.
Period make_period(std::string_view from, std::string_view to) {
  Period p;
  p.from = std::string(from);
  p.to = std::string(to);
  if (!g_report_date_bounds) return p;
  auto lo = shift_day(from, -2);
  auto hi = shift_day(to, 3);
  // A moment's written day and its local day are at most two days apart (a
  // written offset of up to ±23:59, a zone of -12 to +14 hours): a date
  // written from the third day of the period to two days before its end is
  // inside. The inner range of a period under five days holds nothing.
  auto inner_lo = shift_day(from, 2);
  auto inner_hi = shift_day(to, -1);
  // All four bounds are set or none, since in_period tests only lo before naming them all. A
  // period ending on 9999-12-31 has no hi, so it falls back to the exact test alone.
  if (lo && hi && inner_lo && inner_hi) {
    p.lo = std::move(lo);
    p.hi = std::move(hi);
    p.inner_lo = std::move(inner_lo);
    p.inner_hi = std::move(inner_hi);
  }
  return p;
}

// The column and parameter names are pasted into the SQL as they are, so they must come from code
// and not from a request. A statement holding this text must be prepared with the same Period, or
// ?96 to ?99 stay unbound.
std::string in_period(std::string_view column, const Period& p, std::string_view from_param,
                      std::string_view to_param) {
  const std::string col(column);
  const std::string exact = "local_day(" + col + ") BETWEEN " + std::string(from_param) + " AND " +
                            std::string(to_param);
  if (!p.lo) return exact;
  // Inside the inner range only a text that begins with a date of two-digit
  // month and day is surely written on a day of the period; any other form
  // takes the exact test. local_day_within makes both in one call.
  return col + " >= ?98 AND " + col + " < ?99 AND local_day_within(" + col + ", " + std::string(from_param) +
         ", " + std::string(to_param) + ", ?96, ?97)";
}

// An absent value becomes null rather than 0 or an empty text, so a query can tell "not given"
// from a real value.
Param opt_param(const std::optional<std::int64_t>& v) {
  if (v) return *v;
  return nullptr;
}
Param opt_param(const std::optional<std::string>& v) {
  if (v) return *v;
  return nullptr;
}

// values[0] goes to ?1, values[1] to ?2 and so on, so their order must follow the SQL. The period
// adds only its raw-date bounds; the first and last day that the exact test compares with must be
// among the values.
Result<db::Stmt> prepare_report(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                                const Period* period) {
  auto stmt = TRY(c.prepare(sql));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    std::visit([&](const auto& v) { stmt.bind(index, v); }, values[i]);
  }
  // The bounds take fixed high numbers, clear of every query's own
  // parameters; a statement without them has fewer.
  if (period && sqlite3_bind_parameter_count(stmt.raw()) >= kLowerBoundParam) {
    // sqlite3_bind_parameter_count gives the largest parameter number, not how many there are: a
    // text using ?1, ?2, ?3 and ?99 answers 99. That is how the bounds are detected.
    stmt.bind(kInnerLowerBoundParam, period->inner_lo);
    stmt.bind(kInnerUpperBoundParam, period->inner_hi);
    stmt.bind(kLowerBoundParam, period->lo);
    // A text may name the lower bound without the upper one, and SQLite refuses to bind a number
    // above the statement's largest.
    if (sqlite3_bind_parameter_count(stmt.raw()) >= kUpperBoundParam) stmt.bind(kUpperBoundParam, period->hi);
  }
  return stmt;
}

Result<std::vector<double>> first_row_numbers(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                                              const Period* period) {
  auto stmt = TRY(prepare_report(c, sql, values, period));
  // Sized from the statement before the first step, so a query without rows still answers one zero
  // per column and callers can index by column.
  std::vector<double> out(static_cast<std::size_t>(sqlite3_column_count(stmt.raw())), 0.0);
  if (!TRY(stmt.step())) return out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = TRY(db::read_real(stmt, static_cast<int>(i)));
  return out;
}

Result<double> first_number(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                            const Period* period) {
  const auto numbers = TRY(first_row_numbers(c, sql, values, period));
  return numbers.empty() ? 0.0 : numbers.front();
}

Result<double> read_cents_amount(const db::Stmt& s, int col) {
  const auto cents = TRY(db::read_int(s, col));
  return money::from_cents(cents);
}

// Converts each column from cents, so the query must select nothing but integer cents, such as
// SUM(money_cents(...)). A count among them would be converted as if it were money;
// first_row_numbers serves those.
Result<std::vector<double>> first_row_money(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                                            const Period* period) {
  auto stmt = TRY(prepare_report(c, sql, values, period));
  std::vector<double> out(static_cast<std::size_t>(sqlite3_column_count(stmt.raw())), 0.0);
  if (!TRY(stmt.step())) return out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = TRY(read_cents_amount(stmt, static_cast<int>(i)));
  return out;
}

Result<double> first_money(db::Conn& c, std::string_view sql, const std::vector<Param>& values,
                           const Period* period) {
  const auto amounts = TRY(first_row_money(c, sql, values, period));
  return amounts.empty() ? 0.0 : amounts.front();
}

// Summing whole cents keeps the total free of floating-point drift. One amount without a cents
// value, or one overflow, marks the total unknown for good; later additions do not clear it.
void MoneyTotal::add(double amount) {
  const auto cents = money::to_cents(amount);
  if (!cents || __builtin_add_overflow(cents_, *cents, &cents_)) unknown_ = true;
}

// NaN keeps an unknown total from passing for zero. Comparisons with it are false, so in
// report_abc_inventory `total > 0` fails and each share becomes 100.
double MoneyTotal::amount() const {
  return unknown_ ? std::numeric_limits<double>::quiet_NaN() : money::from_cents(cents_);
}

// CROSS JOIN makes SQLite walk the sales first and then each sale's lines, and INDEXED BY makes
// the prepare fail if the index is gone. The columns may use the aliases s and sd; no row order is
// promised.
std::string period_lines_sql(std::string_view columns, const Period& p) {
  return "SELECT " + std::string(columns) +
         " FROM sales s INDEXED BY idx_sales_empresa_date CROSS JOIN sale_details sd INDEXED BY "
         "idx_sale_details_sale_product ON sd.sale_local_id = s.local_id WHERE s.empresa_id = ?1 AND "
         "s.deleted_at IS NULL AND " +
         in_period("s.date", p);
}

// Meant to be called once before the row loop, which then reads by number. The name must equal the
// alias in the SELECT; the record only labels the error.
Result<int> result_column(const db::Stmt& stmt, std::string_view record, std::string_view name) {
  for (int col = 0; col < stmt.column_count(); ++col) {
    if (stmt.column_name(col) == name) return col;
  }
  return db::row_detail::missing_column_error(record, name);
}

std::string fixed(double value, int decimals) {
  // Both round the exact binary value, halves to even; to_chars without
  // printf's cost, which was a good part of a long list's cells.
  char buffer[400];
  // NaN, infinities and negative decimals go to snprintf, which has a form for each; a negative
  // precision counts as none given, hence six decimals. An exact half goes to the even digit:
  // fixed(2.5, 0) is "2".
  if (std::isfinite(value) && decimals >= 0) {
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (written.ec == std::errc()) return std::string(buffer, written.ptr);
  }
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  if (n < 0) return "0";
  // snprintf returns the length it wanted, which can exceed the buffer, so the copy stops at the
  // 399 characters really written.
  return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

std::string money(double value) { return money::format_money(value); }

std::string MoneyCells::operator()(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // The multiplication mixes all the bits into the top ones, and the shift by 58 keeps six of
  // them: a slot from 0 to 63. Two values sharing a slot simply overwrite each other.
  Written& slot = m_written[(bits * 0x9E3779B97F4A7C15ULL) >> 58];
  // Comparing bits lets a NaN match itself and keeps 0.0 apart from -0.0. The used flag is needed
  // because the bits of 0.0 are all zero and could match a slot never filled.
  if (!slot.used || slot.bits != bits) slot = Written{bits, true, money(value)};
  return slot.text;
}

ColumnMeta column(std::string_view kind, std::string_view align) {
  return ColumnMeta{std::string(kind), std::string(align), std::nullopt};
}
ColumnMeta column(std::string_view kind, std::string_view align, Semaphore semaphore) {
  return ColumnMeta{std::string(kind), std::string(align), semaphore};
}
ReportCard card(std::string label, std::string value, std::optional<std::string> hint, std::string tone) {
  return ReportCard{std::move(label), std::move(value), std::move(hint), std::move(tone)};
}

Result<ReportDocument> run_report(const RequestCtx& ctx, db::Database& db, std::string report_type, std::string from,
                                  std::string to, std::optional<ReportParams> params) {
  // Held until the function returns, so the rights, the company and the report's queries all go
  // through this one connection.
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Asked before the type is looked up, so a user without the right gets the same refusal for a
  // known and an unknown type.
  if (!TRY(has_permission(ctx, c, "reports_view"))) return Error{"No tienes permiso para ver informes."};
  const ReportTypeRow* type = nullptr;
  for (const auto& candidate : kReportTypeRows) {
    if (candidate.name == report_type) type = &candidate;
  }
  if (!type) return Error{"Tipo de informe no válido: " + report_type};
  if (type->shows_cost && !TRY(has_permission(ctx, c, "view_cost"))) return Error{"No tienes permiso para ver costos."};
  // Has to come before build, whose queries and cells work out local days.
  TRY(datetime::refresh_timezone_cache(c));
  auto empresa_id = read_current_empresa_id(ctx, c);
  if (!empresa_id.ok()) return report_database_error("Error generando el informe", std::move(empresa_id).error());
  // The days are not validated here: a malformed one only leaves the period without bounds, and
  // the exact test then compares with the text as given.
  const ReportScope scope{c, *empresa_id, make_period(from, to), params.value_or(ReportParams{})};
  auto built = type->build(scope);
  if (!built.ok()) return report_database_error("Error generando el informe", std::move(built).error());
  return built;
}

Error report_database_error(std::string_view context, Error error) {
  // Only these four kinds get the context through db_error; an error of another kind keeps its own
  // message for the user.
  if (error.kind != ErrorKind::Database && error.kind != ErrorKind::Busy && error.kind != ErrorKind::Corrupt &&
      error.kind != ErrorKind::Constraint) {
    return error;
  }
  return db::db_error(context, error);
}

}  // namespace mq::reports
