// The connected orders pull run against the fake cloud: what it asks, how
// each answer status ends a stage, when it stops paging, and that the pages
// it applied stay applied when a later one fails. The page appliers here
// only move the cursors the way the real ones do and count the orders, so
// the run's own decisions are what is tested. Built and tested, not
// reached in this edition: `pull_restaurant_orders` answers the empty summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {
namespace {

using json::Json;

class OrdersRunTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    run_sql("DELETE FROM permissions; DELETE FROM station_profiles_local; "
            "UPDATE auth_session SET access_token='a.b'");
    meta("cloud_base_url", cloud.base_url());
    steps.apply_main_page = [this](db::Guard& g, const Json& page, const pull_orders::OrdersPullScope& scope,
                                   std::string_view) -> Result<pull_orders::OrdersPullResult> {
      calls.push_back("main");
      if (page.contains("fail")) return Error{page["fail"].get<std::string>()};
      if (page.contains("next_cursor")) {
        TRY(db::execute(g.conn(), "", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES (?1,?2,'x')",
                        "orders_cursor:" + scope.scope_key, "v2:" + page["next_cursor"].get<std::string>()));
      }
      return counted(page);
    };
    steps.apply_pending_page = [this](db::Guard& g, const Json& page, const pull_orders::OrdersPullScope& scope,
                                      std::string_view) -> Result<pull_orders::OrdersPullResult> {
      calls.push_back("pending");
      if (page.contains("next_cursor")) {
        TRY(db::execute(g.conn(), "", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES (?1,?2,'x')",
                        "orders_pending_cursor:" + scope.scope_key, "v2:" + page["next_cursor"].get<std::string>()));
      }
      return counted(page);
    };
    steps.require_access = [this](db::Conn&) -> Result<void> {
      if (!access) return Error{"Sin acceso a órdenes de restaurante."};
      return {};
    };
    steps.store_support = [this](db::Database&, const pull_orders::OrdersPullScope&, bool supported) -> Result<void> {
      calls.push_back(supported ? "support 1" : "support 0");
      return {};
    };
    steps.reset_cursors = [this](db::Database&, const pull_orders::OrdersPullScope&, bool pending) -> Result<void> {
      calls.push_back(pending ? "reset pending" : "reset main");
      return {};
    };
  }
  static pull_orders::OrdersPullResult counted(const Json& page) {
    pull_orders::OrdersPullResult r;
    r.orders = static_cast<std::int64_t>(page.value("orders", Json::array()).size());
    r.skipped_local_edits = page.value("skipped", 0);
    for (const auto& a : page.value("alerts", Json::array())) {
      pull_orders::NewOrderAlert alert;
      alert.remote_id = a.at("remote_id").get<std::int64_t>();
      r.new_orders.push_back(alert);
    }
    return r;
  }
  std::string key() {
    return std::string("[7,3,\"") + cloud.base_url() + "\",[],\"company\"]";
  }
  // The summary as the command writes it, or the error.
  std::string run() {
    const auto done = pull_orders::run_restaurant_orders_pull(database(), steps);
    if (!done.ok()) return done.error().message;
    return json::write_text(json::encode(*done));
  }
  void page(int status, const Json& body) {
    cloud.script("GET", "/pull/restaurant-orders", FakeReply::json(status, body).times(1));
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> queries() {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    for (const auto& r : cloud.requests("GET", "/pull/restaurant-orders")) out.push_back(r.query);
    return out;
  }
  static Json last_pending() { return Json{{"reconciliation", true}, {"cursor_version", 2}, {"has_more", false}}; }

  FakeCloud cloud;
  pull_orders::OrdersRunSteps steps;
  std::vector<std::string> calls;
  bool access = true;
};

using Query = std::vector<std::pair<std::string, std::string>>;

