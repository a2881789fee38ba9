// The order alert inbox: who may see restaurant orders, the list and its
// acknowledgements, the preview, the warehouse choice, and the two writers of
// the pull's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/sync/pull_orders/inbox.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_orders/orders_pull_fixture.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Seeds sales, inbox and snapshot rows straight into the shop's database, then runs the alert
// commands and the pull's own functions over them and compares answers, refusal sentences and
// table dumps. An inbox row counts for the signed-in user when it carries the current scope_key(),
// so tests read that key first and write it into their rows. Sale, inbox row and snapshot are
// added separately, which lets a test leave one out or make them disagree. Where a function is
// called directly, the database guard sits in a block or loop body of its own and is gone before
// the next command runs.
class OrderAlertsTest : public OrdersPullFixture {
 protected:
  std::string scope_key() { return scope().scope_key; }

  // The arguments are pasted into the SQL unescaped, so a text with a single quote would break the
  // statement. The 'x' dates are fillers; deleted only decides whether deleted_at is set or NULL.
  void add_order(const std::string& local_id, const char* statut, double grand_total, bool deleted = false,
                 std::int64_t empresa_id = kCompany) {
    exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
                     "statut, created_at, updated_at, deleted_at) VALUES ('{}', {}, {}, 3, 1, {}, 'x', '{}', 'x', "
                     "'x', {})",
                     local_id, empresa_id, kUser, grand_total, statut, deleted ? "'x'" : "NULL"));
  }
  // The insert names no columns, so its values must follow the table's column order; a column
  // added to the inbox table breaks it. A baseline of 1 marks an order that was there at the first
  // pull, which is listed without needing delivery.
  void add_inbox(const std::string& scope, std::int64_t remote_id, const std::string& local_id, double total,
                 int baseline = 0) {
    exec(fmt::format("INSERT INTO restaurant_order_inbox VALUES ('{}', {}, '{}', 3, {}, {}, 'x')", scope, remote_id,
                     local_id, total, baseline));
  }
  // With active 0 the snapshot stays stored but counts for neither the list nor the preview.
  void add_snapshot(const std::string& scope, std::int64_t remote_id, const std::string& payload, int active = 1) {
    exec(fmt::format("INSERT INTO restaurant_kitchen_snapshots VALUES ('{}', {}, '{}', {})", scope, remote_id, payload,
                     active));
  }

  // The listed alerts, one line each, sorted: the list itself has no order.
  std::vector<std::string> listed() {
    // Each alert's scope is checked here, inside the loop, so the returned lines can leave it out.
    // Totals are dumped as JSON, which is why a whole total reads "4.0" in the expectations.
    const Json alerts = ok("list_restaurant_order_alerts");
    std::vector<std::string> lines;
    for (const Json& a : alerts) {
      EXPECT_EQ(a["scope"], scope_key());
      lines.push_back(fmt::format("{} {} {} {} {}", a["remote_id"].dump(), a["local_id"].get<std::string>(),
                                  a["warehouse_id"].dump(), a["total"].dump(), a["needs_delivery"].dump()));
    }
    // The sort is by text, not by number: an order 10 would come before an order 2.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The scope travels with the acknowledgement, so that one made from a list of another scope can
  // be refused.
  static Json ack(std::int64_t remote_id, const char* action, const std::string& scope) {
    return Json{{"remoteId", remote_id}, {"action", action}, {"expectedScope", scope}};
  }
};

