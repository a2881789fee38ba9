// The reserved rows as they leave: the check just before transport that
// nothing changed since the reservation, and the wire form of each event.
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

// Re-reads the reserved rows and answers their wire events in batch order
// when each is still there, unchanged, holding `reserved_until` and open. A
// blank stored device stands for `desktop_device_id`, as in the selection.
// Each wire event then passes the expense recovery audit
// (check_expense_recovery_audit), whose refusal fails the batch too.
// The first failure answers alone (no partial list): "Lote de transporte con
// orígenes mezclados; se conserva sin enviar.", "Evento ausente del origen
// reservado; se conserva sin enviar.", "La identidad o reserva del evento
// cambió antes del transporte.", the wire event's error, or "No se pudo
// preparar el transporte de outbox: " or "Transporte de outbox ilegible: " +
// the engine's text.
Result<std::vector<json::Json>> reload_batch_transport(db::Conn& c, const std::vector<OutboxRow>& reserved,
                                                       std::string_view reserved_until,
                                                       std::string_view desktop_device_id);

}  // namespace mq::sync_outbox
