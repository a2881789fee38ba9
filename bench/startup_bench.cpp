// Start-up cost as a user meets it: the whole run of the installed headless
// program, one file, from its start to its exit after the first answered
// command ("invoke get_edition"), on an up-to-date database of a shop
// (10,000 products; 10,000 or 100,000 synced sales with two lines and a
// payment each; 100,000 of them beside an outbox of 300,000 events), against
// the same whole run of the sqlite3 shell that only opens the file and reads
// its schema, and of `sqlite3 FILE 'select 1'`.
// The ratios should not grow with the sales; against 'select 1' the goal is
// at most 1.5.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "database_files/db_profiles.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const int kShopProducts = mq::bench::sized(10'000, 200);

fs::path program_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Runs `argv` with `env` added to the environment, output discarded; the
// exit status, or -1 when it could not be started.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shop's size: its sales and the events of its outbox.
struct ShopSize {
  int sales = 0;
  int events = 0;
  bool operator<(const ShopSize& other) const {
    return sales != other.sales ? sales < other.sales : events < other.events;
  }
};

// An outbox of `events` events on the shop's sales, a third each synced,
// pending and failed (not dismissed), as a shop long offline holds them.
std::string outbox_fill_sql(ShopSize size) {
  if (size.events == 0) return "";
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, created_at, updated_at) "
      "SELECT 'ev-' || i, 1, 'dev-bench', 'sale-' || (1 + i % {0}), "
      "CASE i % 3 WHEN 0 THEN 'sale.created' WHEN 1 THEN 'payment.created' ELSE 'sale.cancelled' END, "
      "'2026-01-01T00:00:00Z', 'h', '{{}}', CASE i % 3 WHEN 0 THEN 'synced' WHEN 1 THEN 'pending' ELSE 'failed' "
      "END, i % 4, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n;",
      size.sales, size.events);
}

// The shop's data: products, then synced sales spread over three years, each
// with a taxed line and a line at rate 0, as a grocery sells them, and a
// payment; and its outbox.
std::string shop_fill_sql(ShopSize size) {
  const int sales = size.sales;
  const std::string sale_count = std::to_string(sales);
  const std::string product_count = std::to_string(kShopProducts);
  return "BEGIN;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + product_count +
         ") INSERT INTO products_local(remote_id, empresa_id, name, code, tax_id, tax_percent, cost, unit_price, "
         "local_id, updated_at) SELECT i, 1, 'Producto ' || i, 'P' || i, 4, 15, 1, 2, 'product-' || i, "
         "'2026-01-01T00:00:00Z' FROM n;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + sale_count +
         ") INSERT INTO sales(local_id, remote_id, remote_ref, empresa_id, user_id, warehouse_id, client_id, "
         "receipt_type, sub_total, tax_net, grand_total, paid_amount, payment_statut, sync_status, date, "
         "created_at, updated_at) SELECT 'sale-' || i, i, printf('%05d', i), 1, 1, 1, 1, '00', 20, 1.5, 21.5, "
         "21.5, 'paid', 'synced', d, d, d FROM (SELECT i, strftime('%Y-%m-%dT%H:%M:%SZ', '2023-01-01', "
         "'+' || (i * 94608000 / " + sale_count + ") || ' seconds') AS d FROM n);"
         "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, tax_net, tax_percent, product_name, product_code, created_at, updated_at) "
         "SELECT s.local_id || '-' || k.j, s.local_id, 1, (s.remote_id * 2 + k.j) % " + product_count +
         " + 1, 1, 10, 10 + k.tax, 10 + k.tax, k.tax, k.rate, 'Producto', 'P', s.created_at, s.created_at "
         "FROM sales s, (SELECT 1 AS j, 1.5 AS tax, 15 AS rate UNION ALL SELECT 2, 0, 0) k "
         "ORDER BY s.rowid, k.j;"
         "INSERT INTO payment_sales(local_id, sale_local_id, remote_id, empresa_id, date, payment_method_id, "
         "montant, sync_status, created_at, updated_at) SELECT 'pay-' || remote_id, local_id, remote_id, 1, date, "
         "1, grand_total, 'synced', created_at, created_at FROM sales;" +
         outbox_fill_sql(size) + "COMMIT;";
}

