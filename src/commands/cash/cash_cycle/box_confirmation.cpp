// What the outbox push does for the cash turn on the connection it holds: it
// freezes the first wire payload of an event that carries a reservation, and
// confirms a box once the cloud accepted its opening or close. Neither opens
// a transaction: the push's own decides what is kept.
#include "commands/cash/cash_cycle/operations.hpp"
#include "core/db/query.hpp"

namespace mq::cash_cycle {

Result<void> preserve_cash_wire_event(db::Conn& c, const WireEvent& event) {
  auto payload = json::parse(event.payload_json);
  if (!payload.ok()) return std::move(payload).error();
  if (!payload->is_object() || !payload->contains("cash_reservation")) return success();
  // The first payload sent is the one the cloud checks origins against: a
  // later preservation keeps it.
  TRY(db::execute(c, "Error guardando el evento de caja enviado",
                  "INSERT OR IGNORE INTO cash_cycle_wire_events(event_id,empresa_id,payload_json) VALUES(?1,?2,?3)",
                  event.event_id, event.empresa_id, event.payload_json));
  return success();
}

Result<void> confirm_box_sync(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id,
                              std::int64_t remote_id, std::string_view synced_at) {
  if (remote_id < 1) return Error{"La nube devolvió una identidad de caja inválida."};
  const int changed = TRY(db::execute(
      c, "No se pudo confirmar la caja local",
      "UPDATE boxes_local SET sync_status='synced',remote_id=?1 WHERE local_id=?2 AND empresa_id=?3 "
      "AND (remote_id IS NULL OR remote_id=?1)",
      remote_id, box_local_id, empresa_id));
  if (changed != 1) {
    return Error{"La caja original no existe en esta empresa o su identidad remota es distinta."};
  }
  TRY(db::execute(c, "No se pudo registrar la identidad sincronizada de la caja",
                  "INSERT OR REPLACE INTO remote_mappings(local_id,remote_id,entity_type,empresa_id,synced_at) "
                  "VALUES(?1,?2,'box',?3,?4)",
                  box_local_id, remote_id, empresa_id, synced_at));
  return success();
}

}  // namespace mq::cash_cycle
