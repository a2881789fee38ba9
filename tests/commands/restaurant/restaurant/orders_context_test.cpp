// The stored order-taking rights: the signed-in user's context as a record
// or nothing, and a terminal user's own row deciding whether they may edit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Checks how the orders context stored as JSON text is read and which stored copy governs an edit.
// The helper writes a raw value into the session row, loads it through the code under test and
// flattens the outcome to one string, so a table can compare errors, absence and records alike.
// The later tests use the fixture's orders to try an append as different users, and read the
// presentation text kept for an order. They change the database first and then ask, since each
// answer comes from the stored rows.
class StoredOrdersContext : public RestaurantFixture {
 protected:
  // "none", or the record's six values.
  std::string loaded(const char* sql_value) {
    // The value is spliced in as an SQL expression, so callers bring their own quotes; that is how
    // the table can tell NULL from ''.
    exec(std::string("UPDATE auth_session SET orders_context_json = ") + sql_value + " WHERE id = 1");
    auto g = database().lock();
    const auto context = restaurant::load_orders_context(g.conn());
    // Two layers are unwrapped: a failed read gives "error: ...", a successful read without a
    // record gives "none", and only then is the record itself reached.
    if (!context.ok()) return "error: " + context.error().message;
    if (!*context) return "none";
    const restaurant::OrdersContext& c = **context;
    // A bool prints as 1 or 0, in the order view, take, order taker, checkout. View and checkout
    // alone therefore give "1001" between the bars.
    return c.mode + "|" + std::to_string(c.can_view_orders) + std::to_string(c.can_take_orders) +
           std::to_string(c.is_order_taker) + std::to_string(c.can_checkout_orders) + "|" + c.order_scope;
  }
};

TEST_F(StoredOrdersContext, ReadsAsARecordOrAsNothing) {
  struct Case {
    const char* stored;
    const char* read;
  };
  // Blank text, broken JSON and JSON that is no object all read as nothing. An object keeps its
  // defaults for absent keys and ignores unknown ones, but a known key holding null or the wrong
  // type drops the whole record. The mode comes back untrimmed and in its own case.
  for (const Case& c : {Case{"NULL", "none"}, Case{"''", "none"}, Case{"'   '", "none"}, Case{"'[]'", "none"},
                        Case{"'null'", "none"}, Case{"'\"x\"'", "none"}, Case{"'5'", "none"}, Case{"'{no'", "none"},
                        Case{"'{}'", "|0000|"},
                        Case{R"('{"mode":"restaurant","extra":1}')", "restaurant|0000|"},
                        Case{R"('{"mode":" Restaurant ","can_view_orders":true,"can_checkout_orders":true,)"
                             R"("order_scope":"own","can_edit_orders":false}')",
                             " Restaurant |1001|own"},
                        Case{R"('{"can_view_orders":null}')", "none"}, Case{R"('{"can_view_orders":1}')", "none"},
                        Case{R"('{"mode":null}')", "none"}}) {
    EXPECT_EQ(loaded(c.stored), c.read) << c.stored;
  }
  // With no session row at all the answer is still a successful "nothing", not an error.
  exec("DELETE FROM auth_session");
  auto g = database().lock();
  const auto context = restaurant::load_orders_context(g.conn());
  ASSERT_TRUE(context.ok());
  EXPECT_FALSE(context->has_value());
}

TEST_F(StoredOrdersContext, ATerminalUsersOwnRowDecidesWhetherTheyMayEdit) {
  add_table(kTable, 4, true);
  const std::string order = create(order_request({dish(1)}));
  // The order is created before this narrowing, so only the appends below meet the withdrawn
  // right. User 40's own row then contradicts the session, and user 41's agrees with it.
  exec(R"(UPDATE auth_session SET orders_context_json = '{"can_edit_orders":false}')");
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at, "
       "orders_context_json) VALUES (40, 1, 'Mesero', 'h', 'l', 'x', '{\"can_edit_orders\":true}'), "
       "(41, 1, 'Otro', 'h2', 'l2', 'x', '{\"can_edit_orders\":false}')");
  // Calls the operation directly with a LAN context, because the acting user has to vary. Each
  // call builds a fresh request with a single dish.
  const auto append = [&](std::int64_t user) {
    restaurant::AppendOrderRequest request;
    request.sale_local_id = order;
    request.new_details.push_back(json::decode<restaurant::RestaurantDetailItem>(dish(1)).value());
    LanSessionContext session;
    session.user_id = user;
    session.empresa_id = kCompany;
    const auto added = restaurant::append_restaurant_order_items(RequestCtx::lan(session), database(), request);
    return added.ok() ? std::string("added") : added.error().message;
  };
  EXPECT_EQ(append(40), "added");
  EXPECT_EQ(append(41), "No tienes permiso para editar la orden.");
  // This goes through the command as the signed-in user, so the session's own false applies and
  // not the row of user 40.
  EXPECT_EQ(refused("append_restaurant_order_items", append_args(order, {dish(1)})),
            "No tienes permiso para editar la orden.");
  // One line came from creating the order and one from user 40; the two refusals wrote nothing.
  EXPECT_EQ(count("sale_details"), 2);
}

// The key holds the company and the order id, so o1 is found for company 1 and not for company 2.
// Unreadable text counts as null, the same as a missing row, and not as an error.
TEST_F(StoredOrdersContext, APresentationIsTheStoredJsonOrNull) {
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('order_presentation:1:o1', '{\"client_name\":\"Ana\"}', "
       "'x'), ('order_presentation:1:o2', 'not json', 'x')");
  auto g = database().lock();
  const auto read = [&](std::int64_t empresa_id, const char* order) {
    const auto presentation = restaurant::read_order_presentation(g.conn(), empresa_id, order);
    // The prefix keeps a failed read from being mistaken for the "null" that two of the checks
    // expect.
    return presentation.ok() ? presentation->dump() : "error: " + presentation.error().message;
  };
  EXPECT_EQ(read(1, "o1"), R"({"client_name":"Ana"})");
  EXPECT_EQ(read(1, "o2"), "null");
  EXPECT_EQ(read(2, "o1"), "null");
}

}  // namespace
}  // namespace mq
