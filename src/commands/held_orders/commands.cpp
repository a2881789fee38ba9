/*
 * Adds the four held-order commands to the given table, all as Sync; the string after a handler
 * names its request argument, and get_held_orders takes none.
 */
#include "commands/held_orders/held_orders.hpp"
#include "commands/held_orders/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::held_orders {

void register_held_orders(command::CommandTable& t) {
  t.add(CMD("hold_current_sale", Sync, hold_current_sale, "request"));
  t.add(CMD("get_held_orders",   Sync, get_held_orders));
  t.add(CMD("resume_held_order", Sync, resume_held_order, "id"));
  t.add(CMD("delete_held_order", Sync, delete_held_order, "id"));
}

}  // namespace mq::held_orders
