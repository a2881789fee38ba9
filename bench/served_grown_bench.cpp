// Commands of the month as the page meets them (the served page of a started
// program, wall time) in a program that started on its file while it held
// no sales and answered each command once there, after another program wrote
// the reports' shop into the file; beside the same commands in a program
// started on the filled file. And the dashboard of a month without sales in
// the grown program, beside its figures in plain SQL on the same rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "commands/catalogue.hpp"
#include "core/async/worker_pool.hpp"
#include "database_files/db_profiles.hpp"
#include "page_bench_road.hpp"
#include "platform/paths.hpp"
#include "report_bench_shop.hpp"
#include "startup/app.hpp"

namespace {

namespace fs = std::filesystem;
using mq::bench::must;

// User 7's open box from the month's first day: it holds the user's sales
// of the month on (its window ends now), whose payments are stamped with it.
constexpr const char* kBoxSeed =
    "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, status, "
    "sync_status, created_at) VALUES ('box-month', 1, 7, 2, 100, '2024-06-01T00:00:00+00:00', 0, 'synced', "
    "'2024-06-01T00:00:00+00:00');";
constexpr const char* kStampBoxPayments =
    "UPDATE payment_sales SET box_id = 'box-month' WHERE sale_local_id IN "
    "(SELECT local_id FROM sales WHERE user_id = 7 AND date >= '2024-06-01');";

std::string shop_sql() { return mq::bench::report_shop_seed() + kStampBoxPayments; }

struct ServedCommand {
  const char* name;
  const char* body;
};
constexpr ServedCommand kMonthCommands[] = {
    {"sales_by_payment",
     R"({"cmd":"run_report","args":{"reportType":"sales_by_payment","from":"2024-06-01","to":"2024-06-30"}})"},
    {"top_products",
     R"({"cmd":"run_report","args":{"reportType":"top_products","from":"2024-06-01","to":"2024-06-30"}})"},
    {"get_dashboard_report",
     R"({"cmd":"get_dashboard_report","args":{"dateFrom":"2024-06-01","dateTo":"2024-06-30"}})"},
    {"cash_register_summary", R"({"cmd":"cash_register_summary","args":{}})"},
};
const std::string kEmptyMonthDashboard =
    fmt::format(R"({{"cmd":"get_dashboard_report","args":{{"dateFrom":"{}","dateTo":"{}"}}}})",
                mq::bench::kDashboardEmptyMonth.from, mq::bench::kDashboardEmptyMonth.to);

// A program started in a folder of its own on a copy of the run's migrated
// file holding the session and the box, served on a free port. Grown, the
// shop is written by another program after it answered every call of this
// file once; fresh, the shop is written before it starts.
class StartedShop {
 public:
  StartedShop(const char* name, bool grown)
      : m_home(fs::temp_directory_path() / fmt::format("mq-served-{}-{}", name, ::getpid())) {
    fs::remove_all(m_home);
    for (const char* sub : {"data", "state", "config"}) fs::create_directories(m_home / sub);
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    const auto data_dir = m_home / "data" / mq::platform::kAppIdentifier;
    fs::create_directories(data_dir);
    m_file = mq::database_files::active_db_path(data_dir);
    fs::copy_file(mq::bench::migrated_template_file(), m_file);
    mq::bench::write_elsewhere(m_file, mq::bench::report_session_seed() + kBoxSeed + (grown ? "" : shop_sql()));
    auto app = mq::setup_app(m_pool, mq::register_all);
    must(app.ok(), "start-up", app.ok() ? "" : app.error().message);
    m_app = std::move(app).value();
    m_served = std::make_unique<mq::bench::ServedProgram>(m_app->dispatcher(), m_app->shell());
    must(m_served->error().empty(), "page server", m_served->error());
    // Every call answered once before any timing, so that both programs
    // differ only in the file they started on.
    for (const auto& command : kMonthCommands) call(command.body);
    call(kEmptyMonthDashboard);
    if (grown) mq::bench::write_elsewhere(m_file, shop_sql());
  }
  ~StartedShop() {
    m_served.reset();
    m_pool.join();
    m_app.reset();
    std::error_code ec;
    fs::remove_all(m_home, ec);
  }
  StartedShop(const StartedShop&) = delete;
  StartedShop& operator=(const StartedShop&) = delete;

  const fs::path& file() const { return m_file; }
  // Another connection to the same page, as another tab opens.
  std::unique_ptr<httplib::Client> client() const { return m_served->client(); }

