// Each of the 21 report types alone, and all 21 together, over one month and
// over one year of 100,000 sales (300,000 lines) of a stocked catalogue of
// 50,000 products, and the dashboard of one month, each against the bare SQL
// of the same period's sums on the same file; and the four stock lists of a
// month served to the page, on a shop of 200,000 sales and 100,000 stocked
// products, against reading its stocked products in plain SQL, and the
// dashboard of a month without sales served on that shop against its
// figures in plain SQL.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "page_bench_road.hpp"
#include "report_bench_shop.hpp"
#include "commands/catalog/sale_line_cost/operations.hpp"
#include "commands/reports/reports/operations.hpp"
#include "datetime/company_time.hpp"

namespace {

using mq::bench::DashboardPeriod;
using mq::bench::report_seed;


// The reports' SQL functions and time zone on the file's connection.
void ready_for_reports(mq::bench::BenchDatabase& bench) {
  auto g = bench.database->lock();
  mq::bench::must(mq::sale_line_cost::register_sale_cost_functions(g.conn()).ok(), "cost functions");
  mq::bench::must(mq::datetime::refresh_timezone_cache(g.conn()).ok(), "time zone");
}

mq::bench::BenchDatabase& report_database() {
  // Removed with its folder at the program's end.
  static const std::unique_ptr<mq::bench::BenchDatabase> shared = [] {
    auto made = std::make_unique<mq::bench::BenchDatabase>("reports", report_seed());
    ready_for_reports(*made);
    return made;
  }();
  return *shared;
}

using ReportBuilder = mq::Result<mq::reports::ReportDocument> (*)(const mq::reports::ReportScope&);
const ReportBuilder kBenchReports[] = {
    &mq::reports::report_taxes,           &mq::reports::report_expenses,
    &mq::reports::report_sales_by_user,   &mq::reports::report_sales_by_payment,
    &mq::reports::report_top_products,    &mq::reports::report_promotions,
    &mq::reports::report_fe_invoices,     &mq::reports::report_profit,
    &mq::reports::report_profit_by_category, &mq::reports::report_business_summary,
    &mq::reports::report_workshop_profit, &mq::reports::report_workshop_by_status,
    &mq::reports::report_workshop_top_parts, &mq::reports::report_workshop_by_client,
    &mq::reports::report_low_stock,       &mq::reports::report_inventory_value,
    &mq::reports::report_stock_alerts,    &mq::reports::report_dead_stock,
    &mq::reports::report_abc_inventory,   &mq::reports::report_expiring_products,
    &mq::reports::report_period_comparison};

void run_all_reports(benchmark::State& state, const char* from, const char* to) {
  auto& bench = report_database();
  for (auto _ : state) {
    auto g = bench.database->lock();
    const mq::reports::ReportScope scope{g.conn(), 1, mq::reports::make_period(from, to), {}};
    for (const auto build : kBenchReports) {
      auto doc = build(scope);
      mq::bench::must(doc.ok(), "report", doc.ok() ? "" : doc.error().message);
      benchmark::DoNotOptimize(doc);
    }
  }
}

// The sums of the period's sales and lines, once per report type.
void run_bare_sums(benchmark::State& state, const char* from, const char* to) {
  auto& bench = report_database();
  for (auto _ : state) {
    auto g = bench.database->lock();
    for (std::size_t i = 0; i < std::size(kBenchReports); ++i) {
      auto st = g.conn().prepare(
          "SELECT COUNT(*), SUM(s.grand_total), SUM(sd.quantity), SUM(sd.total_price) FROM sales s "
          "JOIN sale_details sd ON sd.sale_local_id = s.local_id WHERE s.empresa_id = 1 AND s.deleted_at IS NULL "
          "AND local_day(s.date) BETWEEN ?1 AND ?2");
      mq::bench::must(st.ok(), "bare sums");
      st->bind(1, from).bind(2, to);
      mq::bench::must(st->step().ok(), "bare sums step");
      benchmark::DoNotOptimize(st->real(1));
    }
  }
}

// Each report type alone over one period, and its baseline: the period's
// line sums in plain SQL once.
constexpr const char* kBenchReportNames[] = {
    "taxes",           "expenses",           "sales_by_user",      "sales_by_payment",   "top_products",
    "promotions",      "fe_invoices",        "profit",             "profit_by_category", "business_summary",
    "workshop_profit", "workshop_by_status", "workshop_top_parts", "workshop_by_client", "low_stock",
    "inventory_value", "stock_alerts",       "dead_stock",         "abc_inventory",      "expiring_products",
    "period_comparison"};
static_assert(std::size(kBenchReportNames) == std::size(kBenchReports));

struct BenchPeriod {
  const char* name;
  const char* from;
  const char* to;
  int iterations;
};
constexpr BenchPeriod kBenchPeriods[] = {{"Month", "2024-06-01", "2024-06-30", 5},
                                         {"Year", "2024-01-01", "2024-12-31", 2}};

void run_one_report(benchmark::State& state, std::size_t report, const BenchPeriod& period) {
  auto& bench = report_database();
  for (auto _ : state) {
    auto g = bench.database->lock();
    const mq::reports::ReportScope scope{g.conn(), 1, mq::reports::make_period(period.from, period.to), {}};
    auto doc = kBenchReports[report](scope);
    mq::bench::must(doc.ok(), kBenchReportNames[report], doc.ok() ? "" : doc.error().message);
    benchmark::DoNotOptimize(doc);
  }
}

// The period's line sums in plain SQL on a plain connection over the raw
// range of the period's UTC days: the statement walks the period's rows
// only, as the reports do.
void run_bare_sums_once(benchmark::State& state, const BenchPeriod& period) {
  auto& bench = report_database();
  const auto to_next = mq::reports::shift_day(period.to, 1);
  mq::bench::must(to_next.has_value(), "bare sums end");
  mq::bench::RawStatements plain(
      bench.file(),
      {fmt::format("SELECT COUNT(*), SUM(s.grand_total), SUM(sd.quantity), SUM(sd.total_price) FROM sales s "
                   "JOIN sale_details sd ON sd.sale_local_id = s.local_id WHERE s.empresa_id = 1 AND "
                   "s.deleted_at IS NULL AND s.date >= '{}' AND s.date < '{}'",
                   period.from, *to_next)});
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}

// Names "BM_Report<Period>100k/<type>" and "BM_ReportBareSums<Period>100k",
// which the ratio table of main.cpp pairs.
const bool kReportsAloneRegistered = [] {
  for (const auto& period : kBenchPeriods) {
    for (std::size_t i = 0; i < std::size(kBenchReportNames); ++i) {
      benchmark::RegisterBenchmark(fmt::format("BM_Report{}100k/{}", period.name, kBenchReportNames[i]).c_str(),
                                   [i, &period](benchmark::State& state) { run_one_report(state, i, period); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(mq::bench::iterations(period.iterations));
    }
    benchmark::RegisterBenchmark(fmt::format("BM_ReportBareSums{}100k", period.name).c_str(),
                                 [&period](benchmark::State& state) { run_bare_sums_once(state, period); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(mq::bench::iterations(period.iterations));
  }
  return true;
}();

void BM_Reports21Month100k(benchmark::State& state) { run_all_reports(state, "2024-06-01", "2024-06-30"); }
void BM_Reports21Month100kBaseline(benchmark::State& state) { run_bare_sums(state, "2024-06-01", "2024-06-30"); }
void BM_Reports21Year100k(benchmark::State& state) { run_all_reports(state, "2024-01-01", "2024-12-31"); }
void BM_Reports21Year100kBaseline(benchmark::State& state) { run_bare_sums(state, "2024-01-01", "2024-12-31"); }
// The same sums in plain SQL on a plain connection, over the raw range of
// the period's UTC days, once per report type.
void run_plain_sums(benchmark::State& state, const char* from, const char* to_next) {
  auto& bench = report_database();
  const std::string sql = fmt::format(
      "SELECT COUNT(*), SUM(s.grand_total), SUM(sd.quantity), SUM(sd.total_price) FROM sales s "
      "JOIN sale_details sd ON sd.sale_local_id = s.local_id WHERE s.empresa_id = 1 AND s.deleted_at IS NULL "
      "AND s.date >= '{}' AND s.date < '{}'",
      from, to_next);
  mq::bench::RawStatements plain(bench.file(), std::vector<std::string>(std::size(kBenchReports), sql));
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}
void BM_Reports21Month100kPlainSql(benchmark::State& state) { run_plain_sums(state, "2024-06-01", "2024-07-01"); }
void BM_Reports21Year100kPlainSql(benchmark::State& state) { run_plain_sums(state, "2024-01-01", "2025-01-01"); }
BENCHMARK(BM_Reports21Month100kPlainSql)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
// The same file in a program that started on it while it held no sales (its
// start-up and the month's reports on the empty file done), after another
// program wrote the shop into it, beside the same sums in plain SQL there.
mq::bench::BenchDatabase& grown_report_database() {
  static const std::unique_ptr<mq::bench::BenchDatabase> shared = [] {
    auto made = std::make_unique<mq::bench::BenchDatabase>("reports-grown", "");
    ready_for_reports(*made);
    {
      auto g = made->database->lock();
      const mq::reports::ReportScope scope{g.conn(), 1, mq::reports::make_period("2024-06-01", "2024-06-30"), {}};
      for (const auto build : kBenchReports) mq::bench::must(build(scope).ok(), "report on the empty file");
    }
    mq::bench::write_elsewhere(made->file(), report_seed());
    return made;
  }();
  return *shared;
}

void BM_Reports21MonthGrownUnderIt100k(benchmark::State& state) {
  auto& bench = grown_report_database();
  for (auto _ : state) {
    auto g = bench.database->lock();
    const mq::reports::ReportScope scope{g.conn(), 1, mq::reports::make_period("2024-06-01", "2024-06-30"), {}};
    for (const auto build : kBenchReports) {
      auto doc = build(scope);
      mq::bench::must(doc.ok(), "report", doc.ok() ? "" : doc.error().message);
      benchmark::DoNotOptimize(doc);
    }
  }
}
void BM_Reports21MonthGrownUnderIt100kPlainSql(benchmark::State& state) {
  const std::string sql =
      "SELECT COUNT(*), SUM(s.grand_total), SUM(sd.quantity), SUM(sd.total_price) FROM sales s "
      "JOIN sale_details sd ON sd.sale_local_id = s.local_id WHERE s.empresa_id = 1 AND s.deleted_at IS NULL "
      "AND s.date >= '2024-06-01' AND s.date < '2024-07-01'";
  mq::bench::RawStatements plain(grown_report_database().file(),
                                 std::vector<std::string>(std::size(kBenchReports), sql));
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}
BENCHMARK(BM_Reports21MonthGrownUnderIt100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_Reports21MonthGrownUnderIt100kPlainSql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(mq::bench::iterations(5));

BENCHMARK(BM_Reports21Year100kPlainSql)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(2));
BENCHMARK(BM_Reports21Month100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_Reports21Month100kBaseline)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_Reports21Year100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(2));
BENCHMARK(BM_Reports21Year100kBaseline)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(2));

void BM_DashboardMonth100k(benchmark::State& state) {
  auto& bench = report_database();
  for (auto _ : state) {
    auto report =
        mq::reports::get_dashboard_report(mq::RequestCtx::local(), *bench.database, "2024-06-01", "2024-06-30");
    mq::bench::must(report.ok(), "dashboard", report.ok() ? "" : report.error().message);
    benchmark::DoNotOptimize(report);
  }
}
// The period's and the previous period's totals of the same tables.
void BM_DashboardMonth100kBaseline(benchmark::State& state) {
  auto& bench = report_database();
  for (auto _ : state) {
    auto g = bench.database->lock();
    for (const char* table : {"sales", "expenses_local", "purchases_local", "payment_sales"}) {
      for (const auto& [from, to] : {std::pair{"2024-06-01", "2024-06-30"}, std::pair{"2024-05-02", "2024-05-31"}}) {
        auto st = g.conn().prepare(std::string("SELECT COUNT(*) FROM ") + table +
                                   " WHERE empresa_id = 1 AND local_day(date) BETWEEN ?1 AND ?2");
        mq::bench::must(st.ok(), "dashboard sums");
        st->bind(1, from).bind(2, to);
        mq::bench::must(st->step().ok(), "dashboard sums step");
        benchmark::DoNotOptimize(st->int64(0));
      }
    }
  }
}
BENCHMARK(BM_DashboardMonth100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_DashboardMonth100kBaseline)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));


void run_dashboard(benchmark::State& state, const DashboardPeriod& period) {
  auto& bench = report_database();
  for (auto _ : state) {
    auto report = mq::reports::get_dashboard_report(mq::RequestCtx::local(), *bench.database, period.from, period.to);
    mq::bench::must(report.ok(), "dashboard", report.ok() ? "" : report.error().message);
    benchmark::DoNotOptimize(report);
  }
}

void run_plain_dashboard(benchmark::State& state, const DashboardPeriod& period) {
  auto& bench = report_database();
  mq::bench::RawStatements plain(bench.file(), mq::bench::plain_dashboard_sql(period));
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}

void BM_DashboardMonthOf100k(benchmark::State& state) { run_dashboard(state, mq::bench::kDashboardMonth); }
void BM_DashboardMonthOf100kPlainSql(benchmark::State& state) {
  run_plain_dashboard(state, mq::bench::kDashboardMonth);
}
void BM_DashboardYearOf100k(benchmark::State& state) { run_dashboard(state, mq::bench::kDashboardYear); }
void BM_DashboardYearOf100kPlainSql(benchmark::State& state) { run_plain_dashboard(state, mq::bench::kDashboardYear); }
void BM_DashboardEmptyMonthOf100k(benchmark::State& state) { run_dashboard(state, mq::bench::kDashboardEmptyMonth); }
void BM_DashboardEmptyMonthOf100kPlainSql(benchmark::State& state) {
  run_plain_dashboard(state, mq::bench::kDashboardEmptyMonth);
}
BENCHMARK(BM_DashboardEmptyMonthOf100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_DashboardEmptyMonthOf100kPlainSql)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_DashboardMonthOf100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_DashboardMonthOf100kPlainSql)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK(BM_DashboardYearOf100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(2));
BENCHMARK(BM_DashboardYearOf100kPlainSql)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(2));

