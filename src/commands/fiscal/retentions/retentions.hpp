// Withholding vouchers recorded on a sale. Other units reach them through
// the commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::retentions {

void register_retentions(command::CommandTable& t);

}  // namespace mq::retentions
