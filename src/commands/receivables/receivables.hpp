// What other units call of the receivables unit: how the outbox push treats
// a payment correction the cloud answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::receivables {

// Whether the cloud refused a payment correction ("payment.updated" or
// "payment.deleted") for good with one of its correction codes (exact,
// case-sensitive): the correction is then undone on this desktop.
bool is_payment_correction_rejection(std::string_view event_type, std::string_view code);

// Forgets the journal backup kept for a payment correction once the cloud
// took it. "No se pudo limpiar el respaldo del asiento del abono: " + the
// engine's text.
Result<void> clear_payment_correction_restore(db::Conn& c, std::int64_t empresa_id,
                                              std::string_view payment_local_id);

// Undoes a correction the cloud refused for good: the payment back to the
// payload's "before" image, the sale's paid amount and state with it, the
// journal entry from its backup, all in one savepoint. A payload whose
// payment no longer shows the correction has nothing to undo and succeeds.
// "Corrección ilegible: " + the reader's text for a payload that is no JSON;
// any other failure answers its text and leaves nothing changed.
Result<void> revert_payment_correction(db::Conn& c, std::int64_t empresa_id, std::string_view payload_json,
                                       std::string_view now);

// The text stored on a refused correction event: "REVERTIDO " + code + ": "
// + message once undone, "REVERSION_FALLIDA " + code + ": " + message when
// the undo failed (the local correction then stays). Never fails.
std::string handle_payment_correction_rejection(db::Conn& c, std::int64_t empresa_id, std::string_view code,
                                                std::string_view message, std::string_view payload_json,
                                                std::string_view now);

}  // namespace mq::receivables
