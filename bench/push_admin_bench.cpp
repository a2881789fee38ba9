// The sync screen over an outbox of 100,000 events of two companies (most
// applied, some pending, failed or given up): get_sync_summary and
// get_failed_sync_events against the same statements in plain SQLite on the
// same file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "bench_database.hpp"
#include "commands/sync/push_admin/operations.hpp"
#include "core/db/database.hpp"

namespace {

const int kOutboxBenchEvents = mq::bench::sized(100'000, 5'000);

mq::bench::BenchDatabase& outbox_admin_file() {
  // The remainder of i by 100 sets the status: 0 to 89 applied, 90 to 94 pending, 95 to 97 failed,
  // 98 and 99 given up. Attempts start at 93 and error texts at 95, so 93 and 94 are pending
  // events already tried. Every tenth event goes to company 2, leaving 90,000 to company 1. The
  // doubled braces in the payload are fmt's escape and reach SQLite as an empty JSON object.
  static mq::bench::BenchDatabase file(
      "push-admin",
      fmt::format(
          "BEGIN;"
          "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
          "VALUES (1, 7, 1, 't.t', '2025-01-01T00:00:00+00:00', 'Ana', 'a@b');"
          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-1', 'x');"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
          "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) "
          "SELECT 'ev-' || i, 1 + (i % 10 = 0), 'dev-1', 'x-' || i, CASE i % 3 WHEN 0 THEN 'client.created' "
          "WHEN 1 THEN 'expense.created' ELSE 'category.created' END, 'o', 'h', '{{}}', "
          "CASE WHEN i % 100 < 90 THEN 'applied' WHEN i % 100 < 95 THEN 'pending' WHEN i % 100 < 98 THEN 'failed' "
          "ELSE 'failed_permanent' END, CASE WHEN i % 100 >= 93 THEN 1 + i % 6 ELSE 0 END, "
          "CASE WHEN i % 100 >= 95 THEN 'HTTP 503' END, printf('2025-02-%02dT10:00:00+00:00', 1 + i % 28), "
          "printf('2025-03-%02dT%02d:%02d:00+00:00', 1 + i % 28, i % 24, i % 60) FROM n;"
          "COMMIT;",
          kOutboxBenchEvents));
  return file;
}

void BM_SyncSummary100k(benchmark::State& state) {
  auto& file = outbox_admin_file();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto summary = mq::push_admin::get_sync_summary(ctx, *file.database);
    mq::bench::must(summary.ok(), "summary");
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_SyncSummary100k)->Unit(benchmark::kMillisecond);

void BM_FailedSyncEvents100k(benchmark::State& state) {
  auto& file = outbox_admin_file();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto events = mq::push_admin::get_failed_sync_events(ctx, *file.database);
    // In each hundred, company 1 has seven events that failed or were tried, 93 to 99; 91 and 92
    // are open but untouched. That makes 7,000, or 350 out of 5,000 events, so the list is cut at
    // 200 in both sizes.
    mq::bench::must(events.ok() && events->size() == 200, "failed events");
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_FailedSyncEvents100k)->Unit(benchmark::kMillisecond);

// Each statement stepped to its end on a bare connection to the same file.
void run_outbox_statements(benchmark::State& state, const std::vector<std::string>& sqls) {
  // The shared file must exist before the open below: sqlite3_open would otherwise create an empty
  // database, and the statements would fail to prepare for lack of the table.
  auto& file = outbox_admin_file();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(file.file().c_str(), &raw) == SQLITE_OK, "open");
  std::vector<sqlite3_stmt*> statements;
  // Preparing happens once, outside the timed loop, so the baseline's time is that of stepping and
  // resetting only.
  for (const auto& sql : sqls) {
    sqlite3_stmt* st = nullptr;
    mq::bench::must(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK, "prepare", sql);
    statements.push_back(st);
  }
  for (auto _ : state) {
    // Reading column 0 merely uses each row. Where it holds a text id such as ev-95, SQLite
    // converts it to 0, which does not matter here.
    for (sqlite3_stmt* st : statements) {
      while (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
      sqlite3_reset(st);
    }
  }
  // Statements are finalized first because sqlite3_close refuses, with SQLITE_BUSY, to close a
  // connection that still has some.
  for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  sqlite3_close(raw);
}

// Open is defined by exclusion, so a status not listed here counts as open. In this seed that
// leaves pending, failed and failed_permanent.
constexpr const char* kBenchOpen = "status NOT IN ('applied','synced','done','dismissed','skipped')";

void BM_SyncSummary100kBaseline(benchmark::State& state) {
  // The second count adds pending events with five or more attempts to the failed ones. Event 94
  // has 1 + 94 % 6 = 5 and is counted; event 93 has 4 and is not. The third uses a fixed day that
  // the seed gives to events whose number is a multiple of 28, such as event 28, applied and of
  // company 1.
  run_outbox_statements(
      state, {fmt::format("SELECT COUNT(*) FROM sync_events WHERE empresa_id = 1 AND {}", kBenchOpen),
              fmt::format("SELECT COUNT(*) FROM sync_events WHERE empresa_id = 1 AND {} AND (status IN "
                          "('failed','failed_permanent') OR attempts >= 5)",
                          kBenchOpen),
              "SELECT COUNT(*) FROM sync_events WHERE empresa_id = 1 AND status = 'applied' AND DATE(updated_at) "
              "= '2025-03-01'",
              "SELECT MAX(updated_at) FROM sync_events WHERE empresa_id = 1 AND status = 'applied'"});
}
BENCHMARK(BM_SyncSummary100kBaseline)->Unit(benchmark::kMillisecond);

void BM_FailedSyncEvents100kBaseline(benchmark::State& state) {
  // The seeded times repeat every 840 events, so many rows tie on updated_at, and which of them
  // fall at the cut of 200 is left to SQLite. Compare the number of rows with the command's, not
  // their exact identity.
  run_outbox_statements(
      state, {fmt::format("SELECT event_id, type, attempts, status, COALESCE(error_message, ''), created_at, "
                          "updated_at FROM sync_events WHERE empresa_id = 1 AND {} AND (status IN "
                          "('failed','failed_permanent') OR attempts > 0 OR (error_message IS NOT NULL AND "
                          "TRIM(error_message) != '')) ORDER BY updated_at DESC LIMIT 200",
                          kBenchOpen)});
}
BENCHMARK(BM_FailedSyncEvents100kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
