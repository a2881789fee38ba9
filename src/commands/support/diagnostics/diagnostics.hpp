// The page's view of the local error log. Other units reach it through the
// commands only.
#pragma once

namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }

namespace mq::diagnostics {

void register_diagnostics(command::CommandTable& t);
// At the start, the temporary files a cut-off export left in "soporte" go.
void register_diagnostics_startup(startup::StartupSteps& steps);

}  // namespace mq::diagnostics
