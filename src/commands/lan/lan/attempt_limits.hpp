// The LAN's wrong PINs and pairing codes are counted by auth's attempt
// limits, the local screen's PINs' too: the names the LAN unit uses.
#pragma once

#include "commands/company/auth/auth.hpp"

namespace mq::lan {

using auth::AttemptLimits;
using auth::AttemptRule;
using auth::lan_pairing_limits;
using auth::lan_pin_limits;
using auth::TryOutcome;
using auth::TryTicket;
using auth::wait_text;

}  // namespace mq::lan