// A home whose active company database is a filled bench database, made
// once per run; the home lives in the database's folder and goes with it.
class ShopHome {
 public:
  explicit ShopHome(ShopSize size)
      : m_database(fmt::format("startup-{}-{}", size.sales, size.events).c_str(), shop_fill_sql(size)) {
    m_database.database.reset();
    m_home = m_database.file().parent_path() / "home";
    m_env = {fmt::format("XDG_DATA_HOME={}", (m_home / "data").string()),
             fmt::format("XDG_STATE_HOME={}", (m_home / "state").string())};
    const auto data_dir = m_home / "data" / "com.merquelia.desktop.offline";
    fs::create_directories(data_dir);
    auto saved = mq::database_files::save_db_profiles(
        data_dir, {"tienda", {{"tienda", "Tienda", m_database.file().string()}}});
    mq::bench::must(saved.ok(), "profiles", saved.ok() ? "" : saved.error().message);
    // The program as an installation has it: a copy, written as files are.
    // The file the linker has just written started a millisecond slower here
    // than a copy of the same bytes.
    m_program = m_home / "bin" / "merquelia-headless";
    fs::create_directories(m_program.parent_path());
    fs::copy_file(program_folder() / "merquelia-headless", m_program, fs::copy_options::overwrite_existing);
    // The first start takes the pre-migration copy and records this build's
    // start-up state, and the second stamps the file its look found
    // current, so the measured starts find nothing to do; the copy is not
    // kept.
    m_ready = start() == 0 && start() == 0;
    std::error_code ignored;
    fs::remove_all(data_dir / "backups", ignored);
  }

  bool ready() const { return m_ready; }
  int start() const {
    return run({m_program.string(), "invoke", "get_edition"}, m_env);
  }
  fs::path database() const { return m_database.file(); }

 private:
  mq::bench::BenchDatabase m_database;
  fs::path m_home;
  fs::path m_program;
  std::vector<std::string> m_env;
  bool m_ready = false;
};

ShopHome* shop_home(benchmark::State& state, ShopSize size) {
  static std::map<ShopSize, std::unique_ptr<ShopHome>> homes;
  auto& home = homes[size];
  if (!home) home = std::make_unique<ShopHome>(size);
  if (!home->ready()) {
    state.SkipWithError("could not prepare the filled database");
    return nullptr;
  }
  return home.get();
}

constexpr const char* kSqliteShell = "/usr/bin/sqlite3";

// Each run of `start` timed by hand: a child process's time is real time.
template <class Start>
void time_starts(benchmark::State& state, Start&& start) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!start()) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BM_StartupToFirstAnswer(benchmark::State& state, ShopSize size) {
  const ShopHome* home = shop_home(state, size);
  if (home == nullptr) return;
  time_starts(state, [&] { return home->start() == 0; });
}

// The sqlite3 shell run with `args` on the shop's file.
void time_shell_starts(benchmark::State& state, ShopSize size, std::vector<std::string> args) {
  if (!fs::exists(kSqliteShell)) {
    state.SkipWithError("the baseline needs the sqlite3 shell (Debian package sqlite3)");
    return;
  }
  const ShopHome* home = shop_home(state, size);
  if (home == nullptr) return;
  std::vector<std::string> argv{kSqliteShell};
  for (auto& arg : args) argv.push_back(arg == "FILE" ? home->database().string() : std::move(arg));
  time_starts(state, [&] { return run(argv, {"HOME=/nonexistent"}) == 0; });
}

void BM_SchemaReadingOpen(benchmark::State& state, ShopSize size) {
  time_shell_starts(state, size, {"-readonly", "FILE", "SELECT count(*) FROM sqlite_master"});
}

void BM_SqliteSelectOne(benchmark::State& state, ShopSize size) { time_shell_starts(state, size, {"FILE", "select 1"}); }

const ShopSize kFewerSales{mq::bench::sized(10'000, 100), 0};
const ShopSize kMoreSales{mq::bench::sized(100'000, 200), 0};
// The outbox of a shop whose sales waited long to be sent.
const ShopSize kMoreSalesAndEvents{kMoreSales.sales, mq::bench::sized(300'000, 600)};

BENCHMARK_CAPTURE(BM_StartupToFirstAnswer, 10k_sales, kFewerSales)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_SchemaReadingOpen, 10k_sales, kFewerSales)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_StartupToFirstAnswer, 100k_sales, kMoreSales)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_SchemaReadingOpen, 100k_sales, kMoreSales)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_SqliteSelectOne, 100k_sales, kMoreSales)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_StartupToFirstAnswer, 100k_sales_300k_events, kMoreSalesAndEvents)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_SchemaReadingOpen, 100k_sales_300k_events, kMoreSalesAndEvents)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));

}  // namespace
