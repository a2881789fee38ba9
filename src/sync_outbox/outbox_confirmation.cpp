/*
 * Ties what is written after a push to the reservation made before it. The savepoint is opened
 * first and the row checked inside it, so the check and the caller's writes belong to one
 * transaction. The caller must commit what it receives.
 */
#include "sync_outbox/outbox_confirmation.hpp"

#include "core/db/query.hpp"
#include "sync_outbox/push_retry.hpp"

namespace mq::sync_outbox {

Result<std::optional<db::Tx>> begin_reserved_event(db::Conn& c, const OutboxRow& event,
                                                   std::string_view reserved_until) {
  auto tx = db::savepoint_in(c, "outbox_confirmation");
  if (!tx.ok()) return db::db_error("No se pudo confirmar el evento local", tx.error());
  // The reservation time serves as the token: a row reserved again carries another next_retry_at
  // and no longer matches.
  const bool held = TRY(db::query_exists(
      c, "No se pudo verificar la reserva",
      "SELECT 1 FROM sync_events WHERE event_id = ?1 AND empresa_id = ?2 AND payload_hash = ?3 "
      "AND next_retry_at = ?4 AND status IN ('pending', 'failed')",
      event.event_id, event.empresa_id, event.payload_hash, std::string(reserved_until)));
  if (!held) return std::optional<db::Tx>{};
  return std::optional<db::Tx>{std::move(tx).value()};
}

Result<bool> confirm_local_event(db::Conn& c, const OutboxRow& event, std::string_view reserved_until,
                                 std::string_view message, std::string_view now) {
  auto tx = TRY(begin_reserved_event(c, event, reserved_until));
  if (!tx) return false;
  // A failure here returns before the commit, so the retry is not kept half written.
  TRY(schedule_outbox_retry(c, event.event_id, message, now));
  TRY(tx->commit("No se pudo guardar la confirmación"));
  return true;
}

}  // namespace mq::sync_outbox
