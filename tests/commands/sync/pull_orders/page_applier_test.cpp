// One page of pulled restaurant orders applied by direct call: the checks
// that refuse a page before anything is written, the baseline that keeps the
// first complete pull quiet, local state winning over the page, closures
// waiting for unsent edits, the cursors of both stages, and scopes kept
// apart. Built and tested, not reached in this edition: the page's
// `pull_restaurant_orders` answers the empty summary (orders_pull_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_orders/orders_pull_fixture.hpp"
#include "commands/sync/pull_orders/page_applier.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {
namespace {

using json::Json;
using pull_orders::OrdersStage;

// Builds cloud pages as JSON, applies them through the pull's page functions and compares the
// encoded summary, the refusal sentence and the tables left behind. The pages of a test build on
// one another through the database: cursors, baseline, inbox rows, deferred orders and closures
// written by one decide what the next does, so their order matters. The last test scripts a fake
// cloud instead and lets a whole run fetch its pages, main stage first and reconciliation after.
// This fixed time stands for the moment a page is applied, so a stored completion time can be
// compared exactly.
constexpr const char* kOrdersPageTime = "2025-03-02T08:00:00Z";

class OrdersPageTest : public OrdersPullFixture {
 protected:
  // The page applied under the scope loaded just before, as the run does.
  Result<pull_orders::OrdersPullResult> apply(const Json& page, OrdersStage stage = OrdersStage::Main) {
    // scope() takes the database lock itself, so the scope is loaded before the guard below is
    // held.
    const auto held = scope();
    auto g = database().lock();
    // Reconciliation pages enter by a function of their own, which also demands the cloud's
    // confirmation and refuses closures.
    if (stage == OrdersStage::Reconciliation) {
      return pull_orders::apply_pending_orders_page(g.conn(), page, held, kOrdersPageTime);
    }
    return pull_orders::apply_orders_page(g.conn(), page, held, kOrdersPageTime, stage);
  }
  // The answer of a page that must apply, in its JSON form.
  std::string applied(const Json& page, OrdersStage stage = OrdersStage::Main) {
    auto result = apply(page, stage);
    EXPECT_TRUE(result.ok()) << result.error().message;
    return result.ok() ? json::encode_text(*result) : "";
  }
  // The counterpart of applied(): a page that applies against expectation fails here and returns
  // "<applied>", which no expected sentence equals.
  std::string refusal(const Json& page, OrdersStage stage = OrdersStage::Main) {
    auto result = apply(page, stage);
    EXPECT_FALSE(result.ok());
    return result.ok() ? "<applied>" : result.error().message;
  }

  // The detail's identity derives from the order's, 22 giving 2200, so no two orders share one. No
  // statut is sent; such an order is stored as "Ordenado". The default updated_at matters wherever
  // two versions of an order compete.
  static Json order(std::int64_t remote_id, double total = 10, const char* updated_at = "2025-03-01T09:00:00Z") {
    return Json{{"remote_id", remote_id},
                {"empresa_id", kCompany},
                {"warehouse_id", 3},
                {"grand_total", total},
                {"updated_at", updated_at},
                {"details", Json::array({Json{{"remote_id", remote_id * 100}, {"product_id", 5}, {"quantity", 1}}})}};
  }
  // Paid ahead and completed as a sale, yet still in preparation: the kind of order the kitchen
  // list carries. With the flow changed to postpaid it is refused.
  static Json kitchen_order(std::int64_t remote_id, double total = 6) {
    Json k = order(remote_id, total);
    k["restaurant_payment_flow"] = "prepaid";
    k["statut"] = "completed";
    k["kitchen_status"] = "preparing";
    return k;
  }
  // A main-stage page with opaque cursors.
  static Json page(std::vector<Json> orders, bool has_more, const char* next_cursor) {
    // cursor_version 2 makes next_cursor opaque: it is stored with a prefix, "p1" becoming
    // "v2:p1". A page without that version moves by its server_time, which must be a date.
    Json list = Json::array();
    for (Json& o : orders) list.push_back(std::move(o));
    return Json{{"orders", list}, {"has_more", has_more}, {"cursor_version", 2}, {"next_cursor", next_cursor}};
  }

