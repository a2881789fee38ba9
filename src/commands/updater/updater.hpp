// Updates as the page sees them. Other units reach them through the commands
// only.
#pragma once

namespace mq {
namespace command { class CommandTable; }

void register_updater(command::CommandTable& t);

}  // namespace mq
