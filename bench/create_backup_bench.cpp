// create_backup of databases of 1,000, 100,000 and 400,000 sales (one line
// each; files of about 1.4, 82 and 330 MB) against the sqlite3 shell's
// ".backup" of the same file into a new one. The copy is consistent in both;
// create_backup also flushes the copy to disk and renames it into place.
// Each run reports the file's size (file_MB).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "commands/support/backup/operations.hpp"
#include "platform/process.hpp"

namespace {

struct BackupShop {
  const char* name;
  int sales;
};

const BackupShop kSmallShop{"create-backup-1k", mq::bench::sized(1'000, 100)};
const BackupShop kShop{"create-backup-100k", mq::bench::sized(100'000, 2'000)};
const BackupShop kLargeShop{"create-backup-400k", mq::bench::sized(400'000, 3'000)};

std::string shop_sql(int sales) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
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
      sales);
}

// One file a size, made when a benchmark first asks for it and kept for
// the run, so that both sides of a pair copy the same file.
mq::bench::BenchDatabase& backup_database(const BackupShop& shop) {
  static std::map<const BackupShop*, std::unique_ptr<mq::bench::BenchDatabase>> made;
  auto& database = made[&shop];
  if (!database) database = std::make_unique<mq::bench::BenchDatabase>(shop.name, shop_sql(shop.sales));
  return *database;
}

void remove_copy(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

void report_file_size(benchmark::State& state, const std::filesystem::path& file) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  state.counters["file_MB"] = ec ? 0.0 : static_cast<double>(bytes) / 1e6;
}

void BM_CreateBackup(benchmark::State& state, const BackupShop& shop) {
  auto& sales = backup_database(shop);
  for (auto _ : state) {
    auto copy = mq::backup::create_backup(*sales.database);
    mq::bench::must(copy.ok(), "create_backup", copy.ok() ? "" : copy.error().message);
    state.PauseTiming();
    remove_copy(copy->path);
    state.ResumeTiming();
  }
  report_file_size(state, sales.file());
}

void BM_SqliteShellBackup(benchmark::State& state, const BackupShop& shop) {
  auto& sales = backup_database(shop);
  const auto target = sales.file().parent_path() / "shell_backup.db";
  const std::string args[] = {sales.file().string(), ".backup '" + target.string() + "'"};
  for (auto _ : state) {
    auto status = mq::platform::run_program("sqlite3", args);
    mq::bench::must(status.ok() && *status == 0, "sqlite3 .backup", status.ok() ? "" : status.error().message);
    state.PauseTiming();
    remove_copy(target);
    state.ResumeTiming();
  }
  report_file_size(state, sales.file());
}

BENCHMARK_CAPTURE(BM_CreateBackup, 1k_sales, kSmallShop)
    ->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(30));
BENCHMARK_CAPTURE(BM_SqliteShellBackup, 1k_sales, kSmallShop)
    ->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(30));
BENCHMARK_CAPTURE(BM_CreateBackup, 100k_sales, kShop)
    ->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_SqliteShellBackup, 100k_sales, kShop)
    ->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(10));
BENCHMARK_CAPTURE(BM_CreateBackup, 400k_sales, kLargeShop)
    ->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));
BENCHMARK_CAPTURE(BM_SqliteShellBackup, 400k_sales, kLargeShop)
    ->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

}  // namespace
