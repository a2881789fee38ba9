// The desktop's side of the readiness handshake with the cloud: what it wants
// acknowledged, the stored state of the exchange (app_meta
// "sync_readiness_client_v1") and the report each status call may carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/sync/pull_attestation/records.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_attestation {

// This desktop's Desired at `now`: the session's fingerprint, the stored
// device id (empty when none), the running version and, while the catalogue
// evidence is current, its generation and proof.
Result<pull_sync::Desired> compute_desired_state(db::Conn& c, std::string_view now);

// SHA-256 (lower-case hex) of the Desired's compact text, the evidence's
// members in ascending key order.
std::string desired_state_digest(const pull_sync::Desired& desired);

// The stored state when every member passes its checks, the pending report
// included; none for anything else.
std::optional<pull_sync::ClientState> parse_attestation_state(std::string_view text);

// Stores the state's compact text under "sync_readiness_client_v1".
Result<void> save_attestation_state(db::Conn& c, const pull_sync::ClientState& state, std::string_view now);

// In its own IMMEDIATE transaction: brings the stored state up to date with
// the Desired, decides whether a report is due, creates it and schedules its
// retry. Writes only when the state's text changed; an unreadable stored
// state is kept and answered without a state.
Result<StatusReadinessContext> prepare_status_readiness(db::Conn& c, std::string_view now);

// Whether the stored client state's desired attestation is this device's and
// context's current one, with evidence, and the cloud acknowledged it.
Result<bool> load_attestation_state(db::Conn& c, std::string_view now);

}  // namespace mq::pull_attestation