  // The local_id differs from the "remote-order-" form a pulled order gets, so a page can find
  // this sale only by its remote_id. The statut is pasted into the SQL as it stands.
  void add_local_order(std::int64_t remote_id, const char* statut, bool deleted = false) {
    exec(fmt::format("INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, "
                     "statut, created_at, updated_at, deleted_at) VALUES ('local-{0}', {0}, {1}, {2}, 3, 1, 'x', '{3}', "
                     "'x', 'x', {4})",
                     remote_id, kCompany, kUser, statut, deleted ? "'x'" : "NULL"));
  }
  // local_entity_id is the same filler for each event, so an edit can be tied to its order only
  // through the payload, by remote_id or by sale_local_id.
  void add_event(const char* id, const char* type, const char* status, const std::string& payload) {
    exec(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, created_at, updated_at) VALUES ('{}', {}, 'd', 'e', '{}', "
                     "'x', 'h', '{}', '{}', 'x', 'x')",
                     id, kCompany, type, payload, status));
  }
  // remote_id|local_id|warehouse|total|baseline per inbox row, by scope.
  std::string inbox() {
    // Over no rows group_concat yields SQL null, which is read as "NULL": that is how an empty
    // inbox appears in the expectations.
    return text_of("SELECT group_concat(remote_id || '|' || local_id || '|' || warehouse_id || '|' || total || '|' || "
                   "baseline, ' ') FROM (SELECT * FROM restaurant_order_inbox ORDER BY scope, remote_id)");
  }
  // The tables a page may write to. Comparing this dump before and after a refusal shows that no
  // part of the page was kept.
  std::string page_tables() {
    return dump({"sales", "sale_details", "restaurant_order_inbox", "restaurant_kitchen_snapshots",
                 "restaurant_order_closures", "restaurant_order_deferred", "app_meta"});
  }
  // The first complete pull of the scope, which sets its baseline.
  void complete_first_pull() { applied(page({}, false, "first")); }
};

