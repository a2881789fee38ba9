// Suppliers, purchases, payables and the purchase import. Other units read
// the purchase tables directly (receipts, box sums, expenses); they call
// nothing here but the registration.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::purchases {

void register_purchases(command::CommandTable& t);

}  // namespace mq::purchases
