// The one place every command unit is registered.
#pragma once

namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }

namespace mq {

// Every command of the program, unit by unit, and the units' start-up steps.
void register_all(command::CommandTable& t, startup::StartupSteps& steps);

}  // namespace mq
