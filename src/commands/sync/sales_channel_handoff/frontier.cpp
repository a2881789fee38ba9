// The frontier a hand-over waits for and the shift events put back into the
// outbox so it can drain.
#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/sync/sales_channel_handoff/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"

namespace mq::sales_channel_handoff {
namespace {

// One element that is not a string rejects the whole list: dropping it would shorten the frontier
// and let it look drained too early.
Result<std::vector<std::string>> read_frontier_list(std::string_view text) {
  const json::Json list = TRY(json::parse(text));
  std::vector<std::string> ids;
  if (!list.is_array()) return Error{"Registro de operaciones por sincronizar inválido"};
  for (const auto& id : list) {
    if (!id.is_string()) return Error{"Registro de operaciones por sincronizar inválido"};
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace

// With company_wide the bound 1 makes the warehouse test true for every row. A shift open in
// warehouse 2 leaves warehouse 1 closed on its own, but not company-wide.
Result<bool> cash_shifts_closed(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id, bool company_wide) {
  const auto closed = TRY(db::query_value<std::int64_t>(
      c, "No se pudo comprobar el cierre de los turnos",
      "SELECT NOT EXISTS(SELECT 1 FROM boxes_local WHERE empresa_id=?1 AND (warehouse_id=?2 OR ?3) AND status=0 "
      "AND closed_at IS NULL AND deleted_at IS NULL)",
      empresa_id, warehouse_id, static_cast<std::int64_t>(company_wide)));
  return closed.value_or(0) != 0;
}

// Dismissed, skipped and permanently failed events are included, since the cloud has accepted none
// of them.
Result<std::vector<std::string>> list_unaccepted_event_ids(db::Conn& c, std::int64_t empresa_id) {
  return db::query_column<std::string>(
      c, "Error leyendo los eventos sin confirmar",
      "SELECT event_id FROM sync_events WHERE empresa_id=?1 AND status NOT IN ('synced','applied','done') "
      "ORDER BY rowid",
      empresa_id);
}

// The frontier is taken once per request and then read back unchanged. If events A and B are
// waiting at the capture and C is created later, the list stays A and B, so new work cannot keep
// the hand-over from finishing.
Result<std::vector<std::string>> capture_frontier(db::Conn& c, std::string_view request_id, std::int64_t empresa_id,
                                                  bool shifts_closed, std::string_view now) {
  const std::string key = "channel_frontier:" + std::string(request_id);
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo la frontera del canal", "SELECT value FROM app_meta WHERE key=?1", key));
  if (stored) return read_frontier_list(*stored);
  // The empty list is returned but not stored, so the real capture still happens once the shifts
  // are closed. An empty list captured after closing is stored and reused.
  if (!shifts_closed) return std::vector<std::string>{};
  std::vector<std::string> ids = TRY(list_unaccepted_event_ids(c, empresa_id));
  json::Json list = json::Json::array();
  for (const auto& id : ids) list.push_back(id);
  // A plain insert: a frontier that appeared meanwhile is never overwritten.
  TRY(db::execute(
      c, "Error guardando la frontera del canal", "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)", key,
      json::write_value(list), std::string(now)));
  return ids;
}

// An empty frontier is drained. An event whose row no longer exists gives no value and counts as
// not accepted.
Result<bool> frontier_drained(db::Conn& c, const std::vector<std::string>& frontier) {
  for (const auto& id : frontier) {
    // A failed read is an error, never "not drained yet".
    const auto accepted = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo el estado del evento",
        "SELECT status='synced' OR status='applied' OR status='done' FROM sync_events WHERE event_id=?1", id));
    if (!accepted || *accepted == 0) return false;
  }
  return true;
}

// Answers how many events were queued again. The savepoint keeps the updates together: a failure
// in one returns before the commit.
Result<std::int64_t> reset_sync_event_for_retry(db::Conn& c, const json::Json& config, std::int64_t empresa_id,
                                                std::string_view device_id, std::string_view now) {
  auto tx = TRY(db::savepoint_in(c, "channel_requeue"));
  const auto ids = TRY(sales_channels::load_warehouse_adoption_state(c, config, empresa_id, device_id));
  std::int64_t changed = 0;
  for (const auto& id : ids) {
    // Only dismissed or skipped shift events of this company and device change. Pending and failed
    // ones keep their attempts and error, so calling this on every run does not restart their
    // retries. Clearing next_retry_at makes the event due at once.
    changed += TRY(db::execute(
        c, "Error devolviendo los eventos de caja a la cola",
        "UPDATE sync_events SET status='pending',attempts=0,next_retry_at=NULL,error_message=NULL,updated_at=?1 "
        "WHERE event_id=?2 AND empresa_id=?3 AND device_id=?4 AND type IN ('box.opened','box.closed') "
        "AND status IN ('dismissed','skipped')",
        std::string(now), id, empresa_id, std::string(device_id)));
  }
  TRY(tx.commit("Error guardando el reintento del evento"));
  return changed;
}

}  // namespace mq::sales_channel_handoff
