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
namespace mq::cash_cycle { struct CashCycleModeAnswer; }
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
// 'payment.updated' or 'payment.deleted') has not been accepted by the cloud;
// never on a standalone desktop ("sync_mode" "standalone"), which has none.
Result<void> turn_has_pending_payment_corrections(db::Conn& c, std::int64_t empresa_id,
                                                  std::string_view box_local_id);

// ---- what the outbox push calls (on the caller's connection, no transaction
// of its own) ----

struct WireEvent {
  std::string event_id;
  std::int64_t empresa_id = 0;
  std::string payload_json;
};
// Keeps the first payload of an event that carries `cash_reservation`; other
// events are left alone. A payload that does not parse fails with the
// parser's text.
Result<void> preserve_cash_wire_event(db::Conn& c, const WireEvent& event);
// Marks the box synced with the cloud's id and records its mapping.
Result<void> confirm_box_sync(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id,
                              std::int64_t remote_id, std::string_view synced_at);

// The turn's state as this edition answers it (fixed; the push refreshes it
// before it sends cash work).
Result<CashCycleModeAnswer> cash_cycle_state(bool online);

void register_cash_cycle(command::CommandTable& t);

}  // namespace mq::cash_cycle
