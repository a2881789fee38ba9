// The guarded transaction in which one reserved event takes what followed
// its push: it goes ahead only while the row is still the one reserved and
// sent, so a late or repeated confirmation changes nothing.
#pragma once

#include <optional>
#include <string_view>

#include "core/db/database.hpp"
#include "core/result.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::sync_outbox {

// Begins the event's own transaction (a savepoint inside a caller's) and
// answers it while the row of that id, company and hash is open with
// next_retry_at = `reserved_until`; none (rolled back) when the reservation
// is no longer held. Errors: "No se pudo confirmar el evento local: " or "No
// se pudo verificar la reserva: " + the engine's text.
Result<std::optional<db::Tx>> begin_reserved_event(db::Conn& c, const OutboxRow& event,
                                                   std::string_view reserved_until);

// Reschedules a reserved event with the message (schedule_outbox_retry) in
// its guarded transaction: true when done, false when the reservation is no
// longer held. Errors: those of begin_reserved_event, of the retry, or "No se
// pudo guardar la confirmación: " + the engine's text.
Result<bool> confirm_local_event(db::Conn& c, const OutboxRow& event, std::string_view reserved_until,
                                 std::string_view message, std::string_view now);

}  // namespace mq::sync_outbox
