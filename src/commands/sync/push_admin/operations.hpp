// The unit's commands, for its binding rows and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/sync/push_admin/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::push_admin {

// The outbox rows of the pushed types that wait for a push and are due, of
// every company. Errors: "Error: " and the engine's text.
Result<std::int64_t> pending_sync_count(db::Database& db);

// The request company's outbox counters and the last pull, when it ran
// under the sync context in force. A failing read leaves its member at 0 or
// null; never fails.
Result<SyncSummary> get_sync_summary(const RequestCtx& ctx, db::Database& db);

// Open events the push tried, refused or annotated. "Error: " + the engine's
// text.
Result<std::int64_t> failed_sync_count(const RequestCtx& ctx, db::Database& db);

// The 200 most recently updated of those, each with whether it may be
// dismissed.
Result<std::vector<FailedSyncEvent>> get_failed_sync_events(const RequestCtx& ctx, db::Database& db);

// Sales the cloud does not know yet whose sale or payment event was tried.
Result<std::int64_t> failed_unsent_sales_count(const RequestCtx& ctx, db::Database& db);

// Queues failed events again at once: one open event by its id, or, for a
// blank id, every pending or failed one. Undone payment corrections stay.
// Answers how many were queued.
Result<std::int64_t> retry_failed_sync_event(const RequestCtx& ctx, db::Database& db, const std::string& eventId);

// Gives an open event up for good; a payment correction is undone with it.
Result<void> dismiss_sync_event(const RequestCtx& ctx, db::Database& db, const std::string& eventId);

// Always empty.
Result<std::vector<json::Json>> get_recoverable_expenses();

// The sentence that refuses dismissing the event, or none when it may be
// dismissed; a failed read is the error. The caller holds the lock.
Result<std::optional<Error>> dismiss_refusal(const RequestCtx& ctx, db::Conn& c, const std::string& event_id,
                                             std::int64_t empresa_id);

}  // namespace mq::push_admin
