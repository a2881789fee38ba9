// Card payments through Payphone, reached only through the cloud, and the
// local payment method and bank row that stand for it. What other units
// call: the registration.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::payphone {

void register_payphone(command::CommandTable& t);

}  // namespace mq::payphone