  // The answer's body; the run stops on a refusal.
  std::string call(const std::string& body) {
    auto res = m_served->post(body);
    must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served call",
         res ? res->body.substr(0, 200) : std::string("no answer"));
    return std::move(res->body);
  }

 private:
  fs::path m_home;
  fs::path m_file;
  mq::async::WorkerPool m_pool{1};
  std::unique_ptr<mq::App> m_app;
  std::unique_ptr<mq::bench::ServedProgram> m_served;
};

void run_served(benchmark::State& state, bool grown, const std::string& body) {
  StartedShop shop(grown ? "grown" : "fresh", grown);
  for (auto _ : state) benchmark::DoNotOptimize(shop.call(body));
}

// Names "BM_ServedGrownUnderIt/<command>" and "BM_ServedFresh/<command>",
// which the ratio table of main.cpp pairs.
const bool kServedMonthRegistered = [] {
  for (const bool grown : {true, false}) {
    for (const auto& command : kMonthCommands) {
      benchmark::RegisterBenchmark(
          fmt::format("BM_Served{}/{}", grown ? "GrownUnderIt" : "Fresh", command.name).c_str(),
          [grown, &command](benchmark::State& state) { run_served(state, grown, command.body); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(mq::bench::iterations(10));
    }
  }
  return true;
}();

void BM_ServedDashboardEmptyMonth(benchmark::State& state) { run_served(state, true, kEmptyMonthDashboard); }
BENCHMARK(BM_ServedDashboardEmptyMonth)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(mq::bench::iterations(10));

// The same figures by the dashboard's plain statements on a plain connection
// of a file holding the same rows, written without a program.
void BM_ServedDashboardEmptyMonthPlainSql(benchmark::State& state) {
  mq::bench::BenchDatabase shop("served-grown-plain", mq::bench::report_session_seed() + kBoxSeed + shop_sql());
  mq::bench::RawStatements plain(shop.file(), mq::bench::plain_dashboard_sql(mq::bench::kDashboardEmptyMonth));
  for (auto _ : state) benchmark::DoNotOptimize(plain.run());
}
BENCHMARK(BM_ServedDashboardEmptyMonthPlainSql)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(mq::bench::iterations(10));

// cash_register_status as a cashier's screen asks for it through the served
// page, alone, and while another tab of the page asks, call after call, for
// the dashboard of a year or for a backup: a ratio above one means the till
// waits for the page. Enough calls that the timing spans whole calls of the
// other tab's: a year's dashboard takes over a second, a backup of this shop
// about half of one.
const std::string kServedStatus = R"({"cmd":"cash_register_status","args":{}})";
const std::string kServedYearDashboard =
    R"({"cmd":"get_dashboard_report","args":{"dateFrom":"2024-01-01","dateTo":"2024-12-31"}})";
// A copy of the same second replaces the earlier one: the folder holds one
// copy a second of the loop.
const std::string kServedBackup = R"({"cmd":"create_backup","args":{}})";

// How many of the other tab's calls ended while the status was timed: none
// means the timing saw only part of one.
void time_status_beside(benchmark::State& state, StartedShop& shop, const mq::bench::PageCallBeside& beside) {
  const int before = beside.answered();
  for (auto _ : state) benchmark::DoNotOptimize(shop.call(kServedStatus));
  state.counters["calls_beside"] = beside.answered() - before;
}

void BM_ServedCashRegisterStatus(benchmark::State& state) {
  StartedShop shop("status", false);
  for (auto _ : state) benchmark::DoNotOptimize(shop.call(kServedStatus));
}
BENCHMARK(BM_ServedCashRegisterStatus)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(mq::bench::iterations(20000));

void BM_ServedCashRegisterStatusBesidePageReport(benchmark::State& state) {
  StartedShop shop("status-beside", false);
  mq::bench::PageCallBeside report(shop.client(), kServedYearDashboard);
  time_status_beside(state, shop, report);
}
BENCHMARK(BM_ServedCashRegisterStatusBesidePageReport)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(mq::bench::iterations(20000));

void BM_ServedCashRegisterStatusBesidePageBackup(benchmark::State& state) {
  StartedShop shop("status-beside-backup", false);
  mq::bench::PageCallBeside backup(shop.client(), kServedBackup);
  time_status_beside(state, shop, backup);
}
BENCHMARK(BM_ServedCashRegisterStatusBesidePageBackup)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(mq::bench::iterations(20000));

}  // namespace
