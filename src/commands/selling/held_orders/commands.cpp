/*
 * Binds the four held-cart operations to the command table, once for the page and once for LAN
 * terminals. A LAN handler decodes its argument, finds the call's database, takes a guard and runs
 * the same `_on` body the page's command runs. Holding and deleting take the exclusive lock, while
 * listing and resuming take a read guard.
 */
#include "commands/selling/held_orders/held_orders.hpp"
#include "commands/selling/held_orders/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::held_orders {
namespace {

// The same bodies for a terminal, each hold for the body alone.
Result<json::Json> lan_hold_current_sale(const command::LanCall& call) {
  // Decoded before the lock is taken, so a malformed request is answered without keeping others
  // waiting.
  const auto request = TRY(command::lan_read_arg<HoldOrderRequest>(call, "request"));
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  return command::lan_value(hold_current_sale_on(call.ctx, guard.conn(), request));
}

Result<json::Json> lan_get_held_orders(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto guard = TRY(db->read());
  return command::lan_value(held_orders_on(call.ctx, guard.conn()));
}

Result<json::Json> lan_resume_held_order(const command::LanCall& call) {
  const auto id = TRY(command::lan_read_arg<std::int64_t>(call, "id"));
  auto* db = TRY(command::lan_database(call));
  auto guard = TRY(db->read());
  return command::lan_value(resume_held_order_on(call.ctx, guard.conn(), id));
}

Result<json::Json> lan_delete_held_order(const command::LanCall& call) {
  const auto id = TRY(command::lan_read_arg<std::int64_t>(call, "id"));
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  return command::lan_value(delete_held_order_on(call.ctx, guard.conn(), id));
}

}  // namespace

void register_held_orders(command::CommandTable& t) {
  // Ties the kind's name to its table and to the check that decides who may see a row. The
  // commands below refer to the kind by this exact text.
  t.add_kind({"held_cart", "held_orders", require_held_cart_in_view});

  t.add(CMD("hold_current_sale", Sync, hold_current_sale, "request").names("request.id", "held_cart"));
  t.add(CMD("get_held_orders",   Read, get_held_orders).lists("held_cart"));
  t.add(CMD("resume_held_order", Read, resume_held_order, "id").names("id", "held_cart"));
  t.add(CMD("delete_held_order", Sync, delete_held_order, "id").names("id", "held_cart"));

  // These names repeat the ones registered above, so a renamed command has to change in both
  // lists.
  t.add_lan({"hold_current_sale", &lan_hold_current_sale});
  t.add_lan({"get_held_orders",   &lan_get_held_orders});
  t.add_lan({"resume_held_order", &lan_resume_held_order});
  t.add_lan({"delete_held_order", &lan_delete_held_order});
}

}  // namespace mq::held_orders
