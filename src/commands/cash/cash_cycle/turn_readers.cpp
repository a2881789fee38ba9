// What the box close and the later sync units ask about cash-turn
// reservations and unconfirmed payment corrections. The turn tables exist
// only in databases an edition with the cash turn has used, so each reader
// tests for them before reading.
#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "core/db/query.hpp"
#include "db/queries/schema_queries.hpp"

namespace mq::cash_cycle {

namespace {

constexpr std::string_view kTurnReadContext = "Error leyendo las reservas de turno";

Result<bool> reservations_table_exists(db::Conn& c) {
  auto found = db::table_exists(c, "cash_cycle_reservations");
  if (!found.ok()) return db::db_error(kTurnReadContext, found.error());
  return *found;
}

Result<bool> box_has_reservation(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id) {
  if (!TRY(reservations_table_exists(c))) return false;
  return db::query_exists(c, kTurnReadContext,
                          "SELECT 1 FROM cash_cycle_reservations WHERE empresa_id=?1 AND local_box_id=?2",
                          empresa_id, box_local_id);
}

}  // namespace

Result<std::optional<std::string>> load_open_box_for_cycle(db::Conn& c, std::int64_t empresa_id,
                                                           std::int64_t user_id) {
  const auto box = TRY(db::query_value<std::string>(
      c, "Error buscando la caja abierta",
      "SELECT local_id FROM boxes_local WHERE empresa_id=?1 AND user_id=?2 AND status=0 AND closed_at IS NULL "
      "AND deleted_at IS NULL ORDER BY opened_at DESC LIMIT 1",
      empresa_id, user_id));
  if (!box) return std::optional<std::string>{};
  if (TRY(box_has_reservation(c, empresa_id, *box))) return std::optional<std::string>{};
  return box;
}

Result<void> ensure_box_not_reserved(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id) {
  if (TRY(box_has_reservation(c, empresa_id, box_local_id))) {
    return Error{"Este turno requiere conciliación con la nube desde su reserva original."};
  }
  return success();
}

Result<void> turn_has_pending_payment_corrections(db::Conn& c, std::int64_t empresa_id,
                                                  std::string_view box_local_id) {
  // A standalone desktop has no cloud to take the correction: waiting for one
  // would keep the box open for ever.
  const auto mode = TRY(db::query_value<std::string>(c, "No se pudieron revisar las correcciones del turno",
                                                     "SELECT value FROM app_meta WHERE key = 'sync_mode'"));
  if (mode == "standalone") return success();
  const bool pending = TRY(db::query_exists(
      c, "No se pudieron revisar las correcciones del turno",
      "SELECT 1 FROM payment_sales ps JOIN sync_events se "
      "ON se.empresa_id = ps.empresa_id AND se.local_entity_id = ps.local_id "
      "AND se.type IN ('payment.updated', 'payment.deleted') "
      "WHERE ps.empresa_id = ?1 AND ps.box_id = ?2 "
      "AND se.status NOT IN ('applied', 'failed_permanent', 'dismissed', 'skipped') LIMIT 1",
      empresa_id, box_local_id));
  if (pending) {
    return Error{
        "Hay una corrección de cobro de este turno que todavía no llega a la nube. Sincroniza y vuelve a cerrar "
        "la caja."};
  }
  return success();
}

}  // namespace mq::cash_cycle
