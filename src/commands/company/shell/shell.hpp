// The shell's own small commands. Other units reach them through the
// commands only.
#pragma once

namespace mq {
namespace command { class CommandTable; }

void register_shell(command::CommandTable& t);

}  // namespace mq