TEST_F(OrdersRunTest, TheRequestsCarryTheScopeAndTheStoredCursors) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> meta;  // key suffix "@" means "+ scope key"
    bool warehouses;
    Query main, pending;
  } cases[] = {
      {"first run: no cursor at all",
       {},
       false,
       {{"schema_version", "1"}, {"cursor_version", "2"}, {"per_page", "100"}, {"empresa_id", "7"}},
       {{"schema_version", "1"}, {"cursor_version", "2"}, {"pending_only", "1"}, {"empresa_id", "7"}}},
      {"a token cursor with its checkpoint, a pending cursor, two warehouses",
       {{"orders_cursor:@", "v2:tok"},
        {"orders_legacy_cursor:@", "2026-01-01T00:00:00Z"},
        {"orders_pending_cursor:@", "v2:pend"}},
       true,
       {{"schema_version", "1"},
        {"cursor_version", "2"},
        {"per_page", "100"},
        {"empresa_id", "7"},
        {"cursor", "tok"},
        {"since", "2026-01-01T00:00:00Z"},
        {"warehouse_ids", "3,7"}},
       {{"schema_version", "1"},
        {"cursor_version", "2"},
        {"pending_only", "1"},
        {"empresa_id", "7"},
        {"cursor", "pend"},
        {"warehouse_ids", "3,7"}}},
      {"an older timestamp cursor goes whole as since",
       {{"last_orders_pull_cursor", "2026-02-03T04:05:06Z"}, {"orders_pending_cursor:@", "plain"}},
       false,
       {{"schema_version", "1"},
        {"cursor_version", "2"},
        {"per_page", "100"},
        {"empresa_id", "7"},
        {"since", "2026-02-03T04:05:06Z"}},
       {{"schema_version", "1"}, {"cursor_version", "2"}, {"pending_only", "1"}, {"empresa_id", "7"},
        {"cursor", "plain"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM app_meta WHERE key LIKE 'orders%' OR key='last_orders_pull_cursor'; "
            "DELETE FROM station_profiles_local");
    if (c.warehouses) {
      run_sql("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id) VALUES (7,7,'a'),(7,3,'b')");
    }
    const std::string k = c.warehouses ? std::string("[7,3,\"") + cloud.base_url() + "\",[3,7],\"company\"]" : key();
    for (auto [name, value] : c.meta) {
      if (name.ends_with("@")) name = name.substr(0, name.size() - 1) + k;
      meta(name, value);
    }
    const std::size_t before = queries().size();
    page(200, Json{{"has_more", false}, {"orders", Json::array()}});
    page(200, last_pending());
    ASSERT_EQ(run(), R"({"orders":0,"skipped_local_edits":0,"warnings":[],"new_orders":[]})");
    const auto sent = queries();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before], c.main);
    EXPECT_EQ(sent[before + 1], c.pending);
    EXPECT_EQ(cloud.requests().back().header("authorization"), "Bearer a.b");
  }
}

TEST_F(OrdersRunTest, AnswerStatusesEndTheMainStage) {
  const struct {
    const char* label;
    bool cursor;
    int status;
    std::string answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"404: the cloud has no orders pull", false, 404,
       R"({"orders":0,"skipped_local_edits":0,"warnings":["ORDERS_PULL_NO_DISPONIBLE"],"new_orders":[]})",
       {"support 0"}},
      {"422 with a cursor: the cursors start over", true, 422,
       R"({"orders":0,"skipped_local_edits":0,"warnings":["ORDERS_CURSOR_RESET"],"new_orders":[]})",
       {"reset main"}},
      {"422 without a cursor is an error", false, 422, "Error HTTP 422 al bajar órdenes", {}},
      {"any other status", true, 500, "Error HTTP 500 al bajar órdenes", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    calls.clear();
    run_sql("DELETE FROM app_meta WHERE key LIKE 'orders_cursor:%'");
    if (c.cursor) meta("orders_cursor:" + key(), "v2:x");
    const std::size_t before = queries().size();
    page(c.status, Json{{"message", "no"}});
    EXPECT_EQ(run(), c.answer);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(queries().size(), before + 1) << "no pending stage";
  }
  cloud.script("GET", "/pull/restaurant-orders", FakeReply::text(200, "{no json").times(1));
  EXPECT_TRUE(run().starts_with("Respuesta inválida: ")) << run();
}

