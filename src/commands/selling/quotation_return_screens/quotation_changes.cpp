// The two changes the quotation screens make: the soft deletion, which also
// withdraws a creation event the cloud has never seen, and the billing mark.
#include "commands/selling/quotation_return_screens/operations.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::quotation_return_screens {
namespace {

// Only an event untouched since it was written, of this device, unanswered
// and tied to no cash reservation, can be withdrawn: any other may already
// be with the cloud.
constexpr std::string_view kWithdrawCreationSql =
    "UPDATE sync_events SET status = 'dismissed', updated_at = ?1 WHERE empresa_id = ?2 AND device_id = ?3 "
    "AND local_entity_id = ?4 AND type = 'quotation.created' AND status = 'pending' AND attempts = 0 "
    "AND last_attempt_at IS NULL AND remote_id IS NULL AND next_retry_at IS NULL AND created_at = updated_at "
    "AND NOT EXISTS (SELECT 1 FROM remote_mappings m WHERE m.empresa_id = ?2 AND m.local_id = ?4 "
    "AND m.entity_type = 'quotation') "
    "AND json_valid(payload_json) AND json_type(payload_json, '$.cash_reservation') IS NULL";

// Kept apart because SQLite refuses to prepare a statement that names a table the database lacks.
// It opens with " AND" to continue the WHERE of the withdrawal, and its ?2 is the same company id
// already bound there.
constexpr std::string_view kNotReservedSql =
    " AND NOT EXISTS (SELECT 1 FROM cash_cycle_wire_events w WHERE w.empresa_id = ?2 "
    "AND w.event_id = sync_events.event_id)";

}  // namespace

// Session, permission and view are settled before the savepoint opens, so a refused call has
// changed nothing. The deletion and the withdrawal of the event then share one savepoint and are
// committed together.
Result<void> delete_quotation_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  if (empresa_id < 1 || user_id < 1) return Error{"Sin sesión activa."};
  if (!TRY(has_permission(ctx, c, "quotations_delete"))) return Error{"No tienes permiso para eliminar cotizaciones."};
  TRY(quotations::require_quotation_in_view(ctx, c, local_id));
  // A missing device id does not stop the deletion; it only rules out the withdrawal further down,
  // which must match the event's own device.
  const auto device_id = TRY(db::query_value<std::string>(c, "No se pudo verificar el dispositivo",
                                                           "SELECT value FROM app_meta WHERE key = 'device_id'"));
  auto tx = TRY(db::savepoint_in(c, "delete_quotation"));
  struct Sync {
    std::string status;
    bool has_remote = false;
  };
  // Read before the UPDATE, since afterwards the row has a deleted_at and this condition would no
  // longer find it.
  auto st = c.prepare(
      "SELECT sync_status, remote_id IS NOT NULL FROM quotations "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL");
  if (!st.ok()) return Error{"Cotización no encontrada."};
  st->bind(1, local_id).bind(2, empresa_id);
  auto found = st->step();
  // A failed read, no row and a null sync_status all get the same answer.
  if (!found.ok() || !*found || st->is_null(0)) return Error{"Cotización no encontrada."};
  const Sync sync{st->text(0), st->int64(1) != 0};
  const std::string now = time::now_rfc3339();
  // One timestamp fills both columns, and the withdrawn event gets the same value.
  TRY(db::execute(c, "Error eliminando cotización",
                  "UPDATE quotations SET deleted_at = ?1, updated_at = ?1 "
                  "WHERE local_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL",
                  now, local_id, empresa_id));
  // Both signs must agree that the quotation never left the device: status "local" with a
  // remote_id already stored leaves the event alone, and so does any other status without one.
  if (sync.status == "local" && !sync.has_remote && device_id && !text::trim_unicode_space(*device_id).empty()) {
    const bool wire_table = TRY(db::query_exists(
        c, "Error buscando los eventos de caja",
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cash_cycle_wire_events'"));
    std::string sql(kWithdrawCreationSql);
    if (wire_table) sql += kNotReservedSql;
    // The values follow the numbering of both SQL pieces: ?1 time, ?2 company, ?3 device, ?4
    // quotation. An UPDATE that matches no event is no error in SQL, so the quotation is still
    // deleted when its event cannot be withdrawn.
    TRY(db::execute(c, "No se pudo cancelar el envío de la cotización", sql, now, empresa_id, *device_id,
                    local_id));
  }
  return tx.commit("Error eliminando la cotización");
}

// The length of the sale id is checked before anything is read. The update itself reports whether
// it found a live quotation, and a false becomes the error here.
Result<void> mark_quotation_billed_on(const RequestCtx& ctx, db::Conn& c, std::string_view quotation_local_id,
                                      std::optional<std::string_view> sale_local_id) {
  TRY(text::check_text_bounds({{"El identificador de la venta", sale_local_id, text::kIdBound}}));
  TRY(quotations::require_quotation_in_view(ctx, c, quotation_local_id));
  const bool found = TRY(quotations::mark_quotation_billed(c, quotation_local_id, sale_local_id, time::now_rfc3339(),
                                                           "Error actualizando cotización"));
  if (!found) return Error{"Cotización no encontrada o ya eliminada"};
  return success();
}

Result<void> delete_quotation(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = db.lock();
  return delete_quotation_on(ctx, guard.conn(), local_id);
}

Result<void> mark_quotation_billed(const RequestCtx& ctx, db::Database& db, std::string quotation_local_id,
                                   std::optional<std::string> sale_local_id) {
  auto guard = db.lock();
  // The view points into sale_local_id, which this function owns until the call returns; an absent
  // sale stays absent instead of becoming an empty text.
  return mark_quotation_billed_on(ctx, guard.conn(), quotation_local_id,
                                  sale_local_id ? std::optional<std::string_view>(*sale_local_id) : std::nullopt);
}

}  // namespace mq::quotation_return_screens
