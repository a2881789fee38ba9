// What other units call of the receivables unit: its registration.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::receivables {

void register_receivables(command::CommandTable& t);

}  // namespace mq::receivables
