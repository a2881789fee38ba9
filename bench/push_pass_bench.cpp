// One push pass (the due rows selected, 20 reserved, sent to an in-process
// cloud that applies them all, the answers confirmed) with 1,000 and with
// 100,000 events pending, against the same pass in plain SQLite: the oldest
// 100 due rows read, the first 20 reserved in one transaction, the same
// request, the 20 rows marked applied in one transaction. A pass must not
// cost more for the events it does not send. Between two passes the sent
// rows are put back, untimed, so every pass finds the same queue.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "bench_database.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"

namespace {

using mq::bench::must;

// The cloud's push: every event applied.
class PushCloud {
 public:
  PushCloud() {
    m_server.Post("/push", [](const httplib::Request& request, httplib::Response& response) {
      const auto body = nlohmann::json::parse(request.body);
      nlohmann::json results = nlohmann::json::array();
      for (const auto& event : body.at("events")) {
        results.push_back({{"event_id", event.at("event_id")}, {"status", "applied"}, {"operation_version", 2}});
      }
      response.set_content(nlohmann::json{{"results", results}}.dump(), "application/json");
    });
    // A kept-alive connection would hold the end of the benchmark for the
    // server's whole wait.
    m_server.set_keep_alive_timeout(1);
    // On the kept-alive connection the program's client holds, the answer's
    // last segment would otherwise wait for the client's delayed
    // acknowledgement (40 ms), a cost of this stand-in, not of the pass.
    m_server.set_tcp_nodelay(true);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~PushCloud() {
    m_server.stop();
    m_thread.join();
  }
  PushCloud(const PushCloud&) = delete;
  PushCloud& operator=(const PushCloud&) = delete;
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  int port() const { return m_port; }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

// `pending` events of several kinds due, most with a payload of some size,
// behind as many applied ones; the cloud's address and a token.
std::string push_pass_seed(int pending, const std::string& base_url) {
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 'eyJhbGciOi.cGF5bG9hZA.c2lnLTQy', 'x', 'Ana', 'a@b');"
      "INSERT OR IGNORE INTO companies (remote_id, updated_at) VALUES (1, 'x');"
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-bench', 'x'), "
      "('cloud_base_url', '{1}', 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0}) "
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, created_at, updated_at) "
      "SELECT 'ev-' || i, 1, 'dev-bench', 'ent-' || i, "
      "CASE i % 4 WHEN 0 THEN 'movement.created' WHEN 1 THEN 'payment.created' WHEN 2 THEN 'category.created' "
      "ELSE 'brand.created' END, '2026-04-01T00:00:00Z', 'h-' || i, "
      "json_object('name', 'Elemento ' || i, 'notes', hex(zeroblob(200)), 'amount', i % 97), "
      "CASE WHEN i % 2 = 0 THEN 'applied' ELSE 'pending' END, 0, "
      "printf('2026-04-01T%02d:%02d:%02dZ', (i / 3600) % 24, (i / 60) % 60, i % 60), 'u' FROM n;"
      "COMMIT;"
      "ANALYZE;",
      pending, base_url);
}

// The rows a pass touched, due again as they were.
constexpr const char* kPutBack =
    "UPDATE sync_events SET status = 'pending', next_retry_at = NULL, attempts = 0, updated_at = 'u' "
    "WHERE updated_at <> 'u'";

void BM_PushPass(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-pass-{}", pending).c_str(), push_pass_seed(pending, cloud.base_url()));
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto sent = mq::outbox_push::push_outbox_batch(ctx, *file.database);
    must(sent.ok() && sent->size() == 20, "push", sent.ok() ? std::to_string(sent->size()) : sent.error().message);
    state.PauseTiming();
    {
      auto guard = file.database->lock();
      must(guard.conn().exec(kPutBack).ok(), "put back");
    }
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_PushPass, 1k_pending, mq::bench::sized(1'000, 50))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushPass, 100k_pending, mq::bench::sized(100'000, 500))->Unit(benchmark::kMillisecond);

