// What one sync status call takes from the readiness handshake.
#pragma once

#include <optional>
#include <string>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_sync/records.hpp"

namespace mq::pull_attestation {

// The preparation before a status request. Without `state` the stored state
// is unreadable: the call sends V2-Ready "false" and no report, and the text
// stays as it was.
struct StatusReadinessContext {
  std::optional<pull_sync::ClientState> state;
  std::optional<std::string> stored_text;  // as app_meta holds it after the preparation
  cloud::SyncSession session;
  pull_sync::Desired desired;
  std::optional<std::string> report;  // the report to send now, when one is due
};

}  // namespace mq::pull_attestation
