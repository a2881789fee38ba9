// The buyer lookup by identity card or RUC. Other units reach it through the
// command only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::client_lookup {

void register_client_lookup(command::CommandTable& t);

}  // namespace mq::client_lookup
