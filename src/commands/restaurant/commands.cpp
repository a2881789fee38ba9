/*
 * Maps each restaurant command name to the function that serves it, along with the names of the
 * arguments the function takes after the context and the database.
 */
#include "commands/restaurant/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::restaurant {

// Argument names stand in the order of the function's parameters, optional ones included: for
// `create_table`, "spaceId", "name", "capacity" and "capacityEnabled" line up with `space_id`,
// `name`, `capacity` and `capacity_enabled`. Reordering parameters in operations.hpp means
// reordering the names here.
void register_restaurant(command::CommandTable& t) {
  t.add(CMD("create_restaurant_order", Sync, create_restaurant_order, "request"));
  t.add(CMD("append_restaurant_order_items", Sync, append_restaurant_order_items, "request"));
  t.add(CMD("update_restaurant_order_lines", Sync, update_restaurant_order_lines, "request"));
  t.add(CMD("fetch_active_orders",     Sync, fetch_active_orders));
  t.add(CMD("fetch_kitchen_orders",    Sync, fetch_kitchen_orders));
  t.add(CMD("load_restaurant_order",   Sync, load_restaurant_order,   "saleLocalId"));
  t.add(CMD("toggle_kitchen_item",     Async, toggle_kitchen_item,    "request"));
  t.add(CMD("mark_kitchen_order_ready", Async, mark_kitchen_order_ready, "saleLocalId"));
  t.add(CMD("fetch_restaurant_tables", Sync, fetch_restaurant_tables));
  t.add(CMD("create_space",            Sync, create_space,            "name", "warehouseId"));
  t.add(CMD("update_space",            Sync, update_space,            "remoteId", "name"));
  t.add(CMD("delete_space",            Sync, delete_space,            "remoteId"));
  t.add(CMD("create_table",            Sync, create_table,            "spaceId", "name", "capacity", "capacityEnabled"));
  t.add(CMD("update_table",            Sync, update_table,            "remoteId", "name", "capacity", "capacityEnabled"));
  t.add(CMD("delete_table",            Sync, delete_table,            "remoteId"));
}

}  // namespace mq::restaurant
