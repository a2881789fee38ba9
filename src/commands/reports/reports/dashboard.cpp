// The back office's landing screen: the period's figures beside the
// previous period of equal length, the balances, the chart series and the
// best products and customers.
#include <array>
#include <map>

#include <date/date.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "commands/reports/reports/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/sale_queries.hpp"

namespace mq::reports {

namespace {


std::optional<date::sys_days> dashboard_day(const std::string& text) {
  const auto day = read_day_text(text);
  if (!day) return std::nullopt;
  return date::sys_days{*day};
}

std::string day_text(date::sys_days day) { return date::format("%Y-%m-%d", day); }

std::string period_where(const Period& p) {
  return "WHERE empresa_id = ?1 AND deleted_at IS NULL AND " + in_period("date", p);
}

// Each part is a sum of cents, so the profit is exact whatever the order
// the rows are added in.
Result<double> cash_profit_parts(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  const std::vector<Param> values{empresa_id, p.from, p.to};
  const auto one = [&](const std::string& sql) -> Result<std::int64_t> {
    auto stmt = TRY(prepare_report(c, sql, values, &p));
    if (!TRY(stmt.step())) return std::int64_t{0};
    return TRY(db::read_int(stmt, 0));
  };
  const std::int64_t collected =
      TRY(one("SELECT COALESCE(SUM(money_cents(ps.montant)), 0) FROM payment_sales ps JOIN sales s ON s.local_id = "
              "ps.sale_local_id AND s.empresa_id = ps.empresa_id WHERE ps.empresa_id = ?1 AND s.deleted_at IS NULL "
              "AND ps.deleted_at IS NULL AND " + in_period("ps.date", p)));
  const std::int64_t paid =
      TRY(one("SELECT COALESCE(SUM(money_cents(pp.montant)), 0) FROM payment_purchases_local pp JOIN purchases_local pu "
              "ON pu.local_id = pp.purchase_local_id AND pu.empresa_id = pp.empresa_id WHERE pp.empresa_id = ?1 "
              "AND pu.deleted_at IS NULL AND " + in_period("pp.date", p)));
  const std::int64_t expenses =
      TRY(one("SELECT COALESCE(SUM(money_cents(amount)), 0) FROM expenses_local " + period_where(p)));
  const std::int64_t refunds = TRY(refunds_paid_cents(c, empresa_id, p));
  std::int64_t profit = 0;
  if (__builtin_sub_overflow(collected, paid, &profit) || __builtin_sub_overflow(profit, expenses, &profit) ||
      __builtin_sub_overflow(profit, refunds, &profit)) {
    return Error{"La ganancia de caja no es un importe válido."};
  }
  return money::from_cents(profit);
}

Result<double> dashboard_cash_profit(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  auto profit = cash_profit_parts(c, empresa_id, p);
  if (!profit.ok()) return db::db_error("Error calculando la ganancia de caja", profit.error());
  return profit;
}

// The economic lines of a period that count for the product profit, each
// giving `row`.
std::string product_profit_lines(const Period& p, const std::string& row) {
  const auto halves = economic_line_halves(false, p);
  return "WITH sold AS (" + halves[0] + "), returned(" + std::string(kEconomicLineColumns) + ") AS (" + halves[1] +
         ") SELECT " + row + " FROM sold WHERE is_service=0 UNION ALL SELECT " + row +
         " FROM returned WHERE is_service=0";
}

constexpr std::string_view kLineProfitCents = "money_cents(economic_revenue)-money_cents(economic_cost)";

constexpr const char* kAmountOutOfRange = "Importe no finito o fuera de rango";

// What the sale `s` owes before its refunds, never below 0: its one figure
// of what is owed when no refund paid from it.
constexpr std::string_view kOwedBeforeRefundsCents =
    "MAX(0, money_cents(s.grand_total) - money_cents(s.paid_amount) - money_cents(COALESCE(s.retention_amount, 0)))";

// Cents added up per local day or month of each row's moment text, as the
// rows come in date order: the key is worked out only when the text differs
// from the row before's, and looked up only when the key does. As SUM does,
// a NULL adds nothing and an overflow fails.
class CentsByKey {
 public:
  struct Sum {
    std::int64_t cents = 0;
    bool summed = false;  // some row gave a value
  };

  explicit CentsByKey(bool by_month) : m_width(by_month ? datetime::kMonthKeyWidth : datetime::kDayKeyWidth) {}
  // Holds an iterator into its own map.
  CentsByKey(const CentsByKey&) = delete;
  CentsByKey& operator=(const CentsByKey&) = delete;

