// The pull's stored cursors and the product window's retry wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }
namespace mq::pull_sync { struct PullAttemptClaim; }

namespace mq::pull_delta {

struct PullCursors {
  std::optional<std::string> last_pull_cursor;
  std::optional<std::string> product_pull_revision;
};

// app_meta last_pull_cursor and product_pull_revision_v2.
Result<PullCursors> read_pull_cursors(db::Conn& c);

// Gives the claimed attempt its next wait after a failed call. Own
// transaction; the claim is checked again first.
Result<void> schedule_product_retry_clock(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                          const cloud::SyncSession& session, std::int64_t now_unix);

}  // namespace mq::pull_delta
