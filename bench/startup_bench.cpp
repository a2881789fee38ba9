// Start-up cost: from process start to the first answered command of the
// headless program ("invoke get_edition") on an up-to-date database of a
// realistic size (10,000 products, 100,000 sales), against a program that
// only opens the same file and reads its schema (the sqlite3 shell). The
// counter "ratio" is start-up time over open time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "db/connection.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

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

// A home with one started, migrated and filled company database; the first
// start after filling takes the pre-migration copy, so measured starts find
// the database up to date.
class FilledHome {
 public:
  FilledHome() {
    char pattern[] = "/tmp/mq-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    m_home = pattern;
    m_env = {fmt::format("XDG_DATA_HOME={}", (m_home / "data").string()),
             fmt::format("XDG_STATE_HOME={}", (m_home / "state").string())};
    if (start() != 0) return;
    if (!fill()) return;
    m_ready = start() == 0;
  }
  ~FilledHome() {
    std::error_code ignored;
    if (!m_home.empty()) fs::remove_all(m_home, ignored);
  }

  bool ready() const { return m_ready; }
  int start() const {
    return run({(program_folder() / "merquelia-headless").string(), "invoke", "get_edition"}, m_env);
  }
  fs::path database() const { return m_home / "data" / "com.merquelia.desktop.offline" / "merquelia.db"; }

 private:
  // Statements come from the connection's cache: each row borrows a clean one.
  bool fill() const {
    auto conn = mq::db::open_connection(database());
    if (!conn.ok()) return false;
    auto& c = *conn.value();
    if (!c.exec("BEGIN").ok()) return false;
    for (int i = 1; i <= 10'000; ++i) {
      auto product = c.prepare(
          "INSERT INTO products_local (remote_id, empresa_id, name, code, unit_price, net_price, "
          "total_price, updated_at) VALUES (?1, 1, ?2, ?3, ?4, ?4, ?4, '2025-03-01T00:00:00+00:00')");
      if (!product.ok() || !product->bind(1, i)
                                .bind(2, fmt::format("Producto {}", i))
                                .bind(3, fmt::format("P{}", i))
                                .bind(4, 1.0 + i % 50)
                                .run()
                                .ok()) {
        return false;
      }
    }
    for (int i = 1; i <= 100'000; ++i) {
      const std::string id = fmt::format("sale-{}", i);
      const double total = 1.0 + i % 97;
      const std::string day = fmt::format("2025-0{}-1{}T12:00:00+00:00", 1 + i % 9, i % 10);
      auto sale = c.prepare(
          "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, sub_total, "
          "grand_total, paid_amount, payment_statut, date, created_at, updated_at) "
          "VALUES (?1, 1, 1, 1, 1, ?2, ?2, ?2, 'paid', ?3, ?3, ?3)");
      if (!sale.ok() || !sale->bind(1, id).bind(2, total).bind(3, day).run().ok()) return false;
      auto line = c.prepare(
          "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
          "total, total_price, created_at, updated_at) VALUES (?1, ?2, 1, ?3, 1, ?4, ?4, ?4, ?5, ?5)");
      if (!line.ok() ||
          !line->bind(1, fmt::format("{}-1", id)).bind(2, id).bind(3, 1 + i % 10'000).bind(4, total).bind(5, day)
               .run()
               .ok()) {
        return false;
      }
    }
    return c.exec("COMMIT").ok();
  }

  fs::path m_home;
  std::vector<std::string> m_env;
  bool m_ready = false;
};

void BM_StartupToFirstAnswerAgainstOpen(benchmark::State& state) {
  const fs::path shell = "/usr/bin/sqlite3";
  if (!fs::exists(shell)) {
    state.SkipWithError("the baseline needs the sqlite3 shell (Debian package sqlite3)");
    return;
  }
  static const auto home = std::make_unique<FilledHome>();
  if (!home->ready()) {
    state.SkipWithError("could not prepare the filled database");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double startup_seconds = 0;
  double open_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (home->start() != 0) {
      state.SkipWithError("the headless program failed");
      return;
    }
    const auto t1 = Clock::now();
    if (run({shell.string(), "-readonly", home->database().string(), "SELECT count(*) FROM sqlite_master"},
            {"HOME=/nonexistent"}) != 0) {
      state.SkipWithError("the sqlite3 shell failed");
      return;
    }
    const auto t2 = Clock::now();
    const double startup = std::chrono::duration<double>(t1 - t0).count();
    startup_seconds += startup;
    open_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(startup);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["startup_ms"] = startup_seconds / n * 1000;
  state.counters["open_ms"] = open_seconds / n * 1000;
  state.counters["ratio"] = open_seconds > 0 ? startup_seconds / open_seconds : 0;
}
BENCHMARK(BM_StartupToFirstAnswerAgainstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
