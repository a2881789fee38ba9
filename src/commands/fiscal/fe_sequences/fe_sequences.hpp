// The sequence settings commands. Other units reach them through the
// commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::fe_sequences {

void register_fe_sequences(command::CommandTable& t);

}  // namespace mq::fe_sequences