void BM_PushPassBaseline(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-pass-base-{}", pending).c_str(),
                                push_pass_seed(pending, cloud.base_url()));
  sqlite3* raw = nullptr;
  must(sqlite3_open(file.file().c_str(), &raw) == SQLITE_OK, "open");
  sqlite3_busy_timeout(raw, 5000);
  const auto prepared = [raw](const char* sql) {
    sqlite3_stmt* st = nullptr;
    must(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK, "prepare", sqlite3_errmsg(raw));
    return st;
  };
  sqlite3_stmt* oldest = prepared(
      "SELECT event_id, type, payload_hash, payload_json, occurred_at FROM sync_events WHERE empresa_id = 1 AND "
      "status IN ('pending','failed') AND (next_retry_at IS NULL OR next_retry_at <= ?1) "
      "ORDER BY created_at, rowid LIMIT 100");
  sqlite3_stmt* reserve = prepared(
      "UPDATE sync_events SET next_retry_at = ?2, updated_at = ?3 WHERE event_id = ?1 AND "
      "status IN ('pending','failed')");
  sqlite3_stmt* applied = prepared(
      "UPDATE sync_events SET status = 'applied', next_retry_at = NULL, updated_at = ?2 "
      "WHERE event_id = ?1 AND next_retry_at = ?3");
  httplib::Client client("127.0.0.1", cloud.port());
  const char* now = "2026-05-01T12:00:00+00:00";
  const char* until = "2026-05-01T12:05:00+00:00";
  for (auto _ : state) {
    nlohmann::json events = nlohmann::json::array();
    std::vector<std::string> ids;
    sqlite3_bind_text(oldest, 1, now, -1, SQLITE_STATIC);
    while (sqlite3_step(oldest) == SQLITE_ROW) {
      if (ids.size() == 20) continue;
      const auto text = [&](int col) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(oldest, col))); };
      ids.push_back(text(0));
      events.push_back({{"event_id", text(0)},
                        {"type", text(1)},
                        {"payload_hash", text(2)},
                        {"payload", nlohmann::json::parse(text(3))},
                        {"occurred_at", text(4)}});
    }
    sqlite3_reset(oldest);
    must(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    for (const auto& id : ids) {
      sqlite3_bind_text(reserve, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(reserve, 2, until, -1, SQLITE_STATIC);
      sqlite3_bind_text(reserve, 3, now, -1, SQLITE_STATIC);
      must(sqlite3_step(reserve) == SQLITE_DONE, "reserve");
      sqlite3_reset(reserve);
    }
    must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    const nlohmann::json body = {{"schema_version", 1}, {"device_id", "dev-bench"}, {"events", events}};
    const auto answer = client.Post("/push", body.dump(), "application/json");
    must(answer && answer->status == 200, "send");
    const auto results = nlohmann::json::parse(answer->body).at("results");
    must(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    for (const auto& result : results) {
      const std::string id = result.at("event_id").get<std::string>();
      sqlite3_bind_text(applied, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(applied, 2, now, -1, SQLITE_STATIC);
      sqlite3_bind_text(applied, 3, until, -1, SQLITE_STATIC);
      must(sqlite3_step(applied) == SQLITE_DONE, "applied");
      sqlite3_reset(applied);
    }
    must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    must(ids.size() == 20, "baseline batch");
    state.PauseTiming();
    must(sqlite3_exec(raw, kPutBack, nullptr, nullptr, nullptr) == SQLITE_OK, "put back");
    state.ResumeTiming();
  }
  sqlite3_finalize(oldest);
  sqlite3_finalize(reserve);
  sqlite3_finalize(applied);
  sqlite3_close(raw);
}
BENCHMARK_CAPTURE(BM_PushPassBaseline, 1k_pending, mq::bench::sized(1'000, 50))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushPassBaseline, 100k_pending, mq::bench::sized(100'000, 500))
    ->Unit(benchmark::kMillisecond);

}  // namespace
