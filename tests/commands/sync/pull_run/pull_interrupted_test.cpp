// A pull run killed half-way (SIGKILL of a real process) and the next pull
// that finishes it: it asks from the cursors the killed run stored, and ends
// with every product, sale and client once (a client that may be this
// desktop's unsettled push held back) and the tables an uninterrupted pull
// leaves. And a whole pull with each of its steps failing in turn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands/sync/pull_run/operations.hpp"
#include "commands/sync/pull_sales_page/sales_cursor_texts.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "core/json/encode.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "support/child_program.hpp"
#include "support/cloud_company.hpp"
#include "support/fault_round.hpp"

namespace mq::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kInterruptedProducts = 10;
constexpr std::int64_t kProductsPerPage = 4;
constexpr const char* kSalesWindowEnd = "2026-06-01T11:00:00Z";
// Every pull of these tests, the killed child's too, runs at this instant.
constexpr const char* kInterruptedNow = "2026-06-01T12:30:00Z";

// The "/pull" answer: the reference data the product pages point at.
json::Json interrupted_reference_answer() {
  const auto one = [](json::Json item) { return json::Json{{"created", json::Json::array({std::move(item)})}}; };
  return {{"server_time", "2026-06-01T12:00:00+00:00"},
          {"changes",
           {{"categories", {{"created", json::Json::array({{{"id", 11}, {"name", "Bebidas"}},
                                                           {{"id", 12}, {"name", "Snacks"}}})}}},
            {"brands", one({{"id", 21}, {"name", "Andina"}})},
            {"units", one({{"id", 31}, {"name", "Unidad"}, {"short_name", "u"}})},
            {"taxes", one({{"id", 41}, {"name", "IVA 15%"}, {"rate", 15}})},
            {"warehouses", one({{"id", 1}, {"name", "Matriz"}, {"is_default", 1}, {"is_transactional", 1}})},
            {"payment_methods", one({{"id", 51}, {"name", "Efectivo"}, {"tipo_pago", "efectivo"}})},
            // Without a document: the first may be the client this desktop
            // pushed (kOwnClient), the second is another till's.
            {"clients", {{"created", json::Json::array({{{"id", 61}, {"name", "Mostrador"}, {"phone", "0990001111"}},
                                                        {{"id", 62}, {"name", "Otra caja"}, {"phone", "0990002222"}}})}}}}}};
}

json::Json interrupted_product(std::int64_t id) {
  return {{"id", id},
          {"name", "Producto " + std::to_string(id)},
          {"code", "P" + std::to_string(id)},
          {"category_id", id % 2 == 0 ? 11 : 12},
          {"brand_id", 21},
          {"unit_id", 31},
          {"tax_id", 41},
          {"Unit_price", 1.5 * static_cast<double>(id)},
          {"prices", json::Json::array()},
          {"warehouses", json::Json::array({{{"warehouse_id", 1}, {"qte", id + 2}}})}};
}

// The keyset page after `after_id`: pages of four, the last one short.
json::Json interrupted_product_page(std::int64_t after_id) {
  json::Json products = json::Json::array();
  const std::int64_t last = std::min(after_id + kProductsPerPage, kInterruptedProducts);
  for (std::int64_t id = after_id + 1; id <= last; ++id) products.push_back(interrupted_product(id));
  return {{"products", products},
          {"has_more", last < kInterruptedProducts},
          {"last_id", last},
          {"total", kInterruptedProducts}};
}

// A sale made on another device: two lines of the pulled products and one
// payment.
json::Json interrupted_sale(std::int64_t id, const char* updated_at) {
  const std::int64_t product = id % 10;
  return {{"remote_id", id},
          {"empresa_id", 9},
          {"updated_at", updated_at},
          {"date", "2026-06-01 09:00:00"},
          {"user_id", 41},
          {"warehouse_id", 1},
          {"client_id", 1},
          {"receipt_type", "00"},
          {"remote_ref", "T-" + std::to_string(id)},
          {"sub_total", 6.0},
          {"tax_net", 0.9},
          {"grand_total", 6.9},
          {"paid_amount", 5.0},
          {"payment_statut", "partial"},
          {"details",
           json::Json::array({{{"remote_id", id * 10 + 1}, {"product_id", product}, {"quantity", 2}, {"unit_price", 1.5},
                               {"total", 3.0}, {"total_price", 3.45}, {"tax_id", 41}, {"tax_percent", 15}},
                              {{"remote_id", id * 10 + 2}, {"product_id", product + 1}, {"quantity", 1},
                               {"unit_price", 3.0}, {"total", 3.0}, {"total_price", 3.45}, {"tax_id", 41},
                               {"tax_percent", 15}}})},
          {"payments", json::Json::array({{{"remote_id", id * 10 + 5}, {"montant", 5.0},
                                           {"date", "2026-06-01 09:05:00"}, {"payment_method_id", 51}}})}};
}