// A shop of two years ending in December 2026: 200,000 sales of three lines,
// half of them on the 10,000 best sellers, a payment each, and 100,000
// products, each stocked, most of them unsold in the month.
mq::bench::BenchDatabase& shop_database() {
  static const std::unique_ptr<mq::bench::BenchDatabase> shared = [] {
    auto made = std::make_unique<mq::bench::BenchDatabase>(
        "shop",
        fmt::format(
            "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, "
            "timezone) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x', 'America/Guayaquil');"
            "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('reports_view', 1), ('view_cost', 1);"
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {1}) "
            "INSERT INTO products_local (remote_id, empresa_id, name, code, cost, unit_price, stock_alert, is_active, "
            "updated_at) SELECT i, 1, 'Producto ' || i, 'C' || i, i % 7 + 0.25, i % 7 + 1, 10, 1, 'x' FROM k;"
            "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
            "SELECT remote_id, 2, 1, remote_id % 40 + 1, 'x' FROM products_local;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, sub_total, "
            "tax_net, tax_rate, paid_amount, date, created_at, updated_at, receipt_type) "
            "SELECT 's' || i, 1, 7 + i % 3, 2, i % 1000, 3, 2.75, 0.25, 15, 3, strftime('%Y-%m-%dT%H:%M:%S', "
            "'2025-01-01T05:00:00', '+' || (i * 63072000 / {0}) || ' seconds') || '-05:00', 'x', 'x', '00' FROM n;"
            "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, product_name, quantity, "
            "unit_price, unit_cost, total, total_price, created_at, updated_at) "
            "SELECT s.local_id || '-' || k.j, s.local_id, 1, CASE WHEN (s.rowid + k.j) % 2 = 0 "
            "THEN (s.rowid * 3 + k.j) * 7919 % ({1} / 10) + 1 ELSE (s.rowid * 3 + k.j) * 104729 % {1} + 1 END, "
            "'Producto', 1, 1, 0.5, 1, 1, 'x', 'x' FROM sales s, "
            "(SELECT 0 AS j UNION ALL SELECT 1 UNION ALL SELECT 2) k;"
            "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
            "created_at, updated_at) SELECT 'p' || local_id, local_id, 1, date, 31, 3, 'x', 'x' FROM sales;",
            mq::bench::sized(200'000, 600), mq::bench::sized(100'000, 300)));
    return made;
  }();
  return *shared;
}

