/*
 * Registers the restaurant orders pull as an Async command that names no page arguments.
 */
#include "commands/orders_pull/orders_pull.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::orders_pull {

void register_orders_pull(command::CommandTable& t) {
  t.add(CMD("pull_restaurant_orders", Async, pull_restaurant_orders));
}

}  // namespace mq::orders_pull