// The sales window the cloud opens for the first pull: two pages, the
// second one closing it.
const std::string kFirstSalesCursor = sales_window_cursor(9, "2026-06-01T09:30:00Z", 102, kSalesWindowEnd, true);

json::Json interrupted_sales_page(bool first) {
  json::Json sales = first ? json::Json::array({interrupted_sale(101, "2026-06-01T09:00:00Z"),
                                                interrupted_sale(102, "2026-06-01T09:30:00Z")})
                           : json::Json::array({interrupted_sale(103, "2026-06-01T10:00:00Z"),
                                                interrupted_sale(104, "2026-06-01T10:15:00Z")});
  return {{"success", true},
          {"cursor_version", 2},
          {"sales", sales},
          {"has_more", first},
          {"next_cursor", first ? kFirstSalesCursor : sales_final_checkpoint(9, kSalesWindowEnd)},
          {"server_time", "2026-06-01T12:00:00Z"}};
}

// The rows a pull writes, without the columns that hold when they were
// written; each table's lines sorted, since a row written again by a later
// pull moves in rowid order.
std::vector<std::string> pulled_rows(db::Database& db) {
  static const char* const kTables[] = {
      "categories",    "brands",    "units_local",          "taxes_local",      "warehouses",
      "payment_methods_local",      "products_local",       "product_prices_local",
      "product_warehouses_local",   "sales",                "sale_details",     "payment_sales",
      "sales_pull_deferred",        "clients_local",        "clients_pull_deferred"};
  auto guard = db.lock();
  std::vector<std::string> out;
  for (const std::string table : kTables) {
    std::string columns;
    for (const auto& name : rows(guard.conn(), "SELECT name FROM pragma_table_info('" + table +
                                                   "') WHERE name NOT IN ('updated_at', 'last_seen_at') ORDER BY cid")) {
      columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
    }
    auto lines = rows(guard.conn(), "SELECT " + columns + " FROM \"" + table + "\"");
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) out.push_back(table + ": " + line);
  }
  for (const auto& line :
       rows(guard.conn(), "SELECT key, value FROM app_meta WHERE key IN ('last_pull_cursor', 'initial_pull_done', "
                          "'desktop_sync_strategy', 'last_product_sync_id', 'initial_products_done', "
                          "'last_sales_pull_cursor', 'last_sales_pull_cursor_v2') ORDER BY key")) {
    out.push_back("app_meta: " + line);
  }
  return out;
}

class PullInterruptedTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
    pull_run::set_pull_page_pauses({0ms, 0ms});
    time::for_test_set_now(time::parse_rfc3339(kInterruptedNow));
    {
      auto guard = database().lock();
      exec(guard.conn(), "INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('cloud_base_url', '" +
                             cloud.base_url() + "', 'x')");
      m_file = guard.conn().file_name();
    }
    cloud.route("GET", "/pull", [](const RecordedRequest&) {
      return FakeReply::json(200, interrupted_reference_answer());
    });
    cloud.route("GET", "/pull/products", [this](const RecordedRequest& r) {
      const auto after = r.param("after_id");
      if (!after) return FakeReply::json(404, {{"message", "sin reparaciones"}});
      const std::int64_t after_id = std::stoll(*after);
      auto reply = FakeReply::json(200, interrupted_product_page(after_id));
      if (after_id != m_hold_after_id.load() || m_held_told.exchange(true)) return reply;
      m_held.set_value();
      return reply.held();
    });
    json::Json ids = json::Json::array();
    for (std::int64_t id = 1; id <= kInterruptedProducts; ++id) ids.push_back(id);
    cloud.route("GET", "/pull/product-ids", [ids](const RecordedRequest&) {
      return FakeReply::json(200, {{"reconcile", true},
                                   {"ids", ids},
                                   {"has_more", false},
                                   {"count", kInterruptedProducts},
                                   {"last_id", kInterruptedProducts}});
    });
    cloud.route("GET", "/pull/sales", [](const RecordedRequest& r) {
      const auto cursor = r.param("cursor");
      if (!cursor && !r.param("since")) return FakeReply::json(200, interrupted_sales_page(true));
      if (cursor == kFirstSalesCursor) return FakeReply::json(200, interrupted_sales_page(false));
      return FakeReply::json(404, {{"message", "cursor desconocido"}});
    });
  }
  void TearDown() override {
    child.reset();
    cloud.release();
    pull_run::set_pull_page_pauses({});
    time::for_test_set_now(std::nullopt);
    CloudCompanyFixture::TearDown();
  }

  // A client made here without a document whose push went out and is not
  // settled, of the name and phone of the cloud's client 61.
  void own_unsettled_client() {
    auto guard = database().lock();
    exec(guard.conn(),
         "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, phone, sync_status, updated_at) VALUES "
         "('own-client', NULL, 9, 'Mostrador', '0990001111', 'local', 'x');"
         "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, attempts, sent_at_least_once, created_at, updated_at) VALUES ('own-client-ev', 9, "
         "'d', 'own-client', 'client.created', 'x', 'h', '{}', 'pending', 1, 1, 'x', 'x')");
  }

  // The tables of one uninterrupted pull_changes, run on a copy of the
  // signed-in database.
  std::vector<std::string> uninterrupted_rows() {
    const std::string copy = m_file + ".uninterrupted";
    {
      auto guard = database().lock();
      exec(guard.conn(), "VACUUM INTO '" + copy + "'");
    }
    auto conn = db::open_connection(copy);
    EXPECT_TRUE(conn.ok());
    if (!conn.ok()) return {};
    db::Database other(std::move(conn).value(), std::filesystem::path(copy).parent_path());
    const auto pulled = pull_run::pull_changes(RequestCtx::local(), other, std::nullopt);
    EXPECT_TRUE(pulled.ok()) << pulled.error().message;
    if (pulled.ok()) {
      EXPECT_EQ(json::encode_text(pulled.value()),
                R"({"products":10,"products_total":10,"products_pending":0,"clients":1,"sales":4,"warnings":[]})");
    }
    EXPECT_EQ(rows(other.lock().conn(), "SELECT remote_id FROM clients_pull_deferred"), std::vector<std::string>{"61"})
        << "the client that may be this desktop's waits for its push";
    return pulled_rows(other);
  }

  // The child's pull on the live file.
  void start_child(const char* mode) {
    child = std::make_unique<ChildProgram>(
        std::vector<std::string>{MQ_PULL_CRASH_CHILD_BIN, m_file, mode, kInterruptedNow});
    ASSERT_TRUE(child->started());
  }
  void kill_child() {
    const int status = child->kill_and_wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

  std::string meta(const std::string& key) {
    auto guard = database().lock();
    return value(guard.conn(), "SELECT value FROM app_meta WHERE key = '" + key + "'");
  }
  std::vector<std::string> query(const std::string& sql) {
    auto guard = database().lock();
    return rows(guard.conn(), sql);
  }
  // The GETs of `path` the cloud got from the `from`th request on.
  std::vector<RecordedRequest> gets_since(std::size_t from, const char* path) {
    std::vector<RecordedRequest> out;
    const auto all = cloud.requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].method == "GET" && all[i].path == path) out.push_back(all[i]);
    }
    return out;
  }

  std::string m_file;
  std::unique_ptr<ChildProgram> child;
  std::atomic<std::int64_t> m_hold_after_id{-1};
  std::atomic<bool> m_held_told{false};
  std::promise<void> m_held;
};

TEST_F(PullInterruptedTest, APullKilledWhileTheCloudHoldsAProductPageIsFinishedByTheNext) {
  own_unsettled_client();
  const auto reference = uninterrupted_rows();
  ASSERT_EQ(std::count_if(reference.begin(), reference.end(),
                          [](const std::string& line) { return line.rfind("products_local: ", 0) == 0; }),
            kInterruptedProducts);

  m_hold_after_id = kProductsPerPage;
  auto held = m_held.get_future();
  start_child("run");
  // Only a guard against a hang: the child's start, its catalogue and its
  // first page come first.
  ASSERT_EQ(held.wait_for(120s), std::future_status::ready);
  kill_child();
  m_hold_after_id = -1;
  cloud.release();

  EXPECT_EQ(meta("last_product_sync_id"), "4") << "the first page landed with its cursor";
  EXPECT_EQ(query("SELECT remote_id FROM products_local ORDER BY 1"),
            (std::vector<std::string>{"1", "2", "3", "4"}));

  const std::size_t before = cloud.requests().size();
  const auto answer = call("pull_changes");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto pages = gets_since(before, "/pull/products");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().param("after_id"), "4") << "the next pull asks from the stored cursor";
  EXPECT_EQ(answer.json,
            R"({"products":6,"products_total":10,"products_pending":0,"clients":0,"sales":4,"warnings":[]})");
  EXPECT_EQ(pulled_rows(database()), reference);
}

