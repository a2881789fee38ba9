// Putting failed events back in the queue for the next push.
#include <string>

#include "commands/sync/push_admin/operations.hpp"
#include "commands/sync/push_admin/outbox_conditions.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::push_admin {

Result<std::int64_t> retry_failed_sync_event(const RequestCtx& ctx, db::Database& db, const std::string& eventId) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::string now = time::now_rfc3339();
  // error_message stays: a queued event keeps showing as failed until the
  // push finishes it. sent_at_least_once stays too: an event queued again may
  // be in the cloud already, and the pull's hold-back reads that mark.
  if (text::trim_unicode_space(eventId).empty()) {
    // Rows the push holds ('in_flight') are left to it; one named event is
    // taken back from it on purpose. The open rows are few beside the
    // finished ones, which the statistics cannot tell: found by their status.
    return TRY(db::execute(c, "Error reencolando",
                           "UPDATE sync_events SET status = 'pending', attempts = 0, next_retry_at = NULL, "
                           "updated_at = ?1 WHERE empresa_id = ?2 AND "
                           "unlikely(status IN ('pending','failed','failed_permanent')) AND NOT " +
                               std::string(kRevertedCorrectionCondition),
                           now, empresa_id));
  }
  return TRY(db::execute(c, "Error reencolando",
                         "UPDATE sync_events SET status = 'pending', attempts = 0, next_retry_at = NULL, updated_at = "
                         "?1 WHERE event_id = ?2 AND status NOT IN ('applied','synced','done','dismissed','skipped') "
                         "AND empresa_id = ?3 AND NOT " + std::string(kRevertedCorrectionCondition),
                         now, eventId, empresa_id));
}

}  // namespace mq::push_admin