TEST_F(OrdersPageTest, APageIsRefusedWholeWhenAnyPartOfItIsInvalid) {
  const std::string key = scope().scope_key;
  // The stored cursor equals what next_cursor "same" would become, "v2:same"; the case of the
  // cursor that did not move depends on it.
  exec("INSERT INTO app_meta VALUES ('orders_cursor:" + key + "', 'v2:same', 'x')");
  // The page is taken by value, so each case alters a copy and the good page stays as it is.
  const auto with = [](Json p, const char* member, Json value) {
    p[member] = std::move(value);
    return p;
  };
  // A page that would apply. Most faulty orders below travel behind the same valid order 1, so
  // applying orders one by one before checking them all would leave order 1 in the dump.
  const Json good = page({order(1)}, true, "next");
  Json no_identity = order(2);
  no_identity["remote_id"] = "2";
  Json other_company = order(2);
  other_company["empresa_id"] = 2;
  Json no_details = order(2);
  no_details.erase("details");
  Json bad_detail = order(2);
  bad_detail["details"][0]["remote_id"] = 0;
  Json postpaid = kitchen_order(8);
  postpaid["restaurant_payment_flow"] = "postpaid";
  Json kitchen_without_warehouse = kitchen_order(8);
  kitchen_without_warehouse.erase("warehouse_id");

  struct Case {
    const char* label;
    Json page;
    OrdersStage stage;
    const char* sentence;
  };
  // Each row breaks one rule and expects that rule's own sentence. An unmoved cursor is refused on
  // a page that says more follow, since the pull would ask for the same page again. The pending
  // stage adds rules: it needs reconciliation to be true, takes opaque cursors only, and accepts
  // no closures.
  const Case cases[] = {
      {"no order list", Json{{"has_more", false}}, OrdersStage::Main, "Respuesta de órdenes sin lista válida."},
      {"closures not a list", with(good, "closed", Json::object()), OrdersStage::Main,
       "Respuesta de cierres inválida."},
      {"has_more not a boolean", with(good, "has_more", 1), OrdersStage::Main, "Paginación de órdenes inválida."},
      {"blank cursor", page({}, false, "  "), OrdersStage::Main, "Respuesta de órdenes sin cursor válido."},
      {"timestamp cursor that is no date",
       Json{{"orders", Json::array()}, {"has_more", false}, {"server_time", "ayer"}}, OrdersStage::Main,
       "Cursor de órdenes no es una fecha válida."},
      {"cursor that did not move", page({}, true, "same"), OrdersStage::Main,
       "La página de órdenes no avanzó su cursor."},
      {"not confirmed", with(good, "success", false), OrdersStage::Main,
       "La nube no confirmó la respuesta de órdenes."},
      {"order id as text", page({order(1), no_identity}, true, "next"), OrdersStage::Main,
       "Orden sin identidad o empresa válida."},
      {"order of another company", page({order(1), other_company}, true, "next"), OrdersStage::Main,
       "Orden sin identidad o empresa válida."},
      {"order without details", page({order(1), no_details}, true, "next"), OrdersStage::Main,
       "Orden sin detalle válido."},
      {"detail without identity", page({order(1), bad_detail}, true, "next"), OrdersStage::Main,
       "Detalle de orden sin identidad válida."},
      {"postpaid kitchen order", with(good, "kitchen_orders", Json::array({postpaid})), OrdersStage::Main,
       "Pedido de cocina fuera de su ámbito o estado."},
      {"kitchen order without warehouse", with(good, "kitchen_orders", Json::array({kitchen_without_warehouse})),
       OrdersStage::Main, "Pedido de cocina sin bodega."},
      {"closure of another company", with(good, "closed", Json::array({Json{{"remote_id", 1}, {"empresa_id", 2}}})),
       OrdersStage::Main, "Cierre de otra empresa."},
      {"last page with an unreadable checkpoint", with(page({order(1)}, false, "end"), "legacy_checkpoint", "x"),
       OrdersStage::Main, "Checkpoint legacy inválido."},
      {"pending page with timestamp cursors",
       with(with(page({order(1)}, false, "p"), "reconciliation", true), "cursor_version", 1),
       OrdersStage::Reconciliation, "La nube no confirmó la reconciliación de pendientes."},
      {"pending page without confirmation", page({order(1)}, false, "p"), OrdersStage::Reconciliation,
       "La nube no confirmó la reconciliación de pendientes."},
      {"pending page with closures",
       with(with(page({order(1)}, false, "p"), "reconciliation", true), "closed", Json::array({Json{{"remote_id", 1}}})),
       OrdersStage::Reconciliation, "Reconciliación con cierres históricos inesperados."},
  };
  const std::string before = page_tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal(c.page, c.stage), c.sentence);
    // Compared after each case, not once at the end, so that a leftover is reported under the
    // label of the page that caused it.
    EXPECT_EQ(page_tables(), before);
  }

  // Inside the transaction too: a scope that changed while the page was out,
  // and an order of a warehouse the scope does not pull.
  const auto held = scope();
  // The cursor moves after the scope was loaded. The page function is called directly here because
  // apply() would load a fresh scope and so never be stale.
  exec("UPDATE app_meta SET value = 'v2:moved' WHERE key = 'orders_cursor:" + key + "'");
  const std::string moved = page_tables();
  {
    auto g = database().lock();
    const auto stale = pull_orders::apply_orders_page(g.conn(), good, held, kOrdersPageTime, OrdersStage::Main);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().message, "Cambió el cursor o las bodegas durante el pull de órdenes; reintente.");
  }
  EXPECT_EQ(page_tables(), moved);
  // Warehouse 4 of company 1 becomes the selected one, while the order is of warehouse 3.
  // refusal() loads the scope anew, so the page passes the stale check and fails on the warehouse.
  exec("INSERT INTO app_meta VALUES ('orders_selected_warehouse', '1:4', 'x')");
  const std::string selected = page_tables();
  EXPECT_EQ(refusal(page({order(1)}, true, "next")), "Orden de una bodega ajena.");
  EXPECT_EQ(page_tables(), selected);
}

