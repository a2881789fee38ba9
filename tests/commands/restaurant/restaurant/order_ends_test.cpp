// How an open order leaves its table: cancelled (soft, or only its kitchen
// for a prepaid order paid in full) or moved to another table, each refusal
// leaving everything as it was; and the order-taking rights that pay,
// split, cancel and move read from the acting user's own row.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

class OrderEnds : public RestaurantFixture {
 protected:
  static constexpr std::int64_t kOtherTable = 6;

  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 2, true);
    add_table(kOtherTable, 50, true);
    exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (1, 1, 'Salon', " +
         std::to_string(kWarehouse) + ", 'x')");
  }
  std::string tables_state() {
    return text_of("SELECT group_concat(remote_id || ':' || active_orders_count || ':' || "
                   "COALESCE(occupancy_label, 'NULL'), ' ') FROM (SELECT * FROM tables_local ORDER BY remote_id)");
  }
  void let_the_cloud_know(const std::string& id, std::int64_t remote_id) {
    exec(fmt::format("UPDATE sales SET remote_id = {} WHERE local_id = '{}'", remote_id, id));
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_supports_order_sync', '1', 'x')");
  }
  static Json move_args(const std::string& id, std::int64_t table) {
    return Json{{"saleLocalId", id}, {"tableId", table}};
  }
};

TEST_F(OrderEnds, CancellingEndsAnOpenOrderOrAPaidPrepaidOrdersKitchen) {
  set_prepaid_switch(1);
  const std::string open = create(order_request({dish(1)}));
  EXPECT_EQ(tables_state(), "5:1:1/2 6:0:NULL");
  EXPECT_EQ(ok("cancel_restaurant_order", Json{{"saleLocalId", open}}), Json());
  EXPECT_EQ(text_of("SELECT deleted_at IS NOT NULL FROM sales WHERE local_id = '" + open + "'"), "1");
  EXPECT_EQ(tables_state(), "5:0:0/2 6:0:NULL");
  EXPECT_EQ(count("sync_events"), 0);  // the cloud never saw it
  EXPECT_EQ(refused("cancel_restaurant_order", Json{{"saleLocalId", open}}),
            "Venta no encontrada");

  const std::string prepaid = create(order_request({dish(1)}));
  exec("UPDATE sales SET restaurant_payment_flow = 'prepaid', statut = 'completed', payment_statut = 'paid', "
       "kitchen_status = 'pending', is_cooking = 1, remote_id = 900 WHERE local_id = '" + prepaid + "'");
  ok("cancel_restaurant_order", Json{{"saleLocalId", prepaid}});
  EXPECT_EQ(text_of("SELECT statut || payment_statut || kitchen_status || is_cooking || (deleted_at IS NULL) FROM "
                    "sales WHERE local_id = '" + prepaid + "'"),
            "completedpaidcancelled01");
  EXPECT_EQ(tables_state(), "5:0:0/2 6:0:NULL");
  const std::string payload = text_of("SELECT payload_json FROM sync_events WHERE type = 'sale.cancelled'");
  EXPECT_EQ(payload, fmt::format(R"({{"actor_user_id":7,"desktop_context":{{"app_version":"0.3.124",)"
                                 R"("device_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}},"local_id":"{}",)"
                                 R"("remote_id":900}})",
                                 prepaid));
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(payload));

  // Partly paid in advance, or written "Prepaid": an open order like any other.
  for (const char* flow : {"'prepaid', payment_statut = 'partial'", "'Prepaid', payment_statut = 'paid'"}) {
    SCOPED_TRACE(flow);
    const std::string id = create(order_request({dish(1)}));
    exec(fmt::format("UPDATE sales SET restaurant_payment_flow = {} WHERE local_id = '{}'", flow, id));
    ok("cancel_restaurant_order", Json{{"saleLocalId", id}});
    EXPECT_EQ(text_of("SELECT deleted_at IS NOT NULL FROM sales WHERE local_id = '" + id + "'"), "1");
  }
}

TEST_F(OrderEnds, CancelRefusalsLeaveEverythingAsItWas) {
  const std::string paid = create(order_request({dish(1)}));
  exec("UPDATE sales SET statut = 'completed', payment_statut = 'paid' WHERE local_id = '" + paid + "'");
  const std::string pedidosya = create(order_request({dish(1)}));
  exec("UPDATE sales SET origin = 'PEDIDOSYA ' WHERE local_id = '" + pedidosya + "'");
  const std::string known = create(order_request({dish(1)}));
  exec("UPDATE sales SET remote_id = 901 WHERE local_id = '" + known + "'");
  break_outbox();
  struct Case {
    std::string id;
    const char* sentence;  // a prefix
  };
  const Case cases[] = {
      // A paid sale is cancelled as a sale: its stock and payments go back there.
      {paid, "La orden ya fue cobrada o anulada."},
      {pedidosya, "Esta venta la cobró PedidosYa y no se puede anular aquí."},
      {"no-such-order", "Venta no encontrada"},
      // The event cannot be lost after the delete: both or neither.
      {known, "Error encolando anulacion de la orden: "},
  };
  const std::string before = order_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(refused("cancel_restaurant_order", Json{{"saleLocalId", c.id}}).rfind(c.sentence, 0), 0u);
    EXPECT_EQ(order_dump(), before);
  }
}

