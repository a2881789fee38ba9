// Which outbox rows a push takes and how it holds them: the due rows of the
// pushed types, the recovery of rows left in transfer, the one-device batch
// and its reservation. Every function runs on the caller's locked connection.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::db {
class Conn;
class Stmt;
}  // namespace mq::db

namespace mq::sync_outbox {

// The types a push sends, in the order its statements list them. Rows of any
// other type (the catalogue's unit, brand and category updates) never leave.
inline constexpr std::array<std::string_view, 22> kPushableTypes = {
    "sale.created",       "sale.cancelled",  "sale.sri_updated",       "client.created",  "client.updated",
    "quotation.created",  "box.opened",      "box.closed",             "movement.created", "payment.created",
    "payment.updated",    "payment.deleted", "expense.created",        "expense.updated", "expense.deleted",
    "category.created",   "brand.created",   "sale_return.created",    "sale_return.sri_updated",
    "adjustment.created", "order.updated",   "order.table_moved"};

// A run reads this many candidates at most and sends at most kOutboxBatchSize.
inline constexpr int kOutboxCandidateLimit = 100;
inline constexpr std::size_t kOutboxBatchSize = 20;

// How long a reserved row stays out of every selection. It must outlast the
// connect and request limits of the push, or a slow answer would meet a
// second run sending the same rows.
inline constexpr std::chrono::seconds kOutboxReservation{120};

// The selection, oldest first (created_at, then rowid), at most 100 rows,
// columns named as OutboxRow's fields: ?1 this desktop's device id (standing
// in for a blank one), ?2 the company, ?3 now. An update of a client or a
// fiscal state waits while an earlier related event of the same entity is
// open, so the cloud never sees a revision before what it revises.
std::string build_outbox_query();

// Puts this desktop's rows of the company left 'in_flight' past their time
// back to 'pending'. `now` is RFC 3339. Error: "No se pudo recuperar la
// outbox: " + the engine's text.
Result<void> recover_outbox(db::Conn& c, std::int64_t empresa_id, std::string_view device_id, std::string_view now);

// recover_outbox, then counts the due rows of this desktop or of none
// (without the update hold): it reads every open row. Errors: those of
// recover_outbox, or "No se pudo consultar la outbox: " + the engine's text.
Result<std::int64_t> recover_and_count_outbox(db::Conn& c, std::int64_t empresa_id, std::string_view device_id,
                                              std::string_view now);

// The rows of build_outbox_query. Errors: "Error consultando eventos: " when
// the statement cannot be prepared, "Evento local ilegible: " when it fails
// or a row cannot be read (then nothing is answered).
Result<std::vector<OutboxRow>> select_outbox_candidates(db::Conn& c, std::int64_t empresa_id,
                                                        std::string_view device_id, std::string_view now);

// The accepted candidates of the first one's company and device, in order.
// "No se puede enviar un lote sin identidad de dispositivo." when the first
// has a blank device.
Result<std::vector<OutboxRow>> take_device_batch(std::vector<OutboxRow> accepted);

// Reads a row the reservation just wrote, from the statement standing on its
// columns: event_id, occurred_at, payload_hash, device_id, local_entity_id,
// type, next_retry_at, status (0-based 0 to 7), as the reservation left them.
using ReservedRowReader = std::function<void(const db::Stmt&)>;

// Reserves each row still due, open and with its hash unchanged:
// next_retry_at = `reserved_until`, sent_at_least_once = 1 (the hold-back's
// sign that the row may be in the cloud; nothing clears it), updated_at =
// `now`. A row another run took
// or its producer changed is left out silently; the answer keeps batch order.
// Each reserved row is handed to `read_reserved`, when given, as it is written.
// Inside one savepoint, all rows or none: "No se pudo reservar la outbox: ", "No se pudo reservar un
// evento: " or "No se pudo confirmar la reserva: " + the engine's text.
Result<std::vector<OutboxRow>> reschedule_outbox_event(db::Conn& c, const std::vector<OutboxRow>& batch,
                                                       std::string_view reserved_until, std::string_view now,
                                                       const ReservedRowReader& read_reserved = {});

}  // namespace mq::sync_outbox
