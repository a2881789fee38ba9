// One push pass as the user waits for it: the command sync_pending_events
// whole (its run lock and gate, the recovery, the due rows selected, 20
// prepared and reserved, their request built and sent to an in-process
// cloud that applies them all, every answer applied to its local record,
// the brands and categories created here moved with their products to the
// cloud's ids, the push's diagnostic stored), with 1,000 and with 100,000
// events pending behind a catalogue of as many products, against the same
// work in plain SQLite on a copy of the file with indexes of its own: the
// oldest 100 due rows read, the first 20 reserved in one transaction, the
// same request, and in one transaction each record's cloud id, its mapping,
// the products of each brand and category moved, the 20 rows marked
// applied; then the diagnostic. A pass must not cost more for the events it
// does not send nor for the catalogue's size. Between two passes everything
// they wrote is put back, untimed, so every pass finds the same queue. The
// drain pair sends the whole queue of 100,000, pass after pass.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_database.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"

namespace {

using mq::bench::must;

// The cloud's id of event "ev-<i>": 1,000,000 + i, the same at every pass.
constexpr std::int64_t kPushBenchIds = 1'000'000;
std::int64_t push_bench_remote_id(const std::string& event_id) {
  return kPushBenchIds + std::stoll(event_id.substr(3));
}

// The cloud's push: every event applied, with its entity's id.
class PushCloud {
 public:
  PushCloud() {
    m_server.Post("/push", [](const httplib::Request& request, httplib::Response& response) {
      const auto body = nlohmann::json::parse(request.body);
      nlohmann::json results = nlohmann::json::array();
      for (const auto& event : body.at("events")) {
        const std::string id = event.at("event_id").get<std::string>();
        const std::string type = event.at("type").get<std::string>();
        const std::string entity = type.substr(0, type.find('.'));
        nlohmann::json remote = {{"type", entity}};
        remote[entity + "_id"] = push_bench_remote_id(id);
        results.push_back({{"event_id", id}, {"status", "applied"}, {"operation_version", 2}, {"remote", remote}});
      }
      response.set_content(nlohmann::json{{"results", results}}.dump(), "application/json");
      // The small run makes one pass: the program's client, asked to close,
      // spares the stop its wait for the kept-alive connection.
      if (mq::bench::small_run()) response.set_header("Connection", "close");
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

// `pending` events due behind as many applied ones, each kind with its
// local record: cash movements, payments, and brands and categories created
// here under provisional ids (-i for event i); product i of a catalogue of
// `pending` products holds the brand or category of event i. The cloud's
// address and a token.
std::string push_pass_seed(int pending, const std::string& base_url) {
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 'eyJhbGciOi.cGF5bG9hZA.c2lnLTQy', 'x', 'Ana', 'a@b');"
      "INSERT OR IGNORE INTO companies (remote_id, updated_at) VALUES (1, 'x');"
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-bench', 'x'), "
      "('cloud_base_url', '{1}', 'x');"
      "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
      "VALUES ('box-1', 1, 7, 1, 'x', 'x');"
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
      "VALUES ('sale-1', 1, 7, 1, 1, '2026-04-01', 'x', 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0}) "
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, created_at, updated_at) "
      "SELECT 'ev-' || i, 1, 'dev-bench', 'ent-' || i, "
      "CASE (i + 1) / 2 % 4 WHEN 0 THEN 'movement.created' WHEN 1 THEN 'payment.created' "
      "WHEN 2 THEN 'category.created' ELSE 'brand.created' END, '2026-04-01T00:00:00Z', 'h-' || i, "
      "json_object('name', 'Elemento ' || i, 'notes', hex(zeroblob(200)), 'amount', i % 97, "
      "CASE (i + 1) / 2 % 4 WHEN 2 THEN 'local_category_id' ELSE 'local_brand_id' END, -i), "
      "CASE WHEN i % 2 = 0 THEN 'applied' ELSE 'pending' END, 0, "
      "printf('2026-04-01T%02d:%02d:%02dZ', (i / 3600) % 24, (i / 60) % 60, i % 60), 'u' FROM n;"
      "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, movement_type, amount, created_at) "
      "SELECT local_entity_id, 'box-1', 1, 'ingreso', 1, 'x' FROM sync_events WHERE type = 'movement.created';"
      "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, created_at, "
      "updated_at) SELECT local_entity_id, 'sale-1', 1, '2026-04-01', 1, 1, 'x', 'x' FROM sync_events "
      "WHERE type = 'payment.created';"
      "INSERT INTO categories (remote_id, empresa_id, name, updated_at) "
      "SELECT -CAST(substr(event_id, 4) AS INTEGER), 1, 'Categoría', 'x' FROM sync_events WHERE type = 'category.created';"
      "INSERT INTO brands (remote_id, empresa_id, name, updated_at) "
      "SELECT -CAST(substr(event_id, 4) AS INTEGER), 1, 'Marca', 'x' FROM sync_events WHERE type = 'brand.created';"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO products_local (remote_id, empresa_id, name, category_id, brand_id, updated_at) "
      "SELECT i, 1, 'Producto ' || i, CASE (i + 1) / 2 % 4 WHEN 2 THEN -i ELSE 5 END, "
      "CASE (i + 1) / 2 % 4 WHEN 3 THEN -i ELSE 6 END, 'x' FROM n;"
      "COMMIT;",
      pending, base_url);
}

// What a pass wrote, put back as it was.
constexpr const char* kPutBack =
    "UPDATE sync_events SET status = 'pending', next_retry_at = NULL, attempts = 0, remote_id = NULL, "
    "error_message = NULL, updated_at = 'u' WHERE updated_at <> 'u';"
    "UPDATE categories SET remote_id = 1000000 - remote_id WHERE remote_id > 1000000;"
    "UPDATE brands SET remote_id = 1000000 - remote_id WHERE remote_id > 1000000;"
    "UPDATE products_local SET category_id = 1000000 - category_id WHERE category_id > 1000000;"
    "UPDATE products_local SET brand_id = 1000000 - brand_id WHERE brand_id > 1000000;"
    "DELETE FROM remote_mappings WHERE 1;"
    "UPDATE payment_sales SET remote_id = NULL, sync_status = 'local' WHERE remote_id IS NOT NULL;"
    "UPDATE box_cash_movements SET remote_id = NULL, sync_status = 'local' WHERE remote_id IS NOT NULL;";

void time_push_passes(benchmark::State& state, mq::bench::BenchDatabase& file) {
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto sent = mq::outbox_push::sync_pending_events(ctx, *file.database);
    must(sent.ok() && sent->size() == 20, "push", sent.ok() ? sent->dump() : sent.error().message);
    state.PauseTiming();
    for (const auto& outcome : *sent) must(outcome.value("status", std::string()) == "applied", "applied", outcome.dump());
    {
      auto guard = file.database->lock();
      must(guard.conn().exec(kPutBack).ok(), "put back");
    }
    state.ResumeTiming();
  }
}

void BM_PushPass(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-pass-{}", pending).c_str(), push_pass_seed(pending, cloud.base_url()));
  time_push_passes(state, file);
}

// The pass in a program that started on the file while it held no queue
// (its start-up and a first pass, refused without a session, done), after
// another program wrote the queue and the catalogue into it: paired with
// the plain pass on a file seeded alike.
void BM_PushPassGrownUnderIt(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-grown-{}", pending).c_str(), "");
  (void)mq::outbox_push::sync_pending_events(mq::RequestCtx::local(), *file.database);
  mq::bench::write_elsewhere(file.file(), push_pass_seed(pending, cloud.base_url()));
  time_push_passes(state, file);
}
BENCHMARK_CAPTURE(BM_PushPassGrownUnderIt, 100k_pending, mq::bench::sized(100'000, 500))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushPass, 1k_pending, mq::bench::sized(1'000, 50))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushPass, 100k_pending, mq::bench::sized(100'000, 500))->Unit(benchmark::kMillisecond);

// A statement of the plain pass run once with its values bound in order.
void run_plain_push_step(sqlite3_stmt* st, const std::vector<std::variant<std::int64_t, std::string>>& values,
               bool* had_row = nullptr) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
      sqlite3_bind_int64(st, static_cast<int>(i) + 1, *number);
    } else {
      const auto& text = std::get<std::string>(values[i]);
      sqlite3_bind_text(st, static_cast<int>(i) + 1, text.c_str(), -1, SQLITE_TRANSIENT);
    }
  }
  int rc = sqlite3_step(st);
  if (had_row != nullptr) *had_row = rc == SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(st);
  must(rc == SQLITE_DONE, "plain pass", sqlite3_sql(st));
  sqlite3_reset(st);
}