TEST_F(PullInterruptedTest, APullKilledInsideASalesPageTransactionIsFinishedByTheNext) {
  own_unsettled_client();
  const auto reference = uninterrupted_rows();
  ASSERT_EQ(std::count_if(reference.begin(), reference.end(),
                          [](const std::string& line) { return line.rfind("sales: ", 0) == 0; }),
            4);

  start_child("sales");
  ASSERT_EQ(child->next_progress(), 'k') << "the child stops inside its second sales page";
  kill_child();

  EXPECT_EQ(meta("last_sales_pull_cursor_v2"), kFirstSalesCursor) << "the first page landed with its cursor";
  EXPECT_EQ(query("SELECT remote_id FROM sales WHERE empresa_id = 9 ORDER BY 1"),
            (std::vector<std::string>{"101", "102"}))
      << "the sale written inside the killed transaction is gone";

  const std::size_t before = cloud.requests().size();
  const auto answer = call("pull_changes");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto pages = gets_since(before, "/pull/sales");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages.front().param("cursor"), kFirstSalesCursor) << "the next pull asks from the stored cursor";
  EXPECT_EQ(answer.json,
            R"({"products":10,"products_total":10,"products_pending":0,"clients":0,"sales":2,"warnings":[]})");
  EXPECT_EQ(query("SELECT remote_id, COUNT(*) FROM sales WHERE empresa_id = 9 GROUP BY remote_id ORDER BY 1"),
            (std::vector<std::string>{"101|1", "102|1", "103|1", "104|1"}));
  EXPECT_EQ(query("SELECT COUNT(*) FROM sale_details"), std::vector<std::string>{"8"});
  EXPECT_EQ(query("SELECT COUNT(*) FROM payment_sales"), std::vector<std::string>{"4"});
  EXPECT_EQ(pulled_rows(database()), reference);
}

// The catalogue reconciliation's own rows and the evidence it credits.
std::vector<std::string> reconcile_rows(db::Database& db) {
  auto guard = db.lock();
  std::vector<std::string> out;
  for (const char* table : {"desktop_product_reconcile_runs", "desktop_product_reconcile_candidates",
                            "desktop_product_reconcile_ids", "desktop_product_reconcile_retries"}) {
    out.push_back(std::string(table) + ": " + value(guard.conn(), std::string("SELECT COUNT(*) FROM ") + table));
  }
  for (const auto& line : rows(guard.conn(), "SELECT key FROM app_meta WHERE key LIKE '%reconcil%' ORDER BY key")) {
    out.push_back("app_meta: " + line);
  }
  return out;
}

void copy_database(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
  EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
  EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK) << sqlite3_errmsg(to);
}

// Every statement of a whole pull fails in turn, reads too (all of them with
// MQ_FAULT_SWEEP=full; else the first, the last and the sweep's round). A
// refusal says in Spanish what the run was doing, never the engine's bare
// text; an answer is the clean one with the rows a clean pull leaves, or
// tells among its warnings what was left for the next pull.
TEST_F(PullInterruptedTest, AFailedStepOfAPullSaysWhatItWasDoingAndDropsNoWrite) {
  sqlite3* snapshot = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &snapshot), SQLITE_OK);
  {
    auto guard = database().lock();
    copy_database(guard.conn().raw(), snapshot);
  }
  const auto restore = [&] {
    auto guard = database().lock();
    guard.conn().clear_statement_cache();
    copy_database(snapshot, guard.conn().raw());
  };
  const auto run = [&](db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    auto answer = call("pull_changes");
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  };
  db::WriteFaults counted{.reads = true};
  const auto clean = run(counted);
  ASSERT_TRUE(clean.ok) << clean.json;
  const auto clean_rows = pulled_rows(database());
  const auto clean_reconcile = reconcile_rows(database());
  ASSERT_GT(counted.steps, 0);
  const std::string bare = std::string("\"") + db::kWriteFaultMessage;
  for (int n = 1; n <= counted.steps; ++n) {
    if (!full_fault_sweep() && n != 1 && n != counted.steps && n % kFaultRounds != fault_round()) continue;
    restore();
    db::WriteFaults faults{.fail_at = n, .reads = true};
    const auto answer = run(faults);
    SCOPED_TRACE("paso " + std::to_string(n) + " de " + std::to_string(counted.steps) + ": " + faults.failed_sql +
                 "\n  " + answer.json);
    if (!answer.ok) {
      EXPECT_FALSE(answer.json.starts_with(bare)) << "sin decir qué hacía";
    } else if (answer.json == clean.json) {
      EXPECT_EQ(pulled_rows(database()), clean_rows);
      EXPECT_EQ(reconcile_rows(database()), clean_reconcile);
    } else if (answer.json.find("\"warnings\":[\"Error leyendo ") != std::string::npos) {
      // A read while storing the run's result, after its rows: told, and
      // every row of the run kept.
      EXPECT_EQ(pulled_rows(database()), clean_rows);
    } else {
      // Told among the warnings: the reconciliation left for the next pull,
      // or the run's result that could not be stored after its rows.
      EXPECT_THAT(answer.json, ::testing::AnyOf(::testing::HasSubstr("La reconciliación del catálogo sigue pendiente"),
                                                ::testing::HasSubstr("Error guardando el resultado de la descarga")));
    }
  }
  sqlite3_close(snapshot);
}

}  // namespace
}  // namespace mq::testing
