/*
 * Adds the restaurant order handlers to the command table under their text names, with an
 * execution kind and the names of any arguments. pull_restaurant_orders is the only Async entry
 * and the only one marked writing_nothing; the preview is registered as Read.
 */
#include "commands/sync/pull_orders/inbox.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::pull_orders {

void register_pull_orders(command::CommandTable& t) {
  t.add(CMD("pull_restaurant_orders",             Async, pull_restaurant_orders).writing_nothing());
  t.add(CMD("list_restaurant_order_alerts",       Sync,  list_restaurant_order_alerts));
  t.add(CMD("preview_restaurant_order_alert",     Read,  preview_restaurant_order_alert,     "remoteId"));
  t.add(CMD("acknowledge_restaurant_order_alert", Sync,  acknowledge_restaurant_order_alert, "remoteId", "action",
            "expectedScope"));
  t.add(CMD("select_restaurant_orders_warehouse", Sync,  select_restaurant_orders_warehouse, "warehouseId"));
}

}  // namespace mq::pull_orders
