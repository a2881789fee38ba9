// The cloud-coordinated cash turn as this edition meets it: the turn is not
// offered (its commands answer fixed results), but a company database that
// another edition used may hold turn reservations, so the box close and the
// later sync units ask the readers below about them. The turn tables may be
// missing: every reader tests for them first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }

namespace mq::cash_cycle {

// ---- turn readers (the caller holds the lock) ----

// The user's newest open box of the company, or none when the user has none
// or a turn reservation is tied to it.
Result<std::optional<std::string>> load_open_box_for_cycle(db::Conn& c, std::int64_t empresa_id,
                                                           std::int64_t user_id);
// "Este turno requiere conciliación con la nube desde su reserva original."
// when a reservation of the company, in any state, is tied to the box.
Result<void> ensure_box_not_reserved(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id);
// Refuses while a correction of a payment stamped with the box (an outbox
// 'payment.updated' or 'payment.deleted') has not been accepted by the cloud.
Result<void> turn_has_pending_payment_corrections(db::Conn& c, std::int64_t empresa_id,
                                                  std::string_view box_local_id);

void register_cash_cycle(command::CommandTable& t);

}  // namespace mq::cash_cycle
