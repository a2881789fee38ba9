// The cost of the migration run at start on an up-to-date database of a
// busy shop (10,000 products, 100,000 sales with three lines and a payment
// each), against only opening the same file. The ratio of the two is what
// the run adds to every start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

// Both counts are pasted as text into the seed's SQL, where they end the row generators. The
// product count is also the divisor that keeps product ids in range, so the products and the sale
// lines must use the same constant.
const int kMigrateProducts = mq::bench::sized(10'000, 200);
const int kMigrateSales = mq::bench::sized(100'000, 2'000);

// Set-up has no benchmark state to report to, so a failure ends the process before anything is
// measured on a half-filled database.
void migrate_bench_must(const mq::Result<void>& r) {
  if (!r.ok()) {
    std::fprintf(stderr, "migrate bench set-up failed: %s\n", r.error().message.c_str());
    std::abort();
  }
}

// Built once per program: a migrated database filled in one transaction,
// then migrated again so that the run being measured finds nothing to do.
const fs::path& shop_database() {
  // The first call runs the lambda and later calls return the stored path, so both benchmarks open
  // the same file.
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("mq-migrate-bench-" + std::to_string(::getpid()));
    // abort runs no atexit handlers, so a failed set-up leaves its directory behind; one from an
    // earlier process with the same id is cleared here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    static const fs::path to_remove = dir;
    // atexit takes a plain function, so the lambda can't capture and reads a static instead. That
    // static is constructed before the handler is registered and therefore outlives it; path
    // finishes later and would already be destroyed when the handler runs.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(to_remove, ec);
    });
    const fs::path file = dir / "company.db";
    std::unique_ptr<mq::db::Database> db;
    if (mq::bench::small_run()) {
      // The small run starts from a copy of the run's migrated file.
      db = mq::bench::open_migrated_database(dir);
    } else {
      db = mq::bench::open_program_database(file, dir);
      migrate_bench_must(mq::db::migrate(*db));
    }
    {
      // The guard lives only in this block, so the lock is released before migrate gets the
      // database again.
      auto g = db->lock();
      auto& c = g.conn();
      migrate_bench_must(c.exec("BEGIN"));
      migrate_bench_must(c.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kMigrateProducts) +
          ") INSERT INTO products_local(remote_id, empresa_id, name, code, tax_id, tax_percent, cost, unit_price, "
          "local_id, updated_at) SELECT i, 1, 'Producto ' || i, 'P' || i, 4, 15, 1, 2, 'product-' || i, "
          "'2026-01-01T00:00:00Z' FROM n;"));
      migrate_bench_must(c.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kMigrateSales) +
          ") INSERT INTO sales(local_id, remote_id, remote_ref, empresa_id, user_id, warehouse_id, client_id, "
          "receipt_type, sub_total, tax_net, grand_total, paid_amount, payment_statut, sync_status, date, "
          "created_at, updated_at) SELECT 'sale-' || i, i, printf('%05d', i), 1, 1, 1, 1, '00', 10, 1.5, 11.5, "
          "11.5, 'paid', 'synced', '2026-01-01', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n;"));
      // Reads sales, so it must follow that insert. Each sale is crossed with j = 1 to 3 and the
      // remainder plus 1 stays within 1 and the product count: with 200 products, sale 66 gives
      // 199, 200 and 201, hence products 200, 1 and 2.
      migrate_bench_must(c.exec(
          "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
          "total_price, tax_net, tax_percent, product_name, product_code, created_at, updated_at) "
          "SELECT s.local_id || '-' || k.j, s.local_id, 1, (s.remote_id * 3 + k.j) % " +
          std::to_string(kMigrateProducts) +
          " + 1, 1, 10, 10, 10, 0.5, 15, 'Producto', 'P', s.created_at, s.created_at "
          "FROM sales s, (SELECT 1 AS j UNION ALL SELECT 2 UNION ALL SELECT 3) k;"));
      migrate_bench_must(c.exec(
          "INSERT INTO payment_sales(local_id, sale_local_id, remote_id, empresa_id, date, payment_method_id, "
          "montant, sync_status, created_at, updated_at) SELECT 'pay-' || remote_id, local_id, remote_id, 1, date, "
          "1, grand_total, 'synced', created_at, created_at FROM sales;"));
      migrate_bench_must(c.exec("COMMIT"));
    }
    migrate_bench_must(mq::db::migrate(*db));
    return file;
  }();
  return path;
}

// db is local to the loop body, so destroying the opened database is timed along with opening it.
void BM_OpenWithoutMigrating(benchmark::State& state) {
  const auto& file = shop_database();
  for (auto _ : state) {
    mq::bench::use_program_connections();
    auto db = mq::db::open_database(file, file.parent_path());
    if (!db.ok()) state.SkipWithError(db.error().message.c_str());
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenWithoutMigrating)->Unit(benchmark::kMillisecond);

// Repeats the other loop's steps and adds only migrate, so that the difference between the two
// times is the migration run.
void BM_OpenAndMigrate(benchmark::State& state) {
  const auto& file = shop_database();
  for (auto _ : state) {
    mq::bench::use_program_connections();
    auto db = mq::db::open_database(file, file.parent_path());
    if (!db.ok()) state.SkipWithError(db.error().message.c_str());
    auto r = mq::db::migrate(**db);
    if (!r.ok()) state.SkipWithError(r.error().message.c_str());
  }
}
BENCHMARK(BM_OpenAndMigrate)->Unit(benchmark::kMillisecond);

}  // namespace
