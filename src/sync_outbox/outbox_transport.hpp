// The reserved rows as they leave: their reservation, the check that each is
// the row selected, and the wire form of each event.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// The four revision types: their wire events carry operation_version 2, and
// the cloud must answer that version to have them applied.
bool is_revision_type(std::string_view type);

// A UUID text (hyphenated, 32 plain digits, braced or URN) unchanged, any
// other text as the name-based (SHA-1) UUID of its bytes in the OID
// namespace, lower-case: the cloud keys entities by UUID, and one local id
// must always give the same one.
std::string canonical_uuid_text(std::string_view text);

// One event as the cloud receives it: event_id, local_entity_id (canonical),
// type, occurred_at, payload_hash ("sha256:" + the stored digest, or of the
// payload's sorted compact text when it has a "cash_reservation" key), the
// parsed payload, and operation_version 2 for the four revision types.
// "Evento local con JSON inválido; se conserva sin enviar." for a payload
// that does not parse.
Result<json::Json> build_outbox_wire_event(const OutboxRow& row, std::string_view occurred_at);

// A batch reserved for its request: the rows reserved, in batch order, and
// their wire events, or why the batch must stay home (its rows reserved all
// the same, to be rescheduled with that text).
struct ReservedBatch {
  std::vector<OutboxRow> reserved;
  Result<std::vector<json::Json>> wire_events = std::vector<json::Json>{};
};

// Reserves the batch (reschedule_outbox_event) and builds each reserved
// row's wire event from the row as the reservation left it, never read
// again: its stored occurred_at, and a check that it is the row selected
// (same hash, type and entity, its device or, blank, `desktop_device_id`),
// holding `reserved_until` and open. Each wire event then passes the
// expense recovery audit (check_expense_recovery_audit), whose refusal fails
// the batch too. The reservation's errors end it; the batch's failure
// answers alone (no partial list): "Lote de transporte con orígenes
// mezclados; se conserva sin enviar.", "La identidad o reserva del evento
// cambió antes del transporte.", the wire event's error, or "Transporte de
// outbox ilegible: " + the engine's text or the column that is no text.
Result<ReservedBatch> reserve_batch_transport(db::Conn& c, const std::vector<OutboxRow>& batch,
                                              std::string_view reserved_until, std::string_view now,
                                              std::string_view desktop_device_id);

}  // namespace mq::sync_outbox