TEST_F(OrdersRunTest, PagesAreFollowedWhileTheCursorMovesAndStayAppliedWhenALaterOneFails) {
  page(200, Json{{"has_more", true}, {"next_cursor", "p2"}, {"orders", Json::array({1, 2})},
                 {"alerts", Json::array({Json{{"remote_id", 1}}})}});
  page(200, Json{{"has_more", true}, {"next_cursor", "p3"}, {"orders", Json::array({3})}, {"skipped", 2}});
  page(200, Json{{"has_more", false}, {"orders", Json::array({4})}, {"alerts", Json::array({Json{{"remote_id", 4}}})}});
  page(200, Json{{"reconciliation", true}, {"has_more", true}, {"next_cursor", "q2"}, {"orders", Json::array({9})},
                 {"alerts", Json::array({Json{{"remote_id", 9}}})}});
  page(200, last_pending());
  const Json summary = Json::parse(run());
  EXPECT_EQ(summary["orders"], 5);
  EXPECT_EQ(summary["skipped_local_edits"], 2);
  EXPECT_EQ(summary["warnings"], Json::array());
  std::vector<std::int64_t> announced;
  for (const auto& alert : summary["new_orders"]) announced.push_back(alert["remote_id"].get<std::int64_t>());
  EXPECT_EQ(announced, (std::vector<std::int64_t>{1, 4, 9})) << "the main stage's alerts, then the pending stage's";
  EXPECT_EQ(calls, (std::vector<std::string>{"main", "main", "main", "pending", "pending"}));
  const auto sent = queries();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(cloud.requests("GET", "/pull/restaurant-orders")[1].param("cursor"), "p2");
  EXPECT_EQ(cloud.requests("GET", "/pull/restaurant-orders")[4].param("cursor"), "q2");

  page(200, Json{{"has_more", true}, {"next_cursor", "p4"}, {"orders", Json::array({5})}});
  page(200, Json{{"has_more", true}, {"fail", "Orden de una bodega ajena."}});
  EXPECT_EQ(run(), "Orden de una bodega ajena.");
  EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='orders_cursor:" + key() + "'"),
            (std::vector<std::string>{"v2:p4"}))
      << "the first page of the failed run stays";
}