TEST_F(OrderEnds, MovingChangesOnlyTheTableAndBothCounters) {
  EXPECT_EQ(ok("get_order_table_move_capability"), Json(true));
  const std::string id = create(order_request({dish(1)}));
  const std::string still = order_dump();
  EXPECT_EQ(ok("move_restaurant_order_table", move_args(id, kTable)), Json());
  EXPECT_EQ(order_dump(), still);

  exec("UPDATE sales SET statut = 'pendiente' WHERE local_id = '" + id + "'");
  const std::string lines = dump({"sale_details"});
  EXPECT_EQ(ok("move_restaurant_order_table", move_args(id, kOtherTable)), Json());
  EXPECT_EQ(tables_state(), "5:0:0/2 6:1:1/50");
  EXPECT_EQ(text_of("SELECT table_id || statut || grand_total FROM sales WHERE local_id = '" + id + "'"),
            "6pendiente11.5");
  EXPECT_EQ(dump({"sale_details"}), lines);
  EXPECT_EQ(count("sync_events"), 0);  // the cloud does not know it

  // An order the cloud knows: the pull must find the move by either key.
  let_the_cloud_know(id, 900);
  ok("move_restaurant_order_table", move_args(id, kTable));
  EXPECT_EQ(tables_state(), "5:1:1/2 6:0:0/50");
  const std::string payload = text_of("SELECT payload_json FROM sync_events WHERE type = 'order.table_moved'");
  EXPECT_EQ(payload, fmt::format(R"({{"actor_user_id":7,"desktop_context":{{"app_version":"0.3.124",)"
                                 R"("device_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}},"from_table_id":6,)"
                                 R"("remote_id":900,"sale_local_id":"{}","table_id":5}})",
                                 id));
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(payload));
  EXPECT_NE(text_of("SELECT local_entity_id FROM sync_events"), id);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sync_events WHERE type = 'order.table_moved' AND "
                   "(payload_json LIKE '%\"remote_id\":' || '900' || ',%' OR "
                   "payload_json LIKE '%\"remote_id\":' || '900' || '}%')"),
            1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sync_events WHERE type = 'order.table_moved' AND "
                   "payload_json LIKE '%\"sale_local_id\":\"" + id + "\"%'"),
            1);
  // A move of a never-seated order has no old table.
  const std::string unseated = create(order_request({dish(1)}));
  exec("UPDATE sales SET table_id = NULL WHERE local_id = '" + unseated + "'");
  let_the_cloud_know(unseated, 901);
  ok("move_restaurant_order_table", move_args(unseated, kOtherTable));
  EXPECT_EQ(json::parse(text_of("SELECT payload_json FROM sync_events ORDER BY rowid DESC LIMIT 1"))
                .value()["from_table_id"],
            Json());
}

TEST_F(OrderEnds, MoveRefusalsLeaveEverythingAsItWas) {
  exec("UPDATE tables_local SET capacity = 100 WHERE remote_id = " + std::to_string(kTable));
  add_table(7, 4, true);
  add_table(8, 1, false);
  add_table(9, 2, true);
  exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (2, 1, 'Terraza', 3, "
       "'x')");
  exec("UPDATE tables_local SET space_id = 2 WHERE remote_id = 9");
  for (int i = 0; i < 4; ++i) seat_order(fmt::format("full-{}", i), 7);
  seat_order("busy", 8);
  const std::string id = create(order_request({dish(1)}));
  const auto variant = [&](const char* set) {
    const std::string other = create(order_request({dish(1)}));
    exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", set, other));
    return other;
  };
  struct Case {
    std::string id;
    std::int64_t table;
    const char* sentence;
  };
  const Case cases[] = {
      {variant("statut = 'completed'"), kOtherTable, "La orden ya fue cobrada o anulada."},
      {variant("type_order = 'llevar'"), kOtherTable, "Solo puedes cambiar de mesa una orden de mesa."},
      {variant("delivery_platform_id = 3"), kOtherTable, "Esta orden se atiende desde su plataforma."},
      {variant("origin = ' PedidosYa '"), kOtherTable, "Esta orden se atiende desde su plataforma."},
      {variant("deleted_at = 'x'"), kOtherTable, "Orden no encontrada."},
      {variant("empresa_id = 2"), kOtherTable, "Orden no encontrada."},
      {id, 99, "Mesa no válida."},
      {id, 9, "La mesa pertenece a otro local."},
      {id, 7, "Esta mesa ya alcanzó su capacidad (4/4)"},
      {id, 8, "Esta mesa ya está ocupada"},
  };
  const std::string before = order_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(refused("move_restaurant_order_table", move_args(c.id, c.table)), c.sentence);
    EXPECT_EQ(order_dump(), before);
  }
  // One place left: the move goes through; an order without a warehouse
  // skips the location check.
  exec("DELETE FROM sales WHERE local_id = 'full-3'");
  ok("move_restaurant_order_table", move_args(id, 7));
  exec("UPDATE sales SET warehouse_id = 0 WHERE local_id = '" + id + "'");
  ok("move_restaurant_order_table", move_args(id, 9));
}