  // Adds the row's cents (column `cents_col`) under the key of its text
  // (column `text_col`); a text column of another type is an error, as a key
  // read from local_day would be.
  Result<void> add(const db::Stmt& stmt, int text_col, int cents_col) {
    if (stmt.column_type(text_col) != db::ColType::Text) {
      return Error{"La fecha de una fila no es un texto", ErrorKind::Database};
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt.raw(), text_col));
    if (!bytes) return Error{"Memoria insuficiente leyendo una fecha", ErrorKind::Database};
    const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt.raw(), text_col)));
    if (m_last == m_sums.end() || text != m_text) {
      const std::string key = datetime::local_key_as_sql(text, m_width);
      m_text.assign(text);
      if (m_last == m_sums.end() || m_last->first != key) m_last = m_sums.try_emplace(key).first;
    }
    if (stmt.is_null(cents_col)) return success();
    const std::int64_t cents = TRY(db::read_int(stmt, cents_col));
    if (__builtin_add_overflow(m_last->second.cents, cents, &m_last->second.cents)) {
      return Error{kAmountOutOfRange, ErrorKind::Database};
    }
    m_last->second.summed = true;
    return success();
  }

  const std::map<std::string, Sum>& sums() const { return m_sums; }

 private:
  int m_width;
  std::string m_text;
  std::map<std::string, Sum> m_sums;
  std::map<std::string, Sum>::iterator m_last = m_sums.end();
};

// The period's product profit per local day or month. The lines are added
// here as they come: SQLite's grouping would first sort every line of the
// period with all the values its sum reads. A key of NULLs alone has no sum.
Result<std::map<std::string, double>> product_profit_rows(db::Conn& c, std::int64_t empresa_id, const Period& p,
                                                          bool by_month) {
  auto stmt = TRY(prepare_report(c, product_profit_lines(p, "economic_date, " + std::string(kLineProfitCents)),
                                 {empresa_id, p.from, p.to}, &p));
  CentsByKey sums(by_month);
  while (TRY(stmt.step())) TRY(sums.add(stmt, 0, 1));
  std::map<std::string, double> out;
  for (const auto& [k, sum] : sums.sums()) {
    if (!sum.summed) return Error{"Falta el importe de la ganancia de " + k, ErrorKind::Database};
    out.emplace_hint(out.end(), k, money::from_cents(sum.cents));
  }
  return out;
}

// The period's product profit as one sum, where no day's is shown.
Result<double> product_profit_total(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  auto stmt = TRY(prepare_report(
      c, "SELECT COALESCE(SUM(c), 0) FROM (" + product_profit_lines(p, std::string(kLineProfitCents) + " AS c") + ")",
      {empresa_id, p.from, p.to}, &p));
  if (!TRY(stmt.step())) return 0.0;
  return TRY(read_cents_amount(stmt, 0));
}

Result<std::map<std::string, double>> dashboard_product_profit(db::Conn& c, std::int64_t empresa_id,
                                                               const Period& p, bool by_month) {
  auto rows = product_profit_rows(c, empresa_id, p, by_month);
  if (!rows.ok()) return db::db_error("Error calculando la ganancia por producto", rows.error());
  return rows;
}

Result<double> dashboard_product_profit_total(db::Conn& c, std::int64_t empresa_id, const Period& p) {
  auto total = product_profit_total(c, empresa_id, p);
  if (!total.ok()) return db::db_error("Error calculando la ganancia por producto", total.error());
  return total;
}

// The period's sales per local day or month, with their number and total,
// from one pass over them: each row is added as it comes, in date order.
// The figures are those of COUNT(*), COALESCE(SUM(...), 0) over all of them
// and per key; an overflow fails as SUM's does.
struct SalesByKey {
  std::map<std::string, double> by_key;
  double total = 0;
  std::int64_t count = 0;
};

