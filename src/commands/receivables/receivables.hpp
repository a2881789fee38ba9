// What other units call of the receivables unit: how the outbox push treats
// a payment correction the cloud answered.
#pragma once

#include <cstdint>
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

}  // namespace mq::receivables
