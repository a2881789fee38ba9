#include "commands/restaurant/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::restaurant {

void register_restaurant(command::CommandTable& t) {
  t.add(CMD("create_restaurant_order", Sync, create_restaurant_order, "request"));
  t.add(CMD("fetch_restaurant_tables", Sync, fetch_restaurant_tables));
  t.add(CMD("create_space",            Sync, create_space,            "name", "warehouseId"));
  t.add(CMD("update_space",            Sync, update_space,            "remoteId", "name"));
  t.add(CMD("delete_space",            Sync, delete_space,            "remoteId"));
  t.add(CMD("create_table",            Sync, create_table,            "spaceId", "name", "capacity", "capacityEnabled"));
  t.add(CMD("update_table",            Sync, update_table,            "remoteId", "name", "capacity", "capacityEnabled"));
  t.add(CMD("delete_table",            Sync, delete_table,            "remoteId"));
}

}  // namespace mq::restaurant
