// The pull's stored cursors, the product delta checkpoint and the product
// window's reservation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_delta {

struct PullCursors {
  std::optional<std::string> last_pull_cursor;
  std::optional<std::string> product_pull_revision;
};

// app_meta last_pull_cursor and product_pull_revision_v2.
Result<PullCursors> read_pull_cursors(db::Conn& c);

// Where a product delta window stands after one of its pages, with what the
// pull found stored when it began.
struct ProductDeltaCheckpoint {
  std::string context;  // the sync context digest the page was fetched under
  std::string until;
  std::optional<pull_sync::Pending> pending;  // none: the page ended the window
  std::optional<std::string> started_pending_cursor;
  std::int64_t company_id = 0;
  std::optional<std::string> from;
  PullCursors started_cursors;
};

// Inside the caller's transaction: refuses when the session, the stored
// pending page or either cursor changed since the pull began; then stores
// the pending page (or, at the window's end, removes it, confirms the
// catch-up and marks the end) and renews the revision.
Result<void> save_product_delta_checkpoint(const ProductDeltaCheckpoint& checkpoint, db::Conn& c,
                                           std::string_view now);

// Gives the claimed attempt its next wait after a failed call, with no
// owner. Own transaction; the reservation is checked again first.
Result<void> schedule_product_retry_clock(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                          const cloud::SyncSession& session, std::int64_t now_unix);

// Ends the reservation with the page that completed, inside the page's
// transaction.
Result<void> confirm_pull_reservation(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                      const cloud::SyncSession& session);

}  // namespace mq::pull_delta
