// The window cursors' own declarations: the check that the claimed attempt is
// still this pull's.
#pragma once

#include "commands/sync/pull_delta/pull_delta.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_delta {

// The reservation (the claimed attempt) is still this pull's, in this
// session's context.
Result<void> check_pull_reservation(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                    const cloud::SyncSession& session);

}  // namespace mq::pull_delta