TEST_F(OrdersRunTest, TheRunStopsWhereGoingOnWouldNeverEnd) {
  page(200, Json{{"has_more", true}, {"next_cursor", "same"}});
  page(200, Json{{"has_more", true}, {"next_cursor", "same"}});
  EXPECT_EQ(run(), "La nube no avanzó la página de órdenes.");
  EXPECT_EQ(calls.size(), 2u) << "the page that did not move was applied all the same";

  steps.page_limit = 2;
  calls.clear();
  page(200, Json{{"has_more", true}, {"next_cursor", "a"}});
  page(200, Json{{"has_more", true}, {"next_cursor", "b"}});
  EXPECT_EQ(run(), "Demasiadas páginas de órdenes; se continuará en el próximo ciclo.");
  EXPECT_EQ(calls, (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='orders_cursor:" + key() + "'"),
            (std::vector<std::string>{"v2:b"}));
}

TEST_F(OrdersRunTest, ThePendingStageStopsQuietlyOrWithItsOwnWords) {
  const Json more{{"reconciliation", true}, {"has_more", true}, {"next_cursor", "n"}};
  const struct {
    const char* label;
    std::vector<std::pair<int, Json>> answers;
    bool pending_cursor;
    std::string answer;
    std::size_t pending_requests;
  } cases[] = {
      {"three pages and no more this run",
       {{200, more}, {200, more}, {200, more}},
       false,
       R"({"orders":0,"skipped_local_edits":0,"warnings":[],"new_orders":[]})",
       3},
      {"the cloud does not confirm the reconciliation",
       {{200, Json{{"has_more", false}}}},
       false,
       R"({"orders":0,"skipped_local_edits":0,"warnings":["ORDERS_PENDING_RECONCILIATION_UNSUPPORTED"],)"
       R"("new_orders":[]})",
       1},
      {"422 on a pending cursor", {{422, Json::object()}}, true,
       R"({"orders":0,"skipped_local_edits":0,"warnings":["ORDERS_CURSOR_RESET"],"new_orders":[]})", 1},
      {"422 without one", {{422, Json::object()}}, false, "Error HTTP 422 reconciliando pendientes", 1},
      {"pagination that is no boolean", {{200, Json{{"reconciliation", true}, {"has_more", "no"}}}}, false,
       "Paginación de pendientes inválida.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM app_meta WHERE key LIKE 'orders_pending_cursor:%'");
    if (c.pending_cursor) meta("orders_pending_cursor:" + key(), "v2:x");
    const std::size_t before = queries().size();
    page(200, Json{{"has_more", false}});
    for (const auto& [status, body] : c.answers) page(status, body);
    EXPECT_EQ(run(), c.answer);
    EXPECT_EQ(queries().size(), before + 1 + c.pending_requests);
  }

  access = false;
  const std::size_t before = queries().size();
  page(200, Json{{"has_more", false}});
  EXPECT_EQ(run(), "Sin acceso a órdenes de restaurante.");
  EXPECT_EQ(queries().size(), before + 1) << "refused before the pending request";
}

TEST_F(OrdersRunTest, WithoutACloudTokenNoRequestGoesOut) {
  run_sql("UPDATE auth_session SET access_token='sin-punto'");
  EXPECT_EQ(run(), "Sin sesión en la nube para bajar órdenes.");
  EXPECT_TRUE(queries().empty());
}

TEST_F(OrdersRunTest, TheProgramsAppliersMakeOrdersOfThePagesAndAnnounceOnlyAfterTheFirstPull) {
  run_sql("INSERT INTO permissions VALUES ('pos_restaurante',1)");
  steps = pull_orders::connected_orders_run_steps();
  const auto order = [](std::int64_t id) {
    return Json{{"remote_id", id}, {"warehouse_id", 0}, {"grand_total", 8.5},
                {"details", Json::array({Json{{"remote_id", id * 10}, {"product_id", 100}, {"quantity", 1}}})}};
  };
  const auto pending_end = Json{{"reconciliation", true}, {"cursor_version", 2}, {"has_more", false},
                                {"next_cursor", "p"}, {"orders", Json::array()}};
  page(200, Json{{"orders", Json::array({order(42)})}, {"has_more", true}, {"cursor_version", 2}, {"next_cursor", "c1"}});
  page(200, Json{{"orders", Json::array()}, {"has_more", false}, {"cursor_version", 2}, {"next_cursor", "c2"}});
  page(200, pending_end);
  EXPECT_EQ(run(), R"({"orders":1,"skipped_local_edits":0,"warnings":[],"new_orders":[]})")
      << "the first complete pull of a scope announces nothing";
  EXPECT_EQ(dump("SELECT local_id, statut FROM sales"), (std::vector<std::string>{"remote-order-42|Ordenado"}));
  const std::string own = std::string("[7,3,\"") + cloud.base_url() + "\",[],\"own\"]";
  EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='orders_cursor:" + own + "'"),
            (std::vector<std::string>{"v2:c2"}))
      << "an orders right without a seller's makes the scope the user's own";

  page(200, Json{{"orders", Json::array({order(43)})}, {"has_more", false}, {"cursor_version", 2}, {"next_cursor", "c3"}});
  page(200, pending_end);
  const std::string second = run();
  EXPECT_NE(second.find(R"("orders":1)"), std::string::npos) << second;
  EXPECT_NE(second.find(R"("remote_id":43)"), std::string::npos) << second;
  EXPECT_EQ(cloud.requests("GET", "/pull/restaurant-orders").at(3).param("cursor"), "c2");
}

TEST_F(OrdersRunTest, ATransportFailureNamesTheStage) {
  meta("cloud_base_url", FakeCloud::refused_base_url());
  EXPECT_TRUE(run().starts_with("Error al bajar órdenes: ")) << run();
}

}  // namespace
}  // namespace mq::testing
