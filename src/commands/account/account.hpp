// The administrator PIN reset and the account e-mail change: both confirmed
// by a code the cloud e-mails. Nothing here is offered to LAN terminals.
#pragma once

namespace mq {
namespace command { class CommandTable; }
void register_account(command::CommandTable& t);
}  // namespace mq