TEST_F(OrdersPageTest, NothingIsAnnouncedBeforeTheBaselineNorForDesktopClosedOrNotOpenOrders) {
  const std::string key = scope().scope_key;
  // More pages follow, so the baseline is not set yet: the order is applied and counted but not
  // announced. The cursor still moves, because a first pull may take several pages.
  EXPECT_EQ(applied(page({order(1)}, true, "p1")),
            R"({"orders":1,"skipped_local_edits":0,"warnings":[],"new_orders":[]})");
  EXPECT_EQ(meta("orders_baseline:" + key), "NULL");
  EXPECT_EQ(meta("orders_cursor:" + key), "v2:p1");
  EXPECT_EQ(meta("last_orders_pull_cursor"), "v2:p1");
  EXPECT_EQ(meta("orders_pull_scope"), key);
  EXPECT_EQ(meta("cloud_supports_order_sync"), "1");

  // The last page sets the baseline, yet its own orders still belong to it: order 2 and kitchen
  // order 7 enter the inbox with baseline 1. The kitchen order is not counted in "orders", which
  // stays at 1.
  Json last = page({order(2)}, false, "p2");
  // On a last page with opaque cursors, the checkpoint is what gets stored as the legacy cursor.
  last["legacy_checkpoint"] = "2025-03-01T10:00:00Z";
  last["kitchen_orders"] = Json::array({kitchen_order(7)});
  EXPECT_EQ(applied(last), R"({"orders":1,"skipped_local_edits":0,"warnings":[],"new_orders":[]})");
  EXPECT_EQ(meta("orders_baseline:" + key), "1");
  EXPECT_EQ(meta("orders_legacy_cursor:" + key), "2025-03-01T10:00:00Z");
  EXPECT_EQ(inbox(), "1|remote-order-1|3|10.0|1 2|remote-order-2|3|10.0|1 7|kitchen-order-7|3|6.0|1");

  Json desktop = order(4);
  desktop["origin"] = "desktop";
  Json completed = order(5);
  completed["statut"] = "completed";
  Json desktop_kitchen = kitchen_order(9);
  desktop_kitchen["origin"] = "desktop";
  // Five orders, one new to announce: 1 is already known, 4 came from the desktop, 5 is completed
  // and 6 is closed by this same page. Order 3 is left.
  Json third = page({order(1, 11), order(3, 12.5), desktop, completed, order(6)}, true, "p3");
  third["closed"] = Json::array({Json{{"remote_id", 6}, {"statut", "completed"}}});
  third["kitchen_orders"] = Json::array({kitchen_order(7, 6.5), kitchen_order(8), desktop_kitchen});
  // "orders" counts the five of the main list. The announcements are order 3 and kitchen order 8;
  // kitchen order 7 is known already and 9 came from the desktop.
  EXPECT_EQ(applied(third),
            fmt::format(R"({{"orders":5,"skipped_local_edits":0,"warnings":[],"new_orders":[)"
                        R"({{"remote_id":3,"local_id":"remote-order-3","warehouse_id":3,"total":12.5,)"
                        R"("needs_delivery":true,"scope":{0}}},)"
                        R"({{"remote_id":8,"local_id":"kitchen-order-8","warehouse_id":3,"total":6.0,)"
                        R"("needs_delivery":true,"scope":{0}}}]}})",
                        Json(key).dump()));
  // The known order 1 keeps its inbox total of 10.0 though the page says 11, while kitchen order 7
  // moves from 6.0 to 6.5. Order 6 has a row without having been announced, and the desktop's
  // kitchen order 9 is entered as baseline, so it will not ask for delivery.
  EXPECT_EQ(inbox(),
            "1|remote-order-1|3|10.0|1 2|remote-order-2|3|10.0|1 3|remote-order-3|3|12.5|0 "
            "6|remote-order-6|3|10.0|0 7|kitchen-order-7|3|6.5|1 8|kitchen-order-8|3|6.0|0 "
            "9|kitchen-order-9|3|6.0|1")
      << "no row for the desktop's order or the completed one; a known kitchen order's total refreshed";
  // The order and its closure came in one page: the order has to be written before the closure can
  // act on it, and the closure is then marked as applied.
  EXPECT_EQ(text_of("SELECT statut FROM sales WHERE remote_id = 6"), "completed");
  EXPECT_EQ(int_of("SELECT applied FROM restaurant_order_closures WHERE remote_id = 6"), 1);
  EXPECT_EQ(count("sales", "remote_id IN (4, 5)"), 2) << "both applied all the same";
}

