// Developer tools, which work only in development builds. Other units reach
// them through the commands only.
#pragma once

namespace mq {
namespace command { class CommandTable; }
void register_dev(command::CommandTable& t);
}  // namespace mq
