// create_backup of a database of 100,000 sales (one line each) against the
// sqlite3 shell's ".backup" of the same file into a new one. The copy is
// consistent in both; create_backup also flushes the copy to disk and
// renames it into place.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_database.hpp"
#include "commands/support/backup/operations.hpp"
#include "platform/process.hpp"

namespace {

const int kBackupSales = mq::bench::sized(100'000, 2'000);

mq::bench::BenchDatabase& backup_database() {
  static mq::bench::BenchDatabase shared(
      "create-backup",
      fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                  "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, "
                  "paid_amount, date, created_at, updated_at, remote_ref, sri_state, sync_status) "
                  "SELECT 's' || i, 1, 7, 2, i % 1000, i, i, "
                  "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), "
                  "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), 'x', "
                  "printf('%05d', i), 'PENDIENTE', 'synced' FROM n;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                  "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, product_name, "
                  "quantity, unit_price, total, total_price, updated_at, created_at) "
                  "SELECT 'd' || i, 's' || i, 1, i % 500, 'Producto ' || (i % 500), 1, i, i, i, 'x', 'x' FROM n;",
                  kBackupSales));
  return shared;
}

void remove_copy(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

void BM_CreateBackup100k(benchmark::State& state) {
  auto& sales = backup_database();
  for (auto _ : state) {
    auto copy = mq::backup::create_backup(*sales.database);
    mq::bench::must(copy.ok(), "create_backup", copy.ok() ? "" : copy.error().message);
    state.PauseTiming();
    remove_copy(copy->path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateBackup100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));

void BM_SqliteShellBackup100k(benchmark::State& state) {
  auto& sales = backup_database();
  const auto target = sales.file().parent_path() / "shell_backup.db";
  const std::string args[] = {sales.file().string(), ".backup '" + target.string() + "'"};
  for (auto _ : state) {
    auto status = mq::platform::run_program("sqlite3", args);
    mq::bench::must(status.ok() && *status == 0, "sqlite3 .backup", status.ok() ? "" : status.error().message);
    state.PauseTiming();
    remove_copy(target);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SqliteShellBackup100k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));

}  // namespace
