// The one place every command unit is registered.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq {

// Every command of the program, unit by unit.
void register_all(command::CommandTable& t);

}  // namespace mq