Result<SalesByKey> sales_by_key(db::Conn& c, std::int64_t empresa_id, const Period& p, bool by_month) {
  auto stmt = TRY(prepare_report(c, "SELECT date, money_cents(grand_total) FROM sales " + period_where(p),
                                 {empresa_id, p.from, p.to}, &p));
  CentsByKey sums(by_month);
  std::int64_t total = 0;
  SalesByKey out;
  while (TRY(stmt.step())) {
    ++out.count;
    const std::int64_t cents = stmt.is_null(1) ? 0 : TRY(db::read_int(stmt, 1));
    if (__builtin_add_overflow(total, cents, &total)) return Error{kAmountOutOfRange, ErrorKind::Database};
    TRY(sums.add(stmt, 0, 1));
  }
  out.total = money::from_cents(total);
  for (const auto& [k, sum] : sums.sums()) out.by_key.emplace_hint(out.by_key.end(), k, money::from_cents(sum.cents));
  return out;
}

double map_value(const std::map<std::string, double>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? 0.0 : it->second;
}

double map_sum(const std::map<std::string, double>& m) {
  MoneyTotal sum;
  for (const auto& [k, v] : m) sum.add(v);
  return sum.amount();
}

// The asked days, in order, and the period of as many days just before.
struct DashboardPeriods {
  date::sys_days from_day;
  date::sys_days to_day;
  Period cur;
  Period prev;
  bool by_month = false;
};

Result<DashboardPeriods> dashboard_periods(const std::string& date_from, const std::string& date_to) {
  auto from_day = dashboard_day(date_from);
  if (!from_day) return Error{"Fecha inicial inválida: " + date_from};
  auto to_day = dashboard_day(date_to);
  if (!to_day) return Error{"Fecha final inválida: " + date_to};
  if (*to_day < *from_day) std::swap(from_day, to_day);
  const auto span = (*to_day - *from_day).count();
  const date::sys_days prev_to = *from_day - date::days{1};
  const date::sys_days prev_from = prev_to - date::days{span};
  const date::year_month_day first_check{prev_from};
  const date::year_month_day last_check{*to_day};
  if (first_check.year() < date::year{1} || last_check.year() > date::year{9999}) {
    return Error{"Fecha fuera del rango admitido"};
  }
  return DashboardPeriods{*from_day, *to_day, make_period(day_text(*from_day), day_text(*to_day)),
                          make_period(day_text(prev_from), day_text(prev_to)), span >= 92};
}

// The period's and the period before's totals beside the balances owed and
// the stock's value. Every figure answers the database's error rather than a
// made-up 0.
Result<void> add_totals(db::Conn& c, std::int64_t empresa_id, const DashboardPeriods& p, const SalesByKey& sales,
                        const std::map<std::string, double>& profit_map, DashboardReport& out) {
  const std::vector<Param> cur_values{empresa_id, p.cur.from, p.cur.to};
  const std::vector<Param> prev_values{empresa_id, p.prev.from, p.prev.to};
  out.sales_total = sales.total;
  out.sales_count = sales.count;
  const std::string expenses_sql = "SELECT COALESCE(SUM(money_cents(amount)), 0) FROM expenses_local ";
  const std::string purchases_sql = "SELECT COALESCE(SUM(money_cents(grand_total)), 0) FROM purchases_local ";
  out.expenses_total = TRY(first_money(c, expenses_sql + period_where(p.cur), cur_values, &p.cur));
  out.purchases_total = TRY(first_money(c, purchases_sql + period_where(p.cur), cur_values, &p.cur));
  out.sales_prev = TRY(first_money(c, "SELECT COALESCE(SUM(money_cents(grand_total)), 0) FROM sales " +
                                          period_where(p.prev), prev_values, &p.prev));
  out.expenses_prev = TRY(first_money(c, expenses_sql + period_where(p.prev), prev_values, &p.prev));
  out.purchases_prev = TRY(first_money(c, purchases_sql + period_where(p.prev), prev_values, &p.prev));
  out.product_profit = map_sum(profit_map);
  out.product_profit_prev = TRY(dashboard_product_profit_total(c, empresa_id, p.prev));
  out.general_profit = TRY(dashboard_cash_profit(c, empresa_id, p.cur));
  out.general_profit_prev = TRY(dashboard_cash_profit(c, empresa_id, p.prev));
  out.receivables_balance = TRY(first_money(
      c,
      // What each sale still owes is the sales' one figure, refunds' shares
      // included, as every list of what is owed reads it. Summed as what the
      // open sales owe before refunds, from their index alone, and then, for
      // the few sales a refund paid from, the one figure in place of that:
      // looking for refunds of every open sale would read far more than
      // the total shows.
      fmt::format("SELECT COALESCE(SUM({0}), 0) + COALESCE((SELECT SUM({1} - {2}) FROM sales s "
                  "WHERE s.local_id IN (SELECT r.sale_local_id FROM payment_sale_returns_local p JOIN "
                  "sale_returns_local r ON r.local_id = p.sale_return_local_id WHERE p.deleted_at IS NULL) "
                  "AND s.empresa_id = ?1 AND s.deleted_at IS NULL AND s.payment_statut != 'paid'), 0) FROM sales s "
                  "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND s.payment_statut != 'paid'",
                  kOwedBeforeRefundsCents, db::sale_owed_cents_sql(), kOwedBeforeRefundsCents),
      {empresa_id}, nullptr));
  out.payables_balance = TRY(first_money(
      c,
      "SELECT COALESCE(SUM(money_cents(grand_total) - money_cents(paid_amount)), 0) FROM purchases_local "
      "WHERE empresa_id = ?1 AND deleted_at IS NULL AND payment_statut != 'paid'",
      {empresa_id}, nullptr));
  // Each warehouse row's value is an amount, counted in its cents.
  const auto inventory = TRY(first_row_money(
      c,
      // One walk of the stock rows in their table's order, each product
      // found by its row id: two index searches per product cost ten times
      // as much.
      "SELECT COALESCE(SUM(money_cents(pw.qte * p.cost)), 0), COALESCE(SUM(money_cents(pw.qte * p.unit_price)), 0) "
      "FROM product_warehouses_local pw NOT INDEXED CROSS JOIN products_local p ON p.remote_id = pw.product_id "
      "WHERE pw.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL",
      {empresa_id}, nullptr));
  out.inventory_value_cost = inventory[0];
  out.inventory_value_price = inventory[1];
  return success();
}