// The page's road of a program on the shop file, served on a kept-alive
// connection as the page calls it.
class ServedShop {
 public:
  explicit ServedShop(mq::db::Database& database) : m_served(m_program) {
    m_program.states.add(database);
    mq::bench::must(m_served.error().empty(), "serve", m_served.error());
  }

  // The answer's body; the run stops on a refusal.
  std::string call(const std::string& body) {
    auto res = m_served.post(body);
    mq::bench::must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served call",
                    res ? res->body.substr(0, 200) : std::string("no answer"));
    return std::move(res->body);
  }

 private:
  mq::bench::PageBenchRoad m_program;
  mq::bench::ServedPage m_served;
};

void run_served_stock_report(benchmark::State& state, const char* type) {
  ServedShop served(*shop_database().database);
  const std::string body =
      fmt::format(R"({{"cmd":"run_report","args":{{"reportType":"{}","from":"2026-12-01","to":"2026-12-31"}}}})", type);
  for (auto _ : state) benchmark::DoNotOptimize(served.call(body));
}

// Names "BM_StockReportServedMonth200k/<type>", which the ratio table of
// main.cpp pairs with BM_StockedProductsPlainSql200k.
const bool kServedStockReportsRegistered = [] {
  for (const char* type : {"dead_stock", "inventory_value", "stock_alerts", "low_stock"}) {
    benchmark::RegisterBenchmark(fmt::format("BM_StockReportServedMonth200k/{}", type).c_str(),
                                 [type](benchmark::State& state) { run_served_stock_report(state, type); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(mq::bench::iterations(7));
  }
  return true;
}();

// The shop's stocked products with their stock and value, highest first, on
// a plain connection: what any list of the stock reads.
void BM_StockedProductsPlainSql200k(benchmark::State& state) {
  mq::bench::RawStatements plain(
      shop_database().file(),
      {"SELECT p.remote_id, p.name, SUM(pw.qte), p.cost FROM products_local p JOIN product_warehouses_local pw "
       "ON pw.product_id = p.remote_id WHERE p.empresa_id = 1 AND p.is_active = 1 AND p.deleted_at IS NULL "
       "GROUP BY p.remote_id HAVING SUM(pw.qte) > 0 ORDER BY SUM(pw.qte) * p.cost DESC"});
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}
BENCHMARK(BM_StockedProductsPlainSql200k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(7));

// The dashboard of a month without sales served to the page on the shop of
// 200,000 sales, against its figures in plain SQL on the same file: what is
// left to read are the balances owed and the stock's value, which any
// month's dashboard shows.
void BM_DashboardEmptyMonthServed200k(benchmark::State& state) {
  ServedShop served(*shop_database().database);
  const std::string body =
      fmt::format(R"({{"cmd":"get_dashboard_report","args":{{"dateFrom":"{}","dateTo":"{}"}}}})",
                  mq::bench::kDashboardEmptyMonth.from, mq::bench::kDashboardEmptyMonth.to);
  for (auto _ : state) benchmark::DoNotOptimize(served.call(body));
}
BENCHMARK(BM_DashboardEmptyMonthServed200k)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(mq::bench::iterations(10));

void BM_DashboardEmptyMonthPlainSql200k(benchmark::State& state) {
  mq::bench::RawStatements plain(shop_database().file(), mq::bench::plain_dashboard_sql(mq::bench::kDashboardEmptyMonth));
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}
BENCHMARK(BM_DashboardEmptyMonthPlainSql200k)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(mq::bench::iterations(10));

}  // namespace
