// The print event log and the page's bridge into the program log. Other
// units reach them through the commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::print_log {

void register_print_log(command::CommandTable& t);

}  // namespace mq::print_log
