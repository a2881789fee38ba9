// The carts of the sale screen put on hold. Other units reach them through
// the commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::held_orders {

void register_held_orders(command::CommandTable& t);

}  // namespace mq::held_orders