// The same work as a pass in plain SQLite, on a copy of the file with
// indexes of its own.
class PlainPush {
 public:
  PlainPush(mq::bench::BenchDatabase& file, const PushCloud& cloud) : client("127.0.0.1", cloud.port()) {
    // Plain SQLite finds the products of a brand or category and the holder
    // of a payment's cloud id through indexes of its own.
    const auto copy = file.copy("plain",
                                "CREATE INDEX bench_products_brand ON products_local(brand_id);"
                                "CREATE INDEX bench_products_category ON products_local(category_id);"
                                "CREATE INDEX bench_payments_remote ON payment_sales(remote_id);");
    must(sqlite3_open(copy.c_str(), &raw) == SQLITE_OK, "open");
    sqlite3_busy_timeout(raw, 5000);
    const auto prepared = [this](const char* sql) {
      sqlite3_stmt* st = nullptr;
      must(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK, "prepare", sqlite3_errmsg(raw));
      return st;
    };
    oldest = prepared(
        "SELECT event_id, type, payload_hash, payload_json, occurred_at, local_entity_id FROM sync_events "
        "WHERE empresa_id = 1 AND status IN ('pending','failed') AND (next_retry_at IS NULL OR next_retry_at <= ?1) "
        "ORDER BY created_at, rowid LIMIT 100");
    reserve = prepared(
        "UPDATE sync_events SET next_retry_at = ?2, updated_at = ?3 WHERE event_id = ?1 AND "
        "status IN ('pending','failed')");
    applied = prepared(
        "UPDATE sync_events SET status = 'applied', remote_id = ?4, next_retry_at = NULL, updated_at = ?2 "
        "WHERE event_id = ?1 AND next_retry_at = ?3");
    movement = prepared(
        "UPDATE box_cash_movements SET remote_id = ?1, sync_status = 'synced' WHERE local_id = ?2");
    payment_holder = prepared("SELECT 1 FROM payment_sales WHERE remote_id = ?1 AND local_id <> ?2");
    payment = prepared("UPDATE payment_sales SET remote_id = ?1, sync_status = 'synced' WHERE local_id = ?2");
    category = prepared("UPDATE categories SET remote_id = ?1 WHERE remote_id = ?2");
    category_products = prepared("UPDATE products_local SET category_id = ?1 WHERE category_id = ?2");
    brand = prepared("UPDATE brands SET remote_id = ?1 WHERE remote_id = ?2");
    brand_products = prepared("UPDATE products_local SET brand_id = ?1 WHERE brand_id = ?2");
    mapping = prepared(
        "INSERT OR REPLACE INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) "
        "VALUES (?1, ?2, ?3, 1, ?4)");
    diagnostic = prepared(
        "INSERT INTO app_meta (key, value, updated_at) VALUES ('channel_last_push_error:1', '', ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  }
  ~PlainPush() {
    for (sqlite3_stmt* st : {oldest, reserve, applied, movement, payment_holder, payment, category, category_products,
                             brand, brand_products, mapping, diagnostic}) {
      sqlite3_finalize(st);
    }
    sqlite3_close(raw);
  }
  PlainPush(const PlainPush&) = delete;
  PlainPush& operator=(const PlainPush&) = delete;

  // One pass: the events it sent.
  std::size_t pass() {
    nlohmann::json events = nlohmann::json::array();
    std::map<std::string, Sent> sent;
    sqlite3_bind_text(oldest, 1, now.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(oldest) == SQLITE_ROW) {
      if (sent.size() == 20) continue;
      const auto text = [&](int col) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(oldest, col))); };
      auto payload = nlohmann::json::parse(text(3));
      const std::string type = text(1);
      const char* provisional_key = type == "category.created" ? "local_category_id" : "local_brand_id";
      sent[text(0)] = {type, text(5), payload.value(provisional_key, std::int64_t{0})};
      events.push_back({{"event_id", text(0)},
                        {"type", type},
                        {"payload_hash", text(2)},
                        {"payload", std::move(payload)},
                        {"occurred_at", text(4)}});
    }
    sqlite3_reset(oldest);
    if (sent.empty()) return 0;
    must(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    for (const auto& [id, event] : sent) run_plain_push_step(reserve, {id, until, now});
    must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    const nlohmann::json body = {{"schema_version", 1}, {"device_id", "dev-bench"}, {"events", events}};
    const auto answer = client.Post("/push", body.dump(), "application/json");
    must(answer && answer->status == 200, "send");
    const auto results = nlohmann::json::parse(answer->body).at("results");
    must(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    for (const auto& result : results) {
      const std::string id = result.at("event_id").get<std::string>();
      const Sent& event = sent.at(id);
      const std::int64_t remote = push_bench_remote_id(id);
      if (event.type == "movement.created" || event.type == "payment.created") {
        const bool is_payment = event.type == "payment.created";
        if (is_payment) {
          bool held = false;
          run_plain_push_step(payment_holder, {remote, event.entity}, &held);
          must(!held, "payment id held");
        }
        run_plain_push_step(is_payment ? payment : movement, {remote, event.entity});
        run_plain_push_step(mapping, {event.entity, remote, std::string(is_payment ? "payment" : "movement"), now});
      } else {
        const bool is_category = event.type == "category.created";
        run_plain_push_step(is_category ? category : brand, {remote, event.provisional});
        run_plain_push_step(is_category ? category_products : brand_products, {remote, event.provisional});
        run_plain_push_step(mapping, {std::to_string(event.provisional), remote,
                            std::string(is_category ? "category" : "brand"), now});
      }
      run_plain_push_step(applied, {id, now, until, remote});
    }
    must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    run_plain_push_step(diagnostic, {now});
    return sent.size();
  }
  void put_back() { must(sqlite3_exec(raw, kPutBack, nullptr, nullptr, nullptr) == SQLITE_OK, "put back"); }

 private:
  struct Sent {
    std::string type;
    std::string entity;
    std::int64_t provisional = 0;
  };
  sqlite3* raw = nullptr;
  sqlite3_stmt* oldest = nullptr;
  sqlite3_stmt* reserve = nullptr;
  sqlite3_stmt* applied = nullptr;
  sqlite3_stmt* movement = nullptr;
  sqlite3_stmt* payment_holder = nullptr;
  sqlite3_stmt* payment = nullptr;
  sqlite3_stmt* category = nullptr;
  sqlite3_stmt* category_products = nullptr;
  sqlite3_stmt* brand = nullptr;
  sqlite3_stmt* brand_products = nullptr;
  sqlite3_stmt* mapping = nullptr;
  sqlite3_stmt* diagnostic = nullptr;
  httplib::Client client;
  const std::string now = "2026-05-01T12:00:00+00:00";
  const std::string until = "2026-05-01T12:05:00+00:00";
};

void BM_PushPassBaseline(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-pass-base-{}", pending).c_str(),
                                push_pass_seed(pending, cloud.base_url()));
  PlainPush plain(file, cloud);
  for (auto _ : state) {
    must(plain.pass() == 20, "baseline batch");
    state.PauseTiming();
    plain.put_back();
    state.ResumeTiming();
  }
}
// The queue of 100,000 drained pass after pass, in a program whose file
// grew under it as above; its pair drains a file seeded alike with the
// plain passes. Each drains its first 1,000 passes (20,000 events): the
// queue behind them is as large as at the first pass, so a pass that paid
// for the rows already sent, or for those still waiting, shows as it would
// over the whole drain, in seconds instead of minutes. One drain each: a
// drain leaves its events sent.
constexpr int kDrainPasses = 1'000;