// A readable orders context decides alone, whatever the company or the permissions say. Without
// one, two things are needed: a restaurant, by company kind or by the restaurant permission, and a
// waiter or a permission that opens the orders.
TEST_F(OrderAlertsTest, AccessDependsOnTheOrdersContextOrOnARestaurantCompanysWaitersAndPermissions) {
  struct Case {
    const char* label;
    // Pasted into the UPDATE without quotes, so that NULL can be the SQL null; the text values
    // therefore bring their own quotes. The kinds below are quoted by the statement itself.
    const char* context;  // SQL value of orders_context_json
    const char* kinds;    // type_company_json
    const char* user_type;
    std::vector<const char*> permissions;
    bool granted;
  };
  // The second row is the strictest: a waiter with "all" in a restaurant company is still refused,
  // because the context's can_view_orders is false. With a NULL context, "all" grants nothing
  // where no restaurant is found, while pos_restaurante is enough even with an empty kinds list.
  const Case cases[] = {
      {"context decides: restaurant mode with blanks", R"('{"mode":" Restaurant ","can_view_orders":true}')", "[]",
       "cajero", {}, true},
      {"context decides: no view right", R"('{"mode":"restaurant","can_view_orders":false}')", R"(["Restaurante"])",
       "Mesero", {"all"}, false},
      {"context decides: another mode", R"('{"mode":"retail","can_view_orders":true}')", R"(["Restaurante"])",
       "Mesero", {"all"}, false},
      {"restaurant company, a waiter", "NULL", R"(["Restaurante"])", "Mesero", {}, true},
      {"restaurant company, a cashier seeing sales only", "NULL", R"(["Restaurante"])", "cajero", {"pos_view"}, false},
      {"kind and permission folded", "NULL", R"([" RESTAURANTE "])", "cajero", {" Pos_Ordenes "}, true},
      {"the restaurant permission makes a restaurant", "NULL", "[]", "cajero", {"pos_restaurante"}, true},
      {"all alone in no restaurant", "NULL", "[]", "cajero", {"all"}, false},
      {"unreadable kinds are none", "NULL", "{no", "Mesero", {}, false},
      {"a list holding a number is no list of texts", "NULL", R"(["Restaurante",1])", "Mesero", {}, false},
      {"an unreadable context is no context", "'{no'", R"(["Restaurante"])", "Mesero", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture grants pos_restaurante, which by itself opens the orders; left in place it would
    // hide what the other columns of a case decide.
    exec("DELETE FROM permissions WHERE 1");
    grant({});
    for (const char* name : c.permissions) exec(fmt::format("INSERT INTO permissions VALUES ('{}', 1)", name));
    exec(fmt::format("UPDATE auth_session SET orders_context_json = {}, type_company_json = '{}', user_type = '{}'",
                     c.context, c.kinds, c.user_type));
    auto g = database().lock();
    const auto access = pull_orders::has_restaurant_order_access(g.conn());
    ASSERT_TRUE(access.ok()) << access.error().message;
    EXPECT_EQ(*access, c.granted);
  }

  // The context is cleared and the company has no kind, so the permission row is the one thing
  // left that could grant access. It is the name that granted it in the table above, now with
  // enabled 0.
  exec("UPDATE permissions SET enabled = 0 WHERE 1");
  exec("INSERT INTO permissions VALUES ('pos_restaurante', 0)");
  exec("UPDATE auth_session SET orders_context_json = NULL, type_company_json = '[]'");
  {
    auto g = database().lock();
    EXPECT_FALSE(pull_orders::has_restaurant_order_access(g.conn()).value()) << "a disabled permission is none";
  }
  // The command refuses with a sentence instead of answering an empty list, so lacking access
  // cannot be mistaken for having no alerts.
  EXPECT_EQ(refused("list_restaurant_order_alerts"), "Sin acceso a órdenes de restaurante.");

  // With no session the answer is an error, not false: callers must handle both a failed check and
  // a denied one.
  sign_out();
  auto g = database().lock();
  const auto access = pull_orders::has_restaurant_order_access(g.conn());
  ASSERT_FALSE(access.ok());
  EXPECT_EQ(access.error().message, "el registro no existe");
}

// Each step of the list failing in turn: a refusal names what it read or
// prepared, never the engine's text alone.
TEST_F(OrderAlertsTest, EachFailedStepOfTheListIsNamed) {
  // A run with nothing failing comes first: it shows that the list answers on this database, so a
  // refusal below stems from the injected failure.
  EXPECT_TRUE(listed().empty());
  int n = 1;
  // n is the position of the step made to fail. The loop has no bound of its own; it ends at the
  // first n for which no statement failed, which means the command ran through before reaching
  // that step.
  for (;; ++n) {
    command::Answer answer;
    std::string failed;
    {
      // The inner block ends the injected failure before anything is asserted, and the failed
      // statement's text has to be copied out while the object still exists.
      FailingStep failing(database(), n);
      answer = call("list_restaurant_order_alerts");
      failed = failing.failed_sql();
    }
    if (failed.empty()) break;
    SCOPED_TRACE(failed);
    // A failed step may still leave a good answer, so only refusals are examined. A refusal is a
    // JSON string, hence the leading quote in the prefix; rfind from position 0 gives 0 only when
    // the answer starts with that prefix.
    if (!answer.ok) EXPECT_NE(answer.json.rfind(std::string("\"") + db::kWriteFaultMessage, 0), 0u) << answer.json;
  }
  // n ends one past the last failing step, so this asks for at least ten steps tried. Without it,
  // a loop that stopped at once would pass having checked nothing.
  EXPECT_GT(n, 10);
}

TEST_F(OrderAlertsTest, TheListShowsOpenAndCookingOrdersOfTheScopeUntilReadOrDismissed) {
  {
    // The five tables are dropped to show that the list creates them itself: it must answer an
    // empty array, not fail, on a database where they do not exist yet.
    auto g = database().lock();
    ASSERT_TRUE(g.conn()
                    .exec("DROP TABLE restaurant_order_inbox; DROP TABLE restaurant_order_alert_state; "
                          "DROP TABLE restaurant_kitchen_snapshots; DROP TABLE restaurant_order_closures; "
                          "DROP TABLE restaurant_order_deferred")
                    .ok());
  }
  EXPECT_EQ(ok("list_restaurant_order_alerts"), Json::array()) << "nothing pulled yet";
  EXPECT_EQ(count("sqlite_master", "type='table' AND name IN ('restaurant_order_inbox', "
                                   "'restaurant_order_alert_state', 'restaurant_kitchen_snapshots', "
                                   "'restaurant_order_closures', 'restaurant_order_deferred')"),
            5);

  const std::string key = scope_key();
  // The sale says 12.5 and the inbox row 10; the list shows 12.5, so an open sale's own total wins
  // over the one noted in the inbox.
  add_order("remote-order-1", "Ordenado", 12.5);
  add_inbox(key, 1, "remote-order-1", 10);
  // "pendiente" counts as open just like "Ordenado". The baseline of 1 keeps the order in the list
  // but turns needs_delivery false.
  add_order("remote-order-2", "pendiente", 4);
  add_inbox(key, 2, "remote-order-2", 4, 1);
  add_order("remote-order-3", "completed", 3);
  add_inbox(key, 3, "remote-order-3", 3);
  add_order("remote-order-4", "Ordenado", 3, true);
  add_inbox(key, 4, "remote-order-4", 3);
  // Orders 5 and 6 have no sale, only a kitchen snapshot. The active one is listed with the inbox
  // total, 7.0; the inactive one is left out.
  add_inbox(key, 5, "kitchen-order-5", 7);
  add_snapshot(key, 5, "{}");
  add_inbox(key, 6, "kitchen-order-6", 6);
  add_snapshot(key, 6, "{}", 0);
  // An open sale whose inbox row belongs to another scope: the sale alone does not bring it into
  // this list.
  add_order("remote-order-7", "Ordenado", 7);
  add_inbox("[1,7,\"other\",[],\"own\"]", 7, "remote-order-7", 7);
  // Open sale and active snapshot together give two lines for one remote_id: 9.0 from the sale and
  // 8.0 from the inbox row.
  add_order("remote-order-9", "Ordenado", 9);
  add_inbox(key, 9, "remote-order-9", 8);
  add_snapshot(key, 9, "{}");
  // The inbox row carries this scope but the sale belongs to company 2, so the order stays out.
  add_order("remote-order-10", "Ordenado", 10, false, 2);
  add_inbox(key, 10, "remote-order-10", 10);

  EXPECT_EQ(listed(), (std::vector<std::string>{"1 remote-order-1 3 12.5 true", "2 remote-order-2 3 4.0 false",
                                                "5 kitchen-order-5 3 7.0 true", "9 remote-order-9 3 8.0 true",
                                                "9 remote-order-9 3 9.0 true"}));

  // "delivered" keeps the alert listed and only turns needs_delivery false, while "read" and
  // "dismiss" take it off the list. The state is kept by scope and remote_id, so one dismissal
  // removes both lines of order 9. Order 42 has no inbox row: the command still succeeds.
  ok("acknowledge_restaurant_order_alert", ack(1, "delivered", key));
  ok("acknowledge_restaurant_order_alert", ack(2, "read", key));
  ok("acknowledge_restaurant_order_alert", ack(9, "dismiss", key));
  ok("acknowledge_restaurant_order_alert", ack(5, "read", key));
  ok("acknowledge_restaurant_order_alert", ack(5, "delivered", key));
  ok("acknowledge_restaurant_order_alert", ack(42, "read", key));
  EXPECT_EQ(listed(), (std::vector<std::string>{"1 remote-order-1 3 12.5 false"}));
  // After scope and remote_id come the delivered, read and dismissed flags. Reading or dismissing
  // sets delivered as well, so order 2 reads 1|1|0 and order 9 reads 1|0|1.
  EXPECT_EQ(dump({"restaurant_order_alert_state"}),
            fmt::format("== restaurant_order_alert_state\n{0}|1|1|0|0|\n{0}|2|1|1|0|\n{0}|5|1|1|0|\n{0}|9|1|0|1|\n",
                        key))
      << "read then delivered keeps is_read; an order outside the inbox gets no state";
}

TEST_F(OrderAlertsTest, AnAcknowledgementIsRefusedForAnUnknownActionOrAnotherScope) {
  const std::string key = scope_key();
  add_order("remote-order-1", "Ordenado", 5);
  add_inbox(key, 1, "remote-order-1", 5);
  // Taken after the seeding and compared at the end, so that not one of the refusals below may
  // leave a row in the alert state or in app_meta.
  const std::string before = dump({"restaurant_order_alert_state", "app_meta"});

  struct Case {
    const char* label;
    const char* action;
    std::string scope;
    const char* sentence;
  };
  // Both checks are exact: the action is not case-folded, and a single trailing blank makes the
  // scope a different one.
  const Case cases[] = {
      {"capitals", "READ", key, "Acción de aviso inválida."},
      {"empty", "", key, "Acción de aviso inválida."},
      {"stale scope", "read", key + " ", "Cambió el ámbito del aviso."},
      {"another user's scope", "dismiss", "[1,8,\"x\",[],\"own\"]", "Cambió el ámbito del aviso."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("acknowledge_restaurant_order_alert", ack(1, c.action, c.scope)), c.sentence);
  }
  sign_out();
  EXPECT_EQ(refused("acknowledge_restaurant_order_alert", ack(1, "READ", key)), "Acción de aviso inválida.")
      << "the action is checked before the session is read";
  sign_in();
  exec("DELETE FROM permissions WHERE 1");
  grant({"pos_view"});
  // The scope key is loaded again after the permissions change, so a stale scope cannot be the
  // reason for this refusal.
  EXPECT_EQ(refused("acknowledge_restaurant_order_alert", ack(1, "read", scope_key())),
            "Sin acceso a órdenes de restaurante.");
  EXPECT_EQ(dump({"restaurant_order_alert_state", "app_meta"}), before);
}

TEST_F(OrderAlertsTest, APreviewShowsTheKitchenSnapshotOrTheOpenOrdersLines) {
  const std::string key = scope_key();
  add_inbox(key, 5, "kitchen-order-5", 7);
  // From a snapshot line only product_name, quantity and nota are carried over, as name, quantity
  // and note. The quantity keeps its JSON type, so "1" stays a text; a missing name or note
  // becomes null, and other members are dropped.
  add_snapshot(key, 5,
               R"({"grand_total":7.5,"details":[{"product_name":"Café","quantity":2,"nota":"sin azúcar"},)"
               R"({"quantity":"1","extra":true}]})");
  // Orders 6, 11 and 12 get no inbox row. Order 6 is still read as far as its details, which shows
  // that an active snapshot is enough for a preview.
  add_snapshot(key, 6, R"({"grand_total":1,"details":{}})");
  add_snapshot(key, 11, "{no");
  add_snapshot(key, 12, R"({"details":[]})", 0);
  add_order("remote-order-1", "Ordenado", 12.25);
  add_inbox(key, 1, "remote-order-1", 10);
  // Line l1 has neither name nor note: in a preview built from a sale the missing name becomes an
  // empty text and the missing note null, whereas a snapshot gives null for both.
  exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
       "total_price, product_name, nota_res, created_at, updated_at) VALUES "
       "('l1', 'remote-order-1', 1, 5, 1.5, 2, 3, 3, NULL, NULL, 'x', 'x'), "
       "('l2', 'remote-order-1', 1, 6, 2, 1, 2, 2, 'Jugo', 'frío', 'x', 'x')");
  add_order("remote-order-3", "completed", 3);
  add_inbox(key, 3, "remote-order-3", 3);
  // Open, but without an inbox row: unlike a snapshot, a sale needs one to be previewed.
  add_order("remote-order-13", "Ordenado", 3);

  struct Case {
    std::int64_t remote_id;
    const char* answer;  // JSON, or the refusal
    bool ok;
  };
  const Case cases[] = {
      {5, R"({"total":7.5,"items":[{"name":"Café","quantity":2,"note":"sin azúcar"},)"
          R"({"name":null,"quantity":"1","note":null}]})",
       true},
      {6, "Detalle inválido.", false},
      {1, R"({"total":12.25,"items":[{"name":"","quantity":1.5,"note":null},{"name":"Jugo","quantity":2.0,)"
          R"("note":"frío"}]})",
       true},
      {3, "Pedido no disponible.", false},
      {12, "Pedido no disponible.", false},
      {13, "Pedido no disponible.", false},
      {99, "Pedido no disponible.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote_id);
    const auto answer = call("preview_restaurant_order_alert", {{"remoteId", c.remote_id}});
    EXPECT_EQ(answer.ok, c.ok);
    // A refusal is answered as a JSON string, so the expected sentence is dumped to gain its
    // quotes before comparing.
    EXPECT_EQ(answer.json, c.ok ? std::string(c.answer) : Json(c.answer).dump());
  }
  // Kept out of the table because the refusal is the JSON reader's own message; only the position
  // it names is checked.
  const std::string unreadable = refused("preview_restaurant_order_alert", {{"remoteId", 11}});
  EXPECT_NE(unreadable.find("línea 1"), std::string::npos) << "the reader's own text: " << unreadable;
}

TEST_F(OrderAlertsTest, ChoosingAWarehouseRewritesTheChoiceAndItsEpochOnlyWhenItChanges) {
  // The text holds the choice, its write time and the epoch, so a rewrite of the same warehouse
  // would still show, by a new epoch at least.
  const auto choice = [this] {
    return text_of("SELECT value || ' ' || updated_at FROM app_meta WHERE key='orders_selected_warehouse'") + " / " +
           text_of("SELECT value FROM app_meta WHERE key='orders_selection_epoch'");
  };
  // The choice is stored as company and warehouse, "1:3". In the epoch, the fixed 4 and the [89ab]
  // are the version and variant digits of a random UUID.
  const std::regex uuid_v4("1:3 .* / [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

  EXPECT_EQ(ok("select_restaurant_orders_warehouse", {{"warehouseId", 3}}), nullptr);
  const std::string first = choice();
  EXPECT_TRUE(std::regex_match(first, uuid_v4)) << first;
  // The scope covered by the pull narrows to the chosen warehouse, though the company also has
  // warehouse 4.
  EXPECT_EQ(scope().warehouse_ids, std::vector<std::int64_t>{3});

  ok("select_restaurant_orders_warehouse", {{"warehouseId", 3}});
  EXPECT_EQ(choice(), first) << "the same warehouse again writes nothing";

  // Warehouse 8 exists but belongs to company 2; 77 was never added. Both get the same sentence,
  // and the earlier choice stands.
  for (const std::int64_t foreign : {8, 77}) {
    EXPECT_EQ(refused("select_restaurant_orders_warehouse", {{"warehouseId", foreign}}),
              "Bodega no disponible en esta empresa.");
    EXPECT_EQ(choice(), first);
  }

  ok("select_restaurant_orders_warehouse", {{"warehouseId", 4}});
  const std::string second = choice();
  EXPECT_EQ(second.substr(0, 4), "1:4 ");
  // The last 36 characters are the epoch: 32 hexadecimal digits and four hyphens.
  EXPECT_NE(second.substr(second.size() - 36), first.substr(first.size() - 36)) << "a new epoch";

  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("select_restaurant_orders_warehouse", {{"warehouseId", 3}}), "Sin acceso a órdenes de restaurante.");
  EXPECT_EQ(choice(), second);
}

TEST_F(OrderAlertsTest, ThePullsWritersCheckTheHeldScopeFirst) {
  const std::string key = scope_key();
  // The flag is removed first, so the "0" read next can only come from the writer, which must be
  // able to create the row.
  exec("DELETE FROM app_meta WHERE key = 'cloud_supports_order_sync'");
  ASSERT_TRUE(pull_orders::store_order_sync_support(database(), scope(), pull_orders::OrderSyncSupport::Unsupported).ok());
  EXPECT_EQ(meta("cloud_supports_order_sync"), "0");
  ASSERT_TRUE(pull_orders::store_order_sync_support(database(), scope(), pull_orders::OrderSyncSupport::Supported).ok());
  EXPECT_EQ(meta("cloud_supports_order_sync"), "1");

  // Each cursor's value repeats its own key, so a reset that touched the wrong row would show in
  // the comparisons below.
  for (const std::string& name : {std::string("last_orders_pull_cursor"), "orders_cursor:" + key, "orders_legacy_cursor:" + key,
                                 "orders_pending_cursor:" + key}) {
    exec("INSERT INTO app_meta VALUES ('" + name + "', 'c-" + name + "', 'x')");
  }
  // The scope is held while the pending cursor moves underneath it. Both writers then refuse, even
  // the reset of the main stage, because a change of any one cursor of the scope makes it stale.
  const pull_orders::OrdersPullScope held = scope();
  exec("UPDATE app_meta SET value = 'moved' WHERE key = 'orders_pending_cursor:" + key + "'");
  const std::string changed = "Cambió el cursor o las bodegas durante el pull de órdenes; reintente.";
  const std::string before = dump({"app_meta"});
  const auto stale_flag = pull_orders::store_order_sync_support(database(), held, pull_orders::OrderSyncSupport::Unsupported);
  ASSERT_FALSE(stale_flag.ok());
  EXPECT_EQ(stale_flag.error().message, changed);
  const auto stale_reset = pull_orders::reset_orders_pull_cursors(database(), held, pull_orders::OrdersStage::Main);
  ASSERT_FALSE(stale_reset.ok());
  EXPECT_EQ(stale_reset.error().message, changed);
  EXPECT_EQ(dump({"app_meta"}), before);

  // Each reset is limited to its stage: this one removes the pending cursor alone, the Main one
  // further down the three others. meta() reads "NULL" for a removed key.
  ASSERT_TRUE(pull_orders::reset_orders_pull_cursors(database(), scope(), pull_orders::OrdersStage::Reconciliation).ok());
  EXPECT_EQ(meta("orders_pending_cursor:" + key), "NULL");
  EXPECT_EQ(meta("orders_cursor:" + key), "c-orders_cursor:" + key) << "the main cursor stays";
  EXPECT_EQ(meta("last_orders_pull_cursor"), "c-last_orders_pull_cursor");

  exec("INSERT INTO app_meta VALUES ('orders_pending_cursor:" + key + "', 'p', 'x')");
  ASSERT_TRUE(pull_orders::reset_orders_pull_cursors(database(), scope(), pull_orders::OrdersStage::Main).ok());
  EXPECT_EQ(meta("last_orders_pull_cursor") + meta("orders_cursor:" + key) + meta("orders_legacy_cursor:" + key),
            "NULLNULLNULL");
  EXPECT_EQ(meta("orders_pending_cursor:" + key), "p");
}

}  // namespace
}  // namespace mq::testing
