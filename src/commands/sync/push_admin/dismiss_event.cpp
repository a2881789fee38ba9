// Giving an event up for good, behind the guards that keep the cash-turn
// order, unsent sales and channel adoptions whole.
#include <algorithm>
#include <string>

#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/sync/push_admin/operations.hpp"
#include "commands/sync/push_admin/outbox_conditions.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::push_admin {
namespace {

// A failed read of the database, as against stored data a guard refuses.
bool failed_read(const Error& e) {
  return e.kind == ErrorKind::Database || e.kind == ErrorKind::Busy || e.kind == ErrorKind::Corrupt;
}

// An event the warehouse's channel adoption waits for must reach the cloud.
// An adoption record the guard cannot use refuses; a failed read is the error.
Result<std::optional<Error>> adoption_refusal(const RequestCtx& ctx, db::Conn& c, const std::string& event_id,
                                              std::int64_t empresa_id) {
  auto config = sales_channels::load_sales_channels_config(ctx, c);
  if (!config.ok()) {
    if (failed_read(config.error())) return std::move(config).error();
    return std::optional<Error>{std::move(config).error()};
  }
  if (!*config) return std::optional<Error>{};
  const auto device = TRY(db::query_value<std::string>(
      c, "Error leyendo el identificador del equipo", "SELECT value FROM app_meta WHERE key='device_id'"));
  if (!device) return std::optional<Error>{Error{"No se pudo comprobar el equipo. No se puede descartar."}};
  auto adoption = sales_channels::load_warehouse_adoption_state(c, **config, empresa_id, *device);
  if (!adoption.ok()) {
    if (failed_read(adoption.error())) return std::move(adoption).error();
    return std::optional<Error>{std::move(adoption).error()};
  }
  const auto& needed = *adoption;
  if (std::binary_search(needed.begin(), needed.end(), event_id)) {
    return std::optional<Error>{Error{
        "Esta operación debe sincronizarse para completar la configuración del almacén. No se puede descartar; "
        "pulsa Reintentar todo y Sincronizar ahora."}};
  }
  return std::optional<Error>{};
}

bool is_sale_or_payment_event(std::string_view type) {
  return type == "sale.created" || type == "payment.created" || type == "payment.updated" ||
         type == "payment.deleted";
}

struct DismissedEvent {
  std::string type;
  std::string payload_json;
  std::string status;
};
constexpr auto json_record(const DismissedEvent*) { return json::record_of<DismissedEvent>("DismissedEvent"); }

}  // namespace

Result<std::optional<Error>> dismiss_refusal(const RequestCtx& ctx, db::Conn& c, const std::string& event_id,
                                             std::int64_t empresa_id) {
  if (auto refusal = TRY(adoption_refusal(ctx, c, event_id, empresa_id))) return refusal;
  constexpr std::string_view kContext = "Error leyendo la operación";
  auto st = c.prepare("SELECT type,payload_json FROM sync_events WHERE event_id=?1 AND empresa_id=?2");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, event_id).bind(2, empresa_id);
  const auto found = st->step();
  if (!found.ok()) return db::db_error(kContext, found.error());
  if (!*found) return std::optional<Error>{Error{"Operación no encontrada."}};
  const std::string type = st->text(0);
  const std::string payload = st->text(1);

  if (is_sale_or_payment_event(type)) {
    const auto unsent = TRY(db::query_value<std::int64_t>(
        c, "Error comprobando si el evento fue enviado",
        "SELECT EXISTS(SELECT 1 FROM sync_events e " + std::string(kEventSaleJoin) +
            " WHERE e.event_id=?1 AND e.empresa_id=?2 AND s.remote_id IS NULL AND s.deleted_at IS NULL)",
        event_id, empresa_id));
    if (unsent.value_or(0) != 0) {
      return std::optional<Error>{Error{
          "Esta venta todavía no está en la nube. No se puede descartar: pulsa Reintentar. Si el error sigue, "
          "avisa a soporte."}};
    }
  }
  const auto parsed = json::parse(payload);
  if (!parsed.ok()) return std::optional<Error>{Error{"No se pudo verificar la operación. No se puede descartar."}};
  if (parsed->is_object()) {
    const auto reservation = parsed->find("cash_reservation");
    if (reservation != parsed->end() && !reservation->is_null()) {
      return std::optional<Error>{
          Error{"Esta operación pertenece a un turno de caja y debe sincronizarse en orden. No se puede descartar."}};
    }
  }
  return std::optional<Error>{};
}

Result<void> dismiss_sync_event(const RequestCtx& ctx, db::Database& db, const std::string& eventId) {
  if (text::trim_unicode_space(eventId).empty()) return Error{"event_id requerido"};
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (auto refusal = TRY(dismiss_refusal(ctx, c, eventId, empresa_id))) return std::move(*refusal);
  const std::string now = time::now_rfc3339();
  // IMMEDIATE: the undo of a correction writes, and a read lock upgraded
  // later could meet another writer.
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Error descartando", tx.error());

  std::optional<DismissedEvent> open;
  {
    // An event already finished or an undone correction is not undone
    // again. Read and let go before the writes: no query of it is left on
    // its row at the commit.
    auto st = c.prepare(
        "SELECT type, payload_json, status FROM sync_events WHERE event_id = ?1 AND empresa_id = ?2\n"
        "AND status NOT IN ('applied','synced','done','dismissed','skipped')\n"
        "AND NOT (status = 'failed_permanent' AND COALESCE(error_message, '') LIKE 'REVERTIDO %')");
    // An unreadable event is not dismissed: it may be a correction to undo.
    if (!st.ok()) return db::db_error("Error descartando", st.error());
    st->bind(1, eventId).bind(2, empresa_id);
    const auto row = st->step();
    if (!row.ok()) return db::db_error("Error descartando", row.error());
    if (*row) {
      auto event = db::read_current_record<DismissedEvent, db::ColumnKinds::Converted>(*st);
      if (!event.ok()) return db::db_error("Error descartando", event.error());
      open = std::move(*event);
    }
  }
  if (open && payment_corrections::is_payment_correction_event(open->type)) {
    const auto reverted = payment_corrections::revert_payment_correction(c, empresa_id, open->payload_json, now);
    if (!reverted.ok()) {
      // The cloud refused it for good: dismissing it must still be possible.
      if (open->status != "failed_permanent") return reverted.error();
      log::error("sync", "No se pudo revertir la corrección descartada: {}",
                 redact::redact_text(reverted.error().message));
    }
  }
  const auto updated = db::execute(c, "Error descartando",
                                   "UPDATE sync_events SET status = 'dismissed', updated_at = ?1 WHERE event_id = ?2 "
                                   "AND status NOT IN ('applied','synced','done','dismissed','skipped') AND "
                                   "empresa_id = ?3",
                                   now, eventId, empresa_id);
  if (!updated.ok()) return updated.error();
  TRY(tx->commit("Error descartando"));
  return success();
}

}  // namespace mq::push_admin