// The events a drain of `pending` sends in its passes.
int drained_of(int pending) { return std::min(pending, kDrainPasses * 20); }

void BM_PushDrainGrownUnderIt(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-drain-{}", pending).c_str(), "");
  (void)mq::outbox_push::sync_pending_events(mq::RequestCtx::local(), *file.database);
  mq::bench::write_elsewhere(file.file(), push_pass_seed(pending, cloud.base_url()));
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    int sent_in_all = 0;
    for (int pass = 0; pass < kDrainPasses; ++pass) {
      auto sent = mq::outbox_push::sync_pending_events(ctx, *file.database);
      must(sent.ok(), "push", sent.ok() ? "" : sent.error().message);
      if (sent->empty()) break;
      sent_in_all += static_cast<int>(sent->size());
    }
    must(sent_in_all == drained_of(pending), "drained", std::to_string(sent_in_all));
  }
}
BENCHMARK_CAPTURE(BM_PushDrainGrownUnderIt, 100k_pending, mq::bench::sized(100'000, 500))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_PushDrainBaseline(benchmark::State& state, int pending) {
  PushCloud cloud;
  mq::bench::BenchDatabase file(fmt::format("push-drain-base-{}", pending).c_str(),
                                push_pass_seed(pending, cloud.base_url()));
  PlainPush plain(file, cloud);
  for (auto _ : state) {
    std::size_t sent_in_all = 0;
    for (int pass = 0; pass < kDrainPasses; ++pass) {
      const std::size_t sent = plain.pass();
      if (sent == 0) break;
      sent_in_all += sent;
    }
    must(sent_in_all == static_cast<std::size_t>(drained_of(pending)), "drained", std::to_string(sent_in_all));
  }
}
BENCHMARK_CAPTURE(BM_PushDrainBaseline, 100k_pending, mq::bench::sized(100'000, 500))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_PushPassBaseline, 1k_pending, mq::bench::sized(1'000, 50))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushPassBaseline, 100k_pending, mq::bench::sized(100'000, 500))
    ->Unit(benchmark::kMillisecond);

}  // namespace
