// The backup screen: its settings and the program's log file. Other units
// reach them through the commands only.
#pragma once

namespace mq {
namespace command { class CommandTable; }
void register_backup(command::CommandTable& t);
}  // namespace mq