// One point per day, or per month over a long period, of sales, purchases
// and product profit.
Result<void> add_series(db::Conn& c, std::int64_t empresa_id, const DashboardPeriods& p, const SalesByKey& sales,
                        const std::map<std::string, double>& profit_map, DashboardReport& out) {
  const TotalKey grouping = p.by_month ? TotalKey::Month : TotalKey::Day;
  const auto purchases_map =
      TRY(sum_grand_total_by_key(c, empresa_id, p.cur, grouping, TotalTable::PurchasesLocal));
  out.group_by_month = p.by_month;
  const auto add_label = [&](const std::string& label) {
    out.sales_series.push_back(map_value(sales.by_key, label));
    out.purchases_series.push_back(map_value(purchases_map, label));
    out.profit_series.push_back(map_value(profit_map, label));
    out.days.push_back(label);
  };
  if (!p.by_month) {
    for (date::sys_days d = p.from_day; d <= p.to_day; d += date::days{1}) add_label(day_text(d));
  } else {
    const date::year_month_day first{p.from_day};
    const date::year_month_day last{p.to_day};
    for (date::year_month m = first.year() / first.month(); m <= last.year() / last.month(); m += date::months{1}) {
      add_label(fmt::format("{:04}-{:02}", static_cast<int>(m.year()), static_cast<unsigned>(m.month())));
    }
  }
  return success();
}

Result<void> add_top_products(db::Conn& c, std::int64_t empresa_id, const Period& cur, DashboardReport& out) {
  auto stmt = TRY(prepare_report(
      c,
      "SELECT COALESCE(sd.product_name, 'Producto') AS name, COALESCE(SUM(COALESCE(sd.stock_quantity, sd.quantity)), 0) AS quantity, "
      "COALESCE(SUM(money_cents(sd.total)), 0) AS amount_cents FROM sale_details sd JOIN sales s ON s.local_id = sd.sale_local_id "
      "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
          in_period("s.date", cur) + " GROUP BY sd.product_id ORDER BY quantity DESC LIMIT 5",
      {empresa_id, cur.from, cur.to}, &cur));
  for (auto& r : TRY(report_rows<SoldProductColumns>(stmt))) {
    out.top_products.push_back({std::move(r.name), r.quantity, money::from_cents(r.amount_cents)});
  }
  return success();
}

