// The sale screen's client picker over 100,000 clients against the same
// query on plain SQLite: a two-word search, read into rows of nine columns.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

// Both benchmarks read the same file, built once by whichever runs first and kept until the
// process ends. The program's side goes through fetch_clients on the shared Database; the plain
// side opens a second connection to that file and steps the query by hand. Either one aborts
// unless it gets exactly 30 rows, so neither can be timed on a short or failed answer.
const int kClients = mq::bench::sized(100'000, 5'000);
// The baseline binds these words by hand as %ana% and %09%, so a change here must be made there
// too. LIKE ignores ASCII case, so "ana" finds "Ana".
constexpr const char* kClientPickerSearch = "ana 09";

// A migrated company database holding the clients, removed with its folder.
class ClientsDatabase {
 public:
  ClientsDatabase() : m_dir(fs::temp_directory_path() / fmt::format("mq-clients-bench-{}", ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    if (mq::bench::small_run()) {
      // The small run starts from a copy of the run's migrated file.
      db = mq::bench::open_migrated_database(m_dir);
    } else {
      auto opened = mq::db::open_database(m_dir / "company.db", m_dir);
      if (!opened.ok() || !mq::db::migrate(**opened).ok()) std::abort();
      db = std::move(opened).value();
    }
    auto g = db->lock();
    // Row 7 becomes "Ana 7" with dni 0000000007 and phone 0900000049; row 8 is a "Luis". Each
    // phone starts with 09, so the first word does the narrowing: one client in seven, 14,285 of
    // 100,000, far more than the 30 rows asked for.
    const auto filled = g.conn().exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, phone, sync_status, "
        "updated_at) SELECT 'c' || i, i, 1, CASE i % 7 WHEN 0 THEN 'Ana ' ELSE 'Luis ' END || i, "
        "printf('%010d', i), '05', '09' || printf('%08d', i * 7), 'synced', 'x' FROM n",
        kClients));
    if (!filled.ok()) std::abort();
  }
  ~ClientsDatabase() {
    // Members outlive the destructor's body, so without this reset the database would still be
    // open while its folder is removed.
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

ClientsDatabase& clients_database() {
  static ClientsDatabase shared;
  return shared;
}

void BM_FetchClients100k(benchmark::State& state) {
  auto& clients = clients_database();
  for (auto _ : state) {
    auto rows = mq::clients::fetch_clients(*clients.db, kClientPickerSearch);
    if (!rows.ok() || rows->size() != 30) std::abort();
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_FetchClients100k)->Unit(benchmark::kMillisecond);

void BM_FetchClients100kBaseline(benchmark::State& state) {
  auto& clients = clients_database();
  sqlite3* raw = nullptr;
  if (sqlite3_open(clients.file().c_str(), &raw) != SQLITE_OK) std::abort();
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Prepared anew in each pass, so parsing and planning count in the baseline's time.
    sqlite3_prepare_v2(raw,
                       "SELECT remote_id, name, code, email, phone, dni, dni_kind, adresse, local_id "
                       "FROM clients_local WHERE deleted_at IS NULL AND (name LIKE ? OR dni LIKE ? OR phone LIKE ?) "
                       "AND (name LIKE ? OR dni LIKE ? OR phone LIKE ?) ORDER BY name ASC LIMIT 30",
                       -1, &st, nullptr);
    // Parameters 1 to 3 carry the first word and 4 to 6 the second. SQLITE_STATIC makes no copy,
    // which holds because literals outlive the statement.
    for (int i = 1; i <= 6; ++i) sqlite3_bind_text(st, i, i <= 3 ? "%ana%" : "%09%", -1, SQLITE_STATIC);
    int rows = 0;
    std::string names;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      // Starts at 1 to pass over the numeric remote_id. A NULL column gives a null pointer and
      // adds nothing.
      for (int col = 1; col < 9; ++col) {
        if (const auto* text = sqlite3_column_text(st, col)) names += reinterpret_cast<const char*>(text);
      }
    }
    sqlite3_finalize(st);
    if (rows != 30) std::abort();
    benchmark::DoNotOptimize(names);
  }
  sqlite3_close(raw);
}
BENCHMARK(BM_FetchClients100kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