// Four local states hold back a pulled order: deleted, closed, an edit waiting to be sent and an
// edit being sent. Only the last two are temporary, so only those orders are deferred for a later
// page to retry.
TEST_F(OrdersPageTest, LocalStateWinsAndKeptBackOrdersAreRetriedWithTheirNewestVersion) {
  // With the baseline set, an empty new_orders below means that the orders were held back, not
  // that the first pull was silent.
  complete_first_pull();
  add_local_order(20, "Ordenado", true);
  add_local_order(21, "completed");
  add_local_order(22, "Ordenado");
  add_event("e22", "order.updated", "pending", R"({"remote_id":22,"notes":"x"})");
  add_local_order(23, "pendiente");
  // This event names its order by sale_local_id instead of remote_id; both ways must be
  // recognised, or the move to another table would be overwritten.
  add_event("e23", "order.table_moved", "in_flight", R"({"sale_local_id":"local-23","table_id":4})");
  add_local_order(24, "Ordenado");
  add_event("e24", "order.updated", "failed", R"({"remote_id":24})");
  const std::string untouched = dump({"sales"});

  // Order 22 arrives with total 50 and a time of 10:00, one hour later than the default; that
  // version is the one deferred.
  EXPECT_EQ(applied(page({order(20), order(21), order(22, 50, "2025-03-01T10:00:00Z"), order(23)}, true, "a")),
            R"({"orders":0,"skipped_local_edits":4,"warnings":[],"new_orders":[]})");
  EXPECT_EQ(dump({"sales"}), untouched);
  EXPECT_EQ(text_of("SELECT group_concat(remote_id) FROM restaurant_order_deferred"), "22,23")
      << "deleted and closed orders are not kept";
  EXPECT_EQ(inbox(), "NULL");

  // The edit reached the cloud: the deferred version is newer than the one
  // the page brings, so it is the one applied. Equal times let the page win.
  exec("UPDATE sync_events SET status = 'sent' WHERE event_id = 'e22'");
  // For order 22 the deferred 10:00 version with 50 beats the page's 09:00 version with 40. Order
  // 23 is still being sent: both its versions are of 09:00, so the page's, with 33, replaces the
  // deferred one. Order 24 has a failed edit and is applied.
  const auto result = applied(page({order(22, 40, "2025-03-01T09:00:00Z"), order(23, 33), order(24, 24)}, true, "b"));
  // Orders 22 and 24 are the two applied and 23 the one skipped. Only the start of the answer is
  // compared, because the announcements follow it.
  EXPECT_EQ(result.rfind(R"({"orders":2,"skipped_local_edits":1,"warnings":[],"new_orders":[)", 0), 0u) << result;
  EXPECT_EQ(real_of("SELECT grand_total FROM sales WHERE remote_id = 22"), 50);
  EXPECT_EQ(real_of("SELECT grand_total FROM sales WHERE remote_id = 24"), 24) << "a failed edit holds nothing back";
  EXPECT_EQ(text_of("SELECT group_concat(remote_id) FROM restaurant_order_deferred"), "23");
  EXPECT_EQ(text_of("SELECT json_extract(payload, '$.grand_total') FROM restaurant_order_deferred"), "33.0");
}

