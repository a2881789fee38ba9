// The "/pull" window of a pull run: one call in legacy mode; in incremental
// mode one call per product delta page, from the stored checkpoint, until
// the window is complete or 200 calls were made. Every call claims the
// company's window attempt first; a failure after the claim pushes its retry
// wait back. Each answer is applied whole, with its cursors, by
// apply_pull_changes.
//
// A page commits only with the confirmation of the reservation its call
// claimed, so a page whose claim another run took stores nothing. While the
// delta window has a page pending, the pull cursor stays where it was: the next
// pull asks for the rest of the window before anything newer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_delta/pull_delta.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_transport/pull_transport.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::pull_window_scan {

// What the page applier needs of the scan besides the answer.
struct PullChangesContext {
  bool first_pull_done = false;
  bool full_snapshot = false;
  std::optional<pull_sync::CheckedProductDelta> delta;
  pull_delta::PullCursors cursors;
  std::optional<pull_sync::PullAttemptClaim> claim;
  const cloud::SyncSession* session = nullptr;
};

struct PullChangesCounts {
  std::int64_t products = 0;  // records of changes.products.created
  std::int64_t clients = 0;   // rows the clients section added
};

// Applies one "/pull" answer in one BEGIN IMMEDIATE transaction: every
// section, the cursors and the delta checkpoint, or nothing.
Result<PullChangesCounts> apply_pull_changes(db::Conn& c, const json::Json& answer, const PullChangesContext& context);

struct WindowScanInputs {
  cloud::SyncSession session;
  std::optional<std::string> since;
  bool incremental = false;
  bool first_pull_done = false;
  bool force = false;
  pull_transport::PullTransportInputs transport;
};

struct PullWindowOutcome {
  std::vector<std::string> warnings;
  std::int64_t products = 0;
  std::int64_t clients = 0;
  bool complete = false;            // the scan reached the end of the window
  bool server_incremental = false;  // the last answer's strategy was "incremental_v2"
};

// The steps of one call that live in other units, the real functions by
// default; a test puts its own in place of some.
struct WindowScanSteps {
  Result<std::optional<pull_sync::PullAttemptClaim>> (*claim_attempt)(db::Conn&, const cloud::SyncSession&,
                                                                      std::int64_t,
                                                                      bool) = &pull_sync::claim_pull_attempt;
  Result<std::optional<pull_sync::Pending>> (*read_pending)(db::Conn&, std::string_view,
                                                            std::int64_t) = &pull_sync::read_pending_product_pull;
  Result<pull_delta::PullCursors> (*read_cursors)(db::Conn&) = &pull_delta::read_pull_cursors;
  Result<std::int64_t> (*read_stock_revision)(db::Conn&) = &pull_sync::read_channel_stock_revision;
  Result<std::optional<pull_sync::CheckedProductDelta>> (*check_delta)(
      const json::Json&, const std::optional<pull_sync::Pending>&, const std::optional<std::string>&, std::int64_t,
      std::string_view) = &pull_sync::check_product_delta;
  Result<PullChangesCounts> (*apply_changes)(db::Conn&, const json::Json&,
                                             const PullChangesContext&) = &apply_pull_changes;
  Result<void> (*schedule_retry)(const pull_sync::PullAttemptClaim&, db::Conn&, const cloud::SyncSession&,
                                 std::int64_t) = &pull_delta::schedule_product_retry_clock;
};
// The steps a run takes.
inline constexpr WindowScanSteps kWindowScanSteps{};

// The database lock is never held while a request is awaited; it is held
// without a break across the handling of one answer.
Result<PullWindowOutcome> scan_pull_window(db::Database& db, const WindowScanInputs& in,
                                           const WindowScanSteps& steps = kWindowScanSteps);

}  // namespace mq::pull_window_scan
