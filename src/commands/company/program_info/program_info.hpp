// The shell's own small commands. Other units reach them through the
// commands only.
#pragma once

namespace mq {
namespace command { class CommandTable; }

void register_program_info(command::CommandTable& t);

}  // namespace mq
