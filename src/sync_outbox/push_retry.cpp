/*
 * Works out how long a failed event waits and writes that to its row. The scheduler reads the
 * attempts made so far, derives the next time from them, then updates a pending row or, when that
 * changed nothing, a failed or in-flight one. Both updates raise the count, so later calls climb
 * to the longer waits.
 */
#include "sync_outbox/push_retry.hpp"

#include "core/db/query.hpp"
#include "core/redact/redact.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::sync_outbox {

std::chrono::seconds outbox_retry_delay(std::string_view event_id, std::int64_t attempts) {
  const std::int64_t delay = attempts < 1 ? 30 : attempts == 1 ? 120 : attempts == 2 ? 600 : attempts == 3 ? 1800 : 3600;
  std::uint64_t byte_sum = 0;
  // Plain char may be signed; the cast keeps bytes above 127 positive in the sum.
  for (char ch : event_id) byte_sum += static_cast<unsigned char>(ch);
  // Integer arithmetic, multiplied before dividing: the id "ab" sums to 195, 195 % 21 is 6, so a
  // delay of 30 gains 6 * 30 / 100 = 1 and the wait is 31 s, while 1800 gains 108.
  const auto spread = static_cast<std::int64_t>(byte_sum % 21) * delay / 100;
  return std::chrono::seconds(delay + spread);
}

Result<void> schedule_outbox_retry(db::Conn& c, std::string_view event_id, std::string_view message,
                                   std::string_view now) {
  const auto attempts = TRY(db::query_value<std::int32_t>(c, "No se pudo leer el reintento de sync",
                                                          "SELECT attempts FROM sync_events WHERE event_id = ?1",
                                                          std::string(event_id)));
  // A missing event counts as zero attempts here; neither update then matches a row, and the call
  // still succeeds.
  const std::string next = time::to_rfc3339(time::now() + outbox_retry_delay(event_id, attempts.value_or(0)));
  // Messages may carry a cloud body: stored masked, after the cut.
  const std::string stored = redact::redact_text(text::first_repaired_chars(message, 500));
  // A pending row keeps its status unwritten: writing it makes SQLite test
  // the row against every index filtered on status, one of which reads the
  // payload's JSON.
  const int kept_pending =
      TRY(db::execute(c, "No se pudo conservar el reintento de sync",
                      "UPDATE sync_events SET error_message = ?1, attempts = attempts + 1, next_retry_at = ?2, "
                      "updated_at = ?3 WHERE event_id = ?4 AND status = 'pending'",
                      stored, next, std::string(now), std::string(event_id)));
  if (kept_pending > 0) return success();
  TRY(db::execute(c, "No se pudo conservar el reintento de sync",
                  "UPDATE sync_events SET status = 'pending', error_message = ?1, attempts = attempts + 1, "
                  "next_retry_at = ?2, updated_at = ?3 WHERE event_id = ?4 "
                  "AND status IN ('failed', 'in_flight')",
                  stored, next, std::string(now), std::string(event_id)));
  return success();
}

}  // namespace mq::sync_outbox
