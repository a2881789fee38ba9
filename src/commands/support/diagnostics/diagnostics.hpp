// The page's view of the local error log. Other units reach it through the
// commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::diagnostics {

void register_diagnostics(command::CommandTable& t);

}  // namespace mq::diagnostics
