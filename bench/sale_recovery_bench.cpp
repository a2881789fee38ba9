// The start-up requeue of dismissed sale events on 100,000 sales and 300,000
// outbox events, none dismissed, against a bare count of the dismissed rows:
// the start-up must not grow with the data.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "bench_database.hpp"
#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "core/log/log_setup.hpp"

namespace {

// Also sets the number of events, which is three times this.
const int kRequeueBenchSales = mq::bench::sized(100'000, 1'000);

std::string requeue_bench_seed() {
  // Event i belongs to sale 1 + i % {0}, and its type and status follow i % 3. With 100,000 sales,
  // sale-2 gets events 1, 100001 and 200001, whose remainders are 1, 2 and 0: one pending, one
  // failed, one synced. This works because the number of sales is not a multiple of 3; if it were,
  // a sale's three events would all be alike. The doubled braces come out of fmt as {}.
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "INSERT INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-bench', 'x') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
      "updated_at) SELECT 'sale-' || i, CASE WHEN i % 3 = 0 THEN NULL ELSE i END, 1, 7, 1, 1, 'd', 'c', 'u' FROM n;"
      // Three events a sale: synced, pending, and failed with the known text
      // but not dismissed.
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3 * {0}) "
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, error_message, created_at, updated_at) "
      "SELECT 'ev-' || i, 1, 'dev-bench', 'sale-' || (1 + i % {0}), "
      "CASE i % 3 WHEN 0 THEN 'sale.created' WHEN 1 THEN 'payment.created' ELSE 'sale.cancelled' END, 'o', 'h', "
      "'{{}}', CASE i % 3 WHEN 0 THEN 'synced' WHEN 1 THEN 'pending' ELSE 'failed' END, i % 4, "
      "CASE i % 3 WHEN 2 THEN 'Unknown column ''is_default''' END, 'c', 'u' FROM n;"
      "COMMIT;",
      kRequeueBenchSales);
}

mq::bench::BenchDatabase& requeue_bench_database() {
  // Shared by both benchmarks and seeded once. That is possible because neither is meant to change
  // a row: with nothing dismissed, there is nothing to requeue.
  static mq::bench::BenchDatabase database("sale-recovery", requeue_bench_seed());
  return database;
}

void BM_StartupSaleRequeue300kEvents(benchmark::State& state) {
  auto& file = requeue_bench_database();
  // One information line a run: kept off the benchmark's table.
  mq::log::set_console(mq::log::Console::StandardError);
  for (auto _ : state) {
    auto guard = file.database->lock();
    auto recovered = mq::sale_recovery::recover_dismissed_sale_events(guard);
    // Zero is the only accepted result. Any other number would mean that the seed held dismissed
    // events and that later passes ran on changed data.
    mq::bench::must(recovered.ok() && recovered.value() == 0, "requeue",
                    recovered.ok() ? "" : recovered.error().message);
    benchmark::DoNotOptimize(recovered);
  }
}
BENCHMARK(BM_StartupSaleRequeue300kEvents)->Unit(benchmark::kMicrosecond);

void BM_StartupSaleRequeue300kEventsBaseline(benchmark::State& state) {
  auto& file = requeue_bench_database();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(file.file().c_str(), &raw) == SQLITE_OK, "open");
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(raw, "SELECT count(*) FROM sync_events WHERE status = 'dismissed'", -1, &count, nullptr);
  for (auto _ : state) {
    // A count without GROUP BY yields exactly one row even when nothing matches, so SQLITE_ROW is
    // required although the count is 0.
    mq::bench::must(sqlite3_step(count) == SQLITE_ROW, "count");
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    // Starts the statement over; otherwise the next step would report the end of the rows and the
    // check above would abort.
    sqlite3_reset(count);
  }
  // The statement must be finalized before sqlite3_close, which fails while one is open.
  sqlite3_finalize(count);
  sqlite3_close(raw);
}
BENCHMARK(BM_StartupSaleRequeue300kEventsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
