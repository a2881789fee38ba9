// Events that do not get through: their counts and the list the sync screen
// offers to retry or dismiss.
#include <string>
#include <vector>

#include "commands/sync/push_admin/operations.hpp"
#include "commands/sync/push_admin/outbox_conditions.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::push_admin {
namespace {

struct FailedEventRow {
  std::string event_id;
  std::string type;
  std::int64_t attempts = 0;
  std::string status;
  std::string error_message;
  std::string created_at;
  std::string updated_at;
};
constexpr auto json_record(const FailedEventRow*) { return json::record_of<FailedEventRow>("FailedEventRow"); }

// Returns the 200 most recently updated events at most, while failed_sync_count has no limit: with
// 250 failed events the count says 250 and the list holds 200. One unreadable row fails the whole
// list, so it is never silently short.
Result<std::vector<FailedEventRow>> read_failed_event_rows(db::Conn& c, std::int64_t empresa_id) {
  auto st = c.prepare(
      "SELECT event_id, type, attempts, status, COALESCE(error_message, '') AS error_message, created_at, "
      "updated_at\nFROM sync_events\nWHERE empresa_id = ?1 AND " +
      std::string(kFailedCondition) + "\nORDER BY updated_at DESC\nLIMIT 200");
  if (!st.ok()) return db::db_error("Error consultando eventos", st.error());
  st->bind(1, empresa_id);
  const auto columns = TRY(db::RecordColumns<FailedEventRow>::of(*st));
  std::vector<FailedEventRow> rows;
  while (true) {
    auto more = st->step();
    if (!more.ok()) return db::db_error("Error", more.error());
    if (!*more) break;
    auto row = columns.read(*st);
    if (!row.ok()) return db::db_error("No se pudo leer el detalle completo", row.error());
    rows.push_back(std::move(row).value());
  }
  return rows;
}

}  // namespace

// Shares kFailedCondition with the list query, so both agree on what counts as failed.
Result<std::int64_t> failed_sync_count(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, g.conn()));
  const auto n = TRY(db::query_value<std::int64_t>(
      g.conn(), "Error", "SELECT COUNT(*) FROM sync_events WHERE empresa_id = ?1 AND " + std::string(kFailedCondition),
      empresa_id));
  return n.value_or(0);
}

Result<std::vector<FailedSyncEvent>> get_failed_sync_events(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The rows are read to the end first, so this query is finished before dismiss_refusal runs its
  // own on the same connection.
  auto rows = TRY(read_failed_event_rows(c, empresa_id));
  std::vector<FailedSyncEvent> events;
  events.reserve(rows.size());
  for (auto& r : rows) {
    // Asks the same guards dismiss_sync_event applies, so the flag matches what a dismissal would
    // meet at this moment. An empty refusal means it can be dismissed; a failed read ends the
    // whole list with its error. This must come before the push below, which moves event_id out of
    // the row.
    const bool can_dismiss = !TRY(dismiss_refusal(ctx, c, r.event_id, empresa_id));
    events.push_back(FailedSyncEvent{std::move(r.event_id), std::move(r.type), can_dismiss, r.attempts,
                                     std::move(r.status), std::move(r.error_message), std::move(r.created_at),
                                     std::move(r.updated_at)});
  }
  return events;
}

// Counts sales, not events: a sale with one stuck creation and two stuck payments adds 1. It does
// not use kFailedCondition; an event still open counts once it has been attempted, and one with 0
// attempts does not. Sales that have a remote_id or are deleted are left out.
Result<std::int64_t> failed_unsent_sales_count(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, g.conn()));
  const auto n = TRY(db::query_value<std::int64_t>(
      g.conn(), "Error consultando ventas",
      "SELECT COUNT(DISTINCT s.local_id) FROM sync_events e " + std::string(kEventSaleJoin) +
          " WHERE e.empresa_id=?1 AND e.type IN ('sale.created','payment.created','payment.updated','payment."
          "deleted') AND e.status NOT IN ('applied','synced','done','dismissed','skipped') AND e.attempts > 0 AND "
          "s.remote_id IS NULL AND s.deleted_at IS NULL",
      empresa_id));
  return n.value_or(0);
}

Result<std::vector<json::Json>> get_recoverable_expenses() { return std::vector<json::Json>{}; }

}  // namespace mq::push_admin