// A closure that meets an unsent edit is stored unapplied instead of being dropped, and a later
// page completes it once the edit is sent, even if that page brings no closure.
TEST_F(OrdersPageTest, AClosureWaitsForTheLocalOrdersUnsentEdits) {
  complete_first_pull();
  applied(page({order(30)}, true, "a"));
  // Ties a pending edit to the pulled order by its remote_id; this alone keeps the closure from
  // being applied.
  add_event("e30", "order.updated", "pending", R"({"remote_id":30})");
  Json closing = page({}, true, "b");
  closing["closed"] = Json::array({Json{{"remote_id", 30}, {"statut", "completed"}, {"payment_statut", "paid"}}});
  applied(closing);
  EXPECT_EQ(int_of("SELECT applied FROM restaurant_order_closures WHERE remote_id = 30"), 0);
  EXPECT_EQ(text_of("SELECT statut FROM sales WHERE remote_id = 30"), "Ordenado");

  exec("UPDATE sync_events SET status = 'sent' WHERE event_id = 'e30'");
  // This page has no "closed" list: the stored closure takes effect from the table. The order it
  // brings, with total 99, is neither applied nor counted as skipped, so the sale keeps its 10.0.
  EXPECT_EQ(applied(page({order(30, 99)}, true, "c")),
            R"({"orders":0,"skipped_local_edits":0,"warnings":[],"new_orders":[]})")
      << "a closed order is no longer pulled";
  EXPECT_EQ(int_of("SELECT applied FROM restaurant_order_closures WHERE remote_id = 30"), 1);
  EXPECT_EQ(text_of("SELECT statut || ' ' || payment_statut || ' ' || grand_total FROM sales WHERE remote_id = 30"),
            "completed paid 10.0");
}

TEST_F(OrdersPageTest, TheCursorsOfBothStagesAndOfEachScopeAreKeptApart) {
  const std::string key = scope().scope_key;
  // Without cursor_version the server's time is the cursor, and it is stored both as the main
  // cursor and as the legacy one.
  applied(Json{{"orders", Json::array()}, {"has_more", false}, {"server_time", "2025-03-01T07:00:00Z"}});
  EXPECT_EQ(meta("orders_cursor:" + key) + " " + meta("orders_legacy_cursor:" + key),
            "2025-03-01T07:00:00Z 2025-03-01T07:00:00Z");

  // Moving to opaque cursors keeps the last timestamp as the checkpoint.
  exec("DELETE FROM app_meta WHERE key = 'orders_legacy_cursor:" + key + "'");
  // The legacy cursor was just deleted, so the time read back can only have come from the main
  // cursor that this page replaces.
  applied(page({}, true, "t1"));
  EXPECT_EQ(meta("orders_legacy_cursor:" + key), "2025-03-01T07:00:00Z");

  // Only the pending cursor moves here; sharing one cursor would make the main stage skip or
  // repeat pages.
  Json pending = page({order(1)}, true, "q1");
  pending["reconciliation"] = true;
  applied(pending, OrdersStage::Reconciliation);
  EXPECT_EQ(meta("orders_pending_cursor:" + key), "v2:q1");
  EXPECT_EQ(meta("orders_cursor:" + key), "v2:t1") << "the main cursor stays";
  // On the last pending page the cursor is removed and "q2" is not stored, so the next
  // reconciliation starts from the beginning. What remains is the completion time, which is the
  // time handed to the page function.
  pending["has_more"] = false;
  pending["next_cursor"] = "q2";
  applied(pending, OrdersStage::Reconciliation);
  EXPECT_EQ(meta("orders_pending_cursor:" + key), "NULL");
  EXPECT_EQ(meta("orders_pending_completed:" + key), kOrdersPageTime);
  EXPECT_EQ(meta("orders_baseline:" + key), "1");

  // Another user signed in on this desktop: a scope of its own, whose first
  // pull announces nothing although the first scope's baseline is set.
  sign_in(kCompany, kUser + 1);
  // The key is loaded again after signing in, since it changes with the user; the assertion below
  // guards the rest of the test, which would prove nothing with equal keys.
  const std::string other = scope().scope_key;
  ASSERT_NE(other, key);
  EXPECT_EQ(applied(page({order(2)}, true, "u1")),
            R"({"orders":1,"skipped_local_edits":0,"warnings":[],"new_orders":[]})");
  EXPECT_EQ(meta("orders_cursor:" + other), "v2:u1");
  EXPECT_EQ(meta("orders_cursor:" + key), "v2:t1");
  // Compares each inbox row's scope with the new one, in order of remote_id: 0 for order 1, pulled
  // by the first user, and 1 for order 2.
  EXPECT_EQ(text_of("SELECT group_concat(scope = '" + other +
                    "') FROM (SELECT scope FROM restaurant_order_inbox ORDER BY remote_id)"),
            "0,1");
}

}  // namespace
}  // namespace mq::testing

