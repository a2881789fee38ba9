// The attestation state's own declarations: its step without the database.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/sync/pull_attestation/pull_attestation.hpp"
#include "commands/sync/pull_attestation/records.hpp"
#include "core/result.hpp"

namespace mq::pull_attestation {

// The preparation's decision on a readable state, without the database:
// brings `state` to `desired`, clamps its retry time, and answers the report
// to send now (the state then waits for its next retry), or none.
Result<std::optional<std::string>> step_attestation_state(pull_sync::ClientState& state,
                                                          const pull_sync::Desired& desired, std::string_view now);

}  // namespace mq::pull_attestation
