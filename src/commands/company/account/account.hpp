// The administrator PIN reset and the account e-mail change: both confirmed
// by a code the cloud e-mails. Nothing here is offered to LAN terminals.
#pragma once

namespace mq {
namespace command { class CommandTable; }
namespace startup { class StartupSteps; }

void register_account(command::CommandTable& t);
// Registers PinRecoveryState once the start-up's own states are registered.
void register_account_startup(startup::StartupSteps& steps);

}  // namespace mq
