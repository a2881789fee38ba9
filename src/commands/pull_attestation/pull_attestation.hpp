// The desktop's side of the readiness handshake with the cloud.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_attestation {

// Whether the stored client state's desired attestation is this device's and
// context's current one and the cloud acknowledged it.
Result<bool> load_attestation_state(db::Conn& c, std::string_view now_text);

}  // namespace mq::pull_attestation
