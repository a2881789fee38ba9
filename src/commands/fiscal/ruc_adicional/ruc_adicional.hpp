// Issuers: the company itself and its additional RUCs. Other units reach
// them through the commands only.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::ruc_adicional {

void register_ruc_adicional(command::CommandTable& t);

}  // namespace mq::ruc_adicional
