// The page's view of the local error log. Other units reach it through the
// commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::error_log {

void register_error_log(command::CommandTable& t);

}  // namespace mq::error_log
