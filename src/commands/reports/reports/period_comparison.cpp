// The period beside the one of equal length that ends the day before it,
// for six sales metrics.
#include <cmath>

#include "commands/reports/reports/operations.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

// Measures the same three figures twice and lays them side by side. The report first has SQLite
// work out the earlier dates, then compared_period fills a count, a revenue and a cost for each
// period, from which average, profit and margin are derived on demand. change_text words the last
// column and signed_percent the cards. A query that fails ends the report with its error, except
// the one for the length, which has a default.
struct ComparedPeriod {
  std::int64_t count = 0;
  double revenue = 0;
  double cost = 0;
  double average() const { return count > 0 ? revenue / static_cast<double>(count) : 0.0; }
  double profit() const { return money::round_money(revenue - cost); }
  // Divides the rounded profit: revenue 80 and cost 60 give 20 / 80, so 25. Without revenue the
  // result is 0 rather than a division by zero.
  double margin() const { return revenue > 0 ? profit() / revenue * 100 : 0.0; }
};

Result<std::string> comparison_day(db::Conn& c, std::string_view sql, const std::vector<Param>& values) {
  auto stmt = TRY(prepare_report(c, sql, values));
  if (!TRY(stmt.step())) return Error{"no hay fecha"};
  return TRY(db::read_text(stmt, 0));
}

Result<ComparedPeriod> compared_period(const ReportScope& s, const Period& p) {
  ComparedPeriod out;
  out.count = static_cast<std::int64_t>(TRY(first_number(
      s.c, "SELECT COUNT(*) FROM sales WHERE empresa_id=?1 AND deleted_at IS NULL AND " + in_period("date", p),
      {s.empresa_id, p.from, p.to}, &p)));
  const auto totals = TRY(economic_totals(s.c, s.empresa_id, p));
  out.revenue = totals.revenue;
  out.cost = totals.cost;
  return out;
}

std::string signed_percent(double value) {
  std::string text = percent(value);
  if (value >= 0) text.insert(text.begin(), '+');
  return text;
}

}  // namespace

// A zero base has no relative change, hence the dash. Dividing by the absolute base keeps the
// arrow true to the direction when the base is negative: from -50 to 25 is 75 / 50, up 150. The
// arrow carries the sign, so a fall prints its absolute value.
std::string change_text(double current, double previous) {
  if (previous == 0) return "—";
  const double r = (current - previous) / std::fabs(previous) * 100;
  if (r >= 0) return "▲ " + percent(r);
  return "▼ " + percent(std::fabs(r));
}

Result<ReportDocument> report_period_comparison(const ReportScope& s) {
  // Days to step back from prev_to, one less than the inclusive length. From the 8th to the 14th
  // is 7 days, so span is 6 and the earlier period runs from the 1st to the 7th. If the length
  // cannot be read, 29 stays and gives 30 days.
  std::int64_t span = 29;
  if (auto stmt = prepare_report(s.c, "SELECT CAST(julianday(?1) - julianday(?2) + 1 AS INTEGER)",
                                 {s.period.to, s.period.from});
      stmt.ok()) {
    if (auto row = stmt->step(); row.ok() && *row) {
      if (auto days = db::read_int(*stmt, 0); days.ok()) span = *days - 1;
    }
  }
  const std::string prev_to = TRY(comparison_day(s.c, "SELECT date(?1, '-1 day')", {s.period.from}));
  const std::string prev_from =
      TRY(comparison_day(s.c, "SELECT date(?1, ?2)", {prev_to, "-" + std::to_string(span) + " days"}));
  const Period previous = make_period(prev_from, prev_to);
  const auto cur = TRY(compared_period(s, s.period));
  const auto prev = TRY(compared_period(s, previous));

  ReportDocument doc;
  doc.title = "Comparativo: " + s.period.from + "→" + s.period.to + " vs " + prev_from + "→" + prev_to;
  doc.columns = {"Métrica", "Actual (" + s.period.from + ")", "Anterior (" + prev_from + ")", "Cambio"};
  doc.column_meta = {column("text", "left"), column("money", "right"), column("money", "right"),
                     column("text", "right")};
  // The change of the margin is relative, not in points: from 20 to 25 it shows a rise of 25
  // percent.
  doc.rows = {
      {"Ventas", money(cur.revenue), money(prev.revenue), change_text(cur.revenue, prev.revenue)},
      {"Tickets", std::to_string(cur.count), std::to_string(prev.count),
       change_text(static_cast<double>(cur.count), static_cast<double>(prev.count))},
      {"Ticket promedio", money(cur.average()), money(prev.average()), change_text(cur.average(), prev.average())},
      {"Costo de ventas", money(cur.cost), money(prev.cost), change_text(cur.cost, prev.cost)},
      {"Utilidad bruta", money(cur.profit()), money(prev.profit()), change_text(cur.profit(), prev.profit())},
      {"Margen %", percent(cur.margin()), percent(prev.margin()), change_text(cur.margin(), prev.margin())},
  };
  doc.total = cur.revenue;
  const double sales_change = prev.revenue > 0 ? (cur.revenue - prev.revenue) / prev.revenue * 100 : 0.0;
  // Profit can be negative, so any nonzero base is accepted and its absolute value divides: from
  // -200 to 100 gives +150.
  const double profit_change =
      prev.profit() != 0 ? (cur.profit() - prev.profit()) / std::fabs(prev.profit()) * 100 : 0.0;
  doc.cards = {card("Δ Ventas", signed_percent(sales_change), s.period.from + " → " + s.period.to,
                    sales_change >= 0 ? "good" : "bad"),
               card("Δ Utilidad", signed_percent(profit_change), std::nullopt, profit_change >= 0 ? "good" : "bad"),
               card("Período anterior", prev_from + " → " + prev_to, std::nullopt, "neutral")};
  return doc;
}

}  // namespace mq::reports