namespace mq::testing {
namespace {

// Runs the pull as a whole with its connected steps against a fake cloud, where the tests above
// hand in single pages. It covers what those cannot: the requests, the sequence of stages and the
// reaction to HTTP statuses.
class OrdersRunStepsTest : public OrdersPullFixture {
 protected:
  // The base goes first because it signs in, and the token is written to that session. A fatal
  // failure in the base only leaves the base's own SetUp, so it has to be asked for here before
  // going on.
  void SetUp() override {
    OrdersPullFixture::SetUp();
    if (HasFatalFailure()) return;
    exec("UPDATE auth_session SET access_token = 'a.b'");
    exec("INSERT OR REPLACE INTO app_meta VALUES ('cloud_base_url', '" + cloud.base_url() + "', 'x')");
  }
  void reply(int status, const Json& body) {
    // Each reply serves one request. Both stages ask the same path, so the order of the reply()
    // calls decides which stage gets which page.
    cloud.script("GET", "/pull/restaurant-orders", FakeReply::json(status, body).times(1));
  }
  // A failed run yields its error message in place of the summary, so a mismatch shows the reason
  // at once.
  std::string run() {
    const auto done = pull_orders::run_restaurant_orders_pull(database(), pull_orders::connected_orders_run_steps());
    return done.ok() ? json::encode_text(*done) : done.error().message;
  }
  // It names no empresa_id and has an empty details list; both are accepted. What is refused is
  // another company's id, or details missing altogether.
  static Json order_of_warehouse_3(std::int64_t remote_id) {
    return Json{{"remote_id", remote_id}, {"warehouse_id", 3}, {"grand_total", 8.5}, {"details", Json::array()}};
  }

  FakeCloud cloud;
};

TEST_F(OrdersRunStepsTest, TheConnectedRunAppliesItsPagesAndWritesThroughThisUnit) {
  const std::string key = scope().scope_key;
  // The main stage's page says no more follow, so order 1 belongs to the baseline and is not
  // announced.
  reply(200, Json{{"orders", Json::array({order_of_warehouse_3(1)})}, {"has_more", false}, {"cursor_version", 2},
                  {"next_cursor", "m1"}});
  // The pending stage's page must carry reconciliation true or it is refused. Its order 2 arrives
  // after the baseline was set, so it is announced; "orders" adds both stages, 1 and 1.
  reply(200, Json{{"orders", Json::array({order_of_warehouse_3(2)})}, {"has_more", false}, {"cursor_version", 2},
                  {"next_cursor", "q1"}, {"reconciliation", true}});
  EXPECT_EQ(run(), fmt::format(R"({{"orders":2,"skipped_local_edits":0,"warnings":[],"new_orders":[)"
                               R"({{"remote_id":2,"local_id":"remote-order-2","warehouse_id":3,"total":8.5,)"
                               R"("needs_delivery":true,"scope":{}}}]}})",
                               Json(key).dump()))
      << "the main stage's last page sets the baseline; the pending stage's order is announced";
  // The run stamps the completion with the current time, so only the first two digits of the year
  // are compared.
  EXPECT_EQ(meta("orders_cursor:" + key) + " " + meta("orders_pending_completed:" + key).substr(0, 2), "v2:m1 20");

  // A 422 is taken as the cloud rejecting the cursor: the main cursors are removed, so a later run
  // starts afresh, and the run still succeeds with a warning in its summary.
  reply(422, Json::object());
  EXPECT_EQ(run(), R"({"orders":0,"skipped_local_edits":0,"warnings":["ORDERS_CURSOR_RESET"],"new_orders":[]})");
  EXPECT_EQ(meta("orders_cursor:" + key) + " " + meta("last_orders_pull_cursor"), "NULL NULL");
  // A 404 means the cloud does not offer this pull. The run again answers a warning rather than an
  // error, and the support flag, set to "1" by an applied page, drops to "0".
  reply(404, Json::object());
  EXPECT_EQ(run(), R"({"orders":0,"skipped_local_edits":0,"warnings":["ORDERS_PULL_NO_DISPONIBLE"],"new_orders":[]})");
  EXPECT_EQ(meta("cloud_supports_order_sync"), "0");
}

}  // namespace
}  // namespace mq::testing
