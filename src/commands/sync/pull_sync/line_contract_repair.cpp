/*
 * Decides whether a sale's waiting line repair may go ahead, judging by the sale itself and by the
 * sync events tied to it, its payments or its remote id. A repair row waits while confirmed is 0,
 * and abandoning sets it to -1, after which it is no longer considered. Asking for readiness can
 * therefore write to the database as well as read it.
 */
#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::pull_sync {
namespace {

// -1 abandon, 0 wait, 1 ready.
constexpr const char* kRepairReadiness =
    "-- CROSS JOIN fixes the lookup order even before SQLite has ANALYZE statistics.\n"
    "WITH related(status) AS MATERIALIZED (\n"
    "  SELECT e.status FROM sales s CROSS JOIN sync_events e\n"
    "    ON e.empresa_id=s.empresa_id AND e.local_entity_id=s.local_id\n"
    "   WHERE s.empresa_id=?1 AND s.remote_id=?2\n"
    "  UNION ALL\n"
    "  SELECT e.status FROM sales s CROSS JOIN payment_sales p ON p.sale_local_id=s.local_id\n"
    "    CROSS JOIN sync_events e ON e.empresa_id=s.empresa_id AND e.local_entity_id=p.local_id\n"
    "   WHERE s.empresa_id=?1 AND s.remote_id=?2\n"
    "  UNION ALL\n"
    "  SELECT status FROM sync_events\n"
    "   WHERE empresa_id=?1 AND type='order.updated'\n"
    "     AND CASE WHEN json_valid(payload_json) THEN json_extract(payload_json,'$.remote_id') END=?2\n"
    ")\n"
    "SELECT CASE\n"
    "  WHEN NOT EXISTS (SELECT 1 FROM sales WHERE empresa_id=?1 AND remote_id=?2 AND deleted_at IS NULL\n"
    "                     AND COALESCE(sri_state,'') NOT IN ('ANULADA','ANULADA NC','ANULADO')) THEN -1\n"
    "  WHEN EXISTS (SELECT 1 FROM related WHERE status IN ('failed_permanent','synced','done')) THEN -1\n"
    "  WHEN EXISTS (SELECT 1 FROM related\n"
    "                WHERE COALESCE(status,'') NOT IN ('applied','dismissed','skipped')) THEN 0\n"
    "  ELSE 1 END";

}  // namespace

// The key is per company, such as "line_contract_2_seen:7" for company 7. A repeated call leaves
// the existing mark and its time untouched.
Result<void> mark_line_contract_2_seen(db::Conn& c, std::int64_t empresa_id) {
  return run_bound(c, "INSERT OR IGNORE INTO app_meta(key,value,updated_at) VALUES(?1,'2',datetime('now'))",
                   {"line_contract_2_seen:" + std::to_string(empresa_id)});
}

// The first matching case decides. With one event 'applied' and another 'failed_permanent' the
// repair is abandoned; with 'applied' and a status outside the settled ones it waits; with no
// related events on a live sale it is ready.
Result<bool> line_contract_repair_ready(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id) {
  const auto waiting = TRY(db::query_value<std::int64_t>(
      c, "Error consultando la reparación de detalles",
      "SELECT EXISTS(SELECT 1 FROM line_contract_repairs WHERE empresa_id=?1 AND remote_id=?2 AND confirmed=0)",
      empresa_id, remote_id));
  if (waiting.value_or(0) == 0) return false;
  // A failed query returns its error through TRY and never reaches the -1 default, so a database
  // fault does not abandon a repair.
  const auto outcome = TRY(db::query_value<std::int64_t>(c, "Error consultando el estado de la reparación de detalles",
                                                         kRepairReadiness, empresa_id, remote_id))
                           .value_or(-1);
  if (outcome < 0) {
    TRY(abandon_line_contract_repairs(c, empresa_id, remote_id));
    return false;
  }
  // Outcome 0 also answers false but leaves the row waiting, so a later call can still find it
  // ready.
  return outcome == 1;
}

Result<void> abandon_line_contract_repairs(db::Conn& c, std::int64_t empresa_id,
                                           const std::optional<std::int64_t>& remote_id) {
  // An absent sale id is bound as NULL, which makes the "?2 IS NULL" test hold and widens the
  // update to the whole company. The confirmed=0 condition keeps repairs already decided as they
  // are.
  BoundValue sale = nullptr;
  if (remote_id) sale = *remote_id;
  return run_bound(c,
                   "UPDATE line_contract_repairs SET confirmed=-1 WHERE empresa_id=?1 AND confirmed=0 AND (?2 IS NULL "
                   "OR remote_id=?2)",
                   {empresa_id, sale});
}

}  // namespace mq::pull_sync