Result<void> add_top_customers(db::Conn& c, std::int64_t empresa_id, const Period& cur, DashboardReport& out) {
  // One client per sale: the one its local id names in the sale's
  // company, else the one whose cloud id it carries. The sales are summed
  // per pair of ids first, so a client is looked up once per pair rather
  // than once per sale.
  auto stmt = TRY(prepare_report(
      c,
      "WITH by_ids AS (SELECT s.client_local_id AS client_local_id, s.client_id AS client_id, "
      "SUM(money_cents(s.grand_total)) AS cents FROM sales s INDEXED BY idx_sales_empresa_date "
      "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
          in_period("s.date", cur) +
          " GROUP BY s.client_local_id, s.client_id) "
          "SELECT COALESCE(c.name, 'CONSUMIDOR FINAL') AS name, COALESCE(SUM(g.cents), 0) AS total "
          "FROM by_ids g LEFT JOIN clients_local c ON c.local_id = COALESCE("
          "(SELECT l.local_id FROM clients_local l WHERE l.local_id = g.client_local_id AND l.empresa_id = ?1), "
          "(SELECT MIN(r.local_id) FROM clients_local r WHERE g.client_id > 0 AND r.remote_id = g.client_id "
          "AND r.empresa_id = ?1)) "
          "GROUP BY COALESCE(c.local_id, CAST(g.client_id AS TEXT)) ORDER BY total DESC LIMIT 5",
      {empresa_id, cur.from, cur.to}, &cur));
  while (TRY(stmt.step())) {
    auto name = db::read_text(stmt, 0);
    auto total = read_cents_amount(stmt, 1);
    if (name.ok() && total.ok()) out.top_customers.push_back({*name, *total});
  }
  return success();
}

Result<DashboardReport> dashboard_report(const RequestCtx& ctx, db::Conn& c, const std::string& date_from,
                                         const std::string& date_to) {
  if (!TRY(has_permission(ctx, c, "dashboard_view"))) return Error{"No tienes permiso para ver el panel."};
  TRY(datetime::refresh_timezone_cache(c));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const DashboardPeriods periods = TRY(dashboard_periods(date_from, date_to));
  DashboardReport out;
  // The period's sales give its total, its number and the chart's sales;
  // its product profit is the sum of its chart points: each read once.
  const auto sales = TRY(sales_by_key(c, empresa_id, periods.cur, periods.by_month));
  const auto profit_map = TRY(dashboard_product_profit(c, empresa_id, periods.cur, periods.by_month));
  TRY(add_totals(c, empresa_id, periods, sales, profit_map, out));
  TRY(add_series(c, empresa_id, periods, sales, profit_map, out));
  TRY(add_top_products(c, empresa_id, periods.cur, out));
  TRY(add_top_customers(c, empresa_id, periods.cur, out));
  return out;
}

}  // namespace

Result<DashboardReport> get_dashboard_report(const RequestCtx& ctx, db::Database& db, std::string date_from,
                                             std::string date_to) {
  auto g = TRY(db.read());
  auto report = dashboard_report(ctx, g.conn(), date_from, date_to);
  if (!report.ok()) return report_database_error("Error generando el panel", std::move(report).error());
  return report;
}

Result<std::map<std::string, double>> sum_grand_total_by_key(db::Conn& c, std::int64_t empresa_id,
                                                             const Period& period, TotalKey key, TotalTable table) {
  // The texts per key, table and bounds, made once from fixed parts.
  static const auto kTexts = [] {
    Period bounded;
    bounded.lo = "";
    const Period unbounded;
    std::array<std::array<std::array<std::string, 2>, 2>, 2> texts;
    for (int month = 0; month < 2; ++month) {
      for (int purchases = 0; purchases < 2; ++purchases) {
        for (int with_bounds = 0; with_bounds < 2; ++with_bounds) {
          texts[month][purchases][with_bounds] = fmt::format(
              "SELECT {} AS k, COALESCE(SUM(money_cents(grand_total)), 0) AS v FROM {} "
              "WHERE empresa_id = ?1 AND deleted_at IS NULL AND {} GROUP BY k",
              month ? "local_month(date)" : "local_day(date)", purchases ? "purchases_local" : "sales",
              in_period("date", with_bounds ? bounded : unbounded));
        }
      }
    }
    return texts;
  }();
  const std::string& sql =
      kTexts[key == TotalKey::Month][table == TotalTable::PurchasesLocal][period.lo.has_value()];
  auto stmt = TRY(prepare_report(c, sql, {empresa_id, period.from, period.to}, &period));
  std::map<std::string, double> out;
  while (TRY(stmt.step())) {
    // A row whose date gives no local day has no place on the chart.
    auto k = db::read_text(stmt, 0);
    auto v = read_cents_amount(stmt, 1);
    if (k.ok() && v.ok()) out[*k] = *v;
  }
  return out;
}

}  // namespace mq::reports
