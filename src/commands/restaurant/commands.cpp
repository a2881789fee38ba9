#include "commands/restaurant/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::restaurant {

void register_restaurant(command::CommandTable& t) {
  t.add(CMD("create_restaurant_order", Sync, create_restaurant_order, "request"));
}

}  // namespace mq::restaurant