// The rights of each command, as the acting user's stored context gives them.
class OrderTakingRights : public OrderEnds {
 protected:
  void SetUp() override {
    OrderEnds::SetUp();
    if (HasFatalFailure()) return;
    exec("UPDATE tables_local SET capacity = 1000");
    exec("UPDATE product_warehouses_local SET qte = 1000");
  }
  struct Right {
    const char* command;
    const char* key;
    const char* refusal;
  };
  // Runs the command on a fresh order; "done" or its sentence. A refusal
  // must leave everything as it was.
  std::string attempt(const char* command, const RequestCtx& ctx) {
    const std::string id = create(order_request({dish(1)}));
    const std::string before = order_dump() + dump({"payment_sales"});
    const std::string name(command);
    Result<void> outcome;
    if (name == "pay_restaurant_order") {
      restaurant::PayRestaurantOrderRequest r;
      r.sale_local_id = id;
      r.payments.push_back(json::decode<sales::PaymentItem>(payment(("p-" + id).c_str(), kCash, 11.5)).value());
      auto paid = restaurant::pay_restaurant_order(ctx, database(), r);
      outcome = paid.ok() ? Result<void>{} : Result<void>{paid.error()};
    } else if (name == "reduce_order_after_split") {
      restaurant::ReduceOrderAfterSplitRequest r;
      r.sale_local_id = id;
      auto reduced = restaurant::reduce_order_after_split(ctx, database(), r);
      outcome = reduced.ok() ? Result<void>{} : Result<void>{reduced.error()};
    } else if (name == "cancel_restaurant_order") {
      outcome = restaurant::cancel_restaurant_order(ctx, database(), id);
    } else {
      outcome = restaurant::move_restaurant_order_table(ctx, database(), id, kOtherTable);
    }
    if (!outcome.ok()) EXPECT_EQ(order_dump() + dump({"payment_sales"}), before);
    return outcome.ok() ? "done" : outcome.error().message;
  }
  static RequestCtx terminal(std::int64_t user) {
    LanSessionContext session;
    session.user_id = user;
    session.empresa_id = kCompany;
    return RequestCtx::lan(session);
  }
};

TEST_F(OrderTakingRights, OnlyAnExplicitFalseRefusesAndARefusalWritesNothing) {
  const Right rights[] = {
      {"pay_restaurant_order", "can_checkout_orders", "No tienes permiso para cobrar la orden."},
      {"reduce_order_after_split", "can_checkout_orders", "No tienes permiso para cobrar la orden."},
      {"cancel_restaurant_order", "can_cancel_orders", "No tienes permiso para anular la orden."},
      {"move_restaurant_order_table", "can_edit_orders", "No tienes permiso para cambiar la mesa."},
  };
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) VALUES "
       "(40, 1, 'Mesero', 'h', 'l', 'x')");
  for (const Right& r : rights) {
    SCOPED_TRACE(r.command);
    struct Stored {
      std::string sql;
      bool refuses;
    };
    const Stored stored[] = {
        {fmt::format("'{{\"{}\":false}}'", r.key), true}, {fmt::format("'{{\"{}\":0}}'", r.key), false},
        {fmt::format("'{{\"{}\":\"false\"}}'", r.key), false}, {"'{}'", false}, {"NULL", false},
        {"'no es json'", false},
    };
    for (const Stored& s : stored) {
      SCOPED_TRACE(s.sql);
      exec("UPDATE auth_session SET orders_context_json = " + s.sql + " WHERE id = 1");
      exec("UPDATE desktop_users SET orders_context_json = " + s.sql + " WHERE remote_id = 40");
      for (const bool lan : {false, true}) {
        EXPECT_EQ(attempt(r.command, lan ? terminal(40) : RequestCtx::local()), s.refuses ? r.refusal : "done")
            << (lan ? "terminal" : "page");
      }
    }
    // The terminal user's own row decides, not the desktop's session.
    exec(fmt::format("UPDATE auth_session SET orders_context_json = '{{\"{}\":true}}' WHERE id = 1", r.key));
    exec(fmt::format("UPDATE desktop_users SET orders_context_json = '{{\"{}\":false}}' WHERE remote_id = 40", r.key));
    EXPECT_EQ(attempt(r.command, terminal(40)), r.refusal);
    EXPECT_EQ(attempt(r.command, RequestCtx::local()), "done");
    // A terminal user without a row: only the move must read one.
    const bool move = std::string(r.command) == "move_restaurant_order_table";
    EXPECT_EQ(attempt(r.command, terminal(41)),
              move ? "No se pudo comprobar el permiso para cambiar la mesa." : "done");
  }
}

}  // namespace
}  // namespace mq
