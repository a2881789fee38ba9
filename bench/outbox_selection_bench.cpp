// The push's selection on 100,000 queued events of mixed types, as a pass
// makes it (no pair of the ratio table: the whole pass is push_pass_bench's):
// the recovery of expired reservations and the candidates with the update
// hold, each alone and the two together; the due count only a pass without
// a cloud token makes, to word its refusal; and a plain query of the oldest
// 100 due rows on the same file beside them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "bench_database.hpp"
#include "sync_outbox/outbox_selection.hpp"

namespace {

constexpr const char* kSelectionBenchNow = "2026-05-01T12:00:00+00:00";

// A third of the rows applied, the rest open; every tenth is a revision of
// a client or a document whose creation is still open, so the hold has work.
const int kSelectionBenchEvents = mq::bench::sized(100'000, 5'000);

std::string selection_bench_seed() {
  return fmt::format(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, created_at, updated_at, next_retry_at) "
      "SELECT 'ev-' || i, 1, 'dev-bench', 'ent-' || (i % ({0} / 5)), "
      "CASE i % 10 WHEN 0 THEN 'client.updated' WHEN 1 THEN 'client.created' WHEN 2 THEN 'sale.created' "
      "WHEN 3 THEN 'sale.sri_updated' WHEN 4 THEN 'payment.created' WHEN 5 THEN 'box.opened' "
      "WHEN 6 THEN 'expense.created' WHEN 7 THEN 'unit.updated' WHEN 8 THEN 'movement.created' "
      "ELSE 'sale_return.created' END, 'o', 'h-' || i, '{{}}', "
      "CASE i % 3 WHEN 0 THEN 'applied' WHEN 1 THEN 'pending' ELSE 'failed' END, i % 4, "
      "printf('2026-04-%02dT%02d:%02d:%02d+00:00', 1 + i % 28, i % 24, i % 60, i % 59), 'u', "
      "CASE WHEN i % 7 = 0 THEN '2026-06-01T00:00:00+00:00' END FROM n;"
      "COMMIT;",
      kSelectionBenchEvents);
}

mq::bench::BenchDatabase& selection_bench_database() {
  static mq::bench::BenchDatabase database("outbox-selection", selection_bench_seed());
  return database;
}

void BM_PushSelection100kEvents(benchmark::State& state) {
  auto& file = selection_bench_database();
  for (auto _ : state) {
    auto guard = file.database->lock();
    auto recovered = mq::sync_outbox::recover_outbox(guard.conn(), 1, "dev-bench", kSelectionBenchNow);
    mq::bench::must(recovered.ok(), "recover", recovered.ok() ? "" : recovered.error().message);
    auto rows = mq::sync_outbox::select_outbox_candidates(guard.conn(), 1, "dev-bench", kSelectionBenchNow);
    mq::bench::must(rows.ok() && rows->size() == 100, "select", rows.ok() ? "" : rows.error().message);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PushSelection100kEvents)->Unit(benchmark::kMicrosecond);

void BM_PushRecovery100kEvents(benchmark::State& state) {
  auto& file = selection_bench_database();
  for (auto _ : state) {
    auto guard = file.database->lock();
    auto recovered = mq::sync_outbox::recover_outbox(guard.conn(), 1, "dev-bench", kSelectionBenchNow);
    mq::bench::must(recovered.ok(), "recover", recovered.ok() ? "" : recovered.error().message);
  }
}
BENCHMARK(BM_PushRecovery100kEvents)->Unit(benchmark::kMicrosecond);

// The refusal's count: it reads every open row.
void BM_PushRefusalCount100kEvents(benchmark::State& state) {
  auto& file = selection_bench_database();
  for (auto _ : state) {
    auto guard = file.database->lock();
    auto due = mq::sync_outbox::recover_and_count_outbox(guard.conn(), 1, "dev-bench", kSelectionBenchNow);
    mq::bench::must(due.ok() && *due > 0, "count", due.ok() ? "" : due.error().message);
    benchmark::DoNotOptimize(due);
  }
}
BENCHMARK(BM_PushRefusalCount100kEvents)->Unit(benchmark::kMicrosecond);

void BM_PushCandidates100kEvents(benchmark::State& state) {
  auto& file = selection_bench_database();
  for (auto _ : state) {
    auto guard = file.database->lock();
    auto rows = mq::sync_outbox::select_outbox_candidates(guard.conn(), 1, "dev-bench", kSelectionBenchNow);
    mq::bench::must(rows.ok() && rows->size() == 100, "select", rows.ok() ? "" : rows.error().message);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PushCandidates100kEvents)->Unit(benchmark::kMicrosecond);

void BM_PushSelection100kEventsBaseline(benchmark::State& state) {
  auto& file = selection_bench_database();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(file.file().c_str(), &raw) == SQLITE_OK, "open");
  sqlite3_stmt* oldest = nullptr;
  mq::bench::must(sqlite3_prepare_v2(raw,
                                     "SELECT event_id, empresa_id, device_id, local_entity_id, type, payload_hash, "
                                     "payload_json FROM sync_events WHERE empresa_id = 1 AND status IN "
                                     "('pending','failed') AND (next_retry_at IS NULL OR next_retry_at <= ?1) "
                                     "ORDER BY created_at, rowid LIMIT 100",
                                     -1, &oldest, nullptr) == SQLITE_OK,
                  "prepare");
  for (auto _ : state) {
    sqlite3_bind_text(oldest, 1, kSelectionBenchNow, -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(oldest) == SQLITE_ROW) ++rows;
    mq::bench::must(rows == 100, "baseline");
    sqlite3_reset(oldest);
  }
  sqlite3_finalize(oldest);
  sqlite3_close(raw);
}
BENCHMARK(BM_PushSelection100kEventsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
