// Refunds the cloud's paid amount of a sale does not hold yet.
#include "commands/sync/pull_rebase/pull_rebase.hpp"

#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::pull_rebase {

namespace {

// An event of the return the cloud has not applied: one given up never
// reaches it, and the shop's figure stands.
#define MQ_REBASE_RETURN_EVENT_WAITS                                                       \
  "se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id AND se.status NOT IN " \
  "('applied','synced','done')"
#define MQ_REBASE_RETURN_CREATION_WAITS \
  "EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.created' AND " MQ_REBASE_RETURN_EVENT_WAITS ")"
// A return with no cloud id whose creation was never written (one stored
// before the outbox, or by a road that wrote none): nothing will ever tell
// the cloud of it, so its refunds are the shop's alone for good.
#define MQ_REBASE_RETURN_NEVER_ANNOUNCED                                                                   \
  "(r.remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.created' " \
  "AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id))"
// The revision naming the refund p, of one action.
#define MQ_REBASE_REFUND_REVISION(action)                                                                \
  "EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.sri_updated' AND "                  \
  MQ_REBASE_RETURN_EVENT_WAITS " AND json_extract(se.payload_json, '$.refund.local_id') = p.local_id AND " \
  "json_extract(se.payload_json, '$.refund.action') = " action ")"

}  // namespace

Result<FigureDelta> unacknowledged_refunds(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id) {
  // A live refund counts what it took; a removed one the cloud still books
  // gives it back. One added and removed before the cloud heard of either
  // moves nothing, and so does one removed from a return the cloud will
  // never hear of.
  auto st = c.prepare(
      "SELECT COUNT(*), COALESCE(SUM(CASE WHEN p.deleted_at IS NULL THEN 1 ELSE -1 END * "
      "money_cents(COALESCE(p.sale_paid_taken, p.montant))), 0) FROM payment_sale_returns_local p JOIN "
      "sale_returns_local r ON r.local_id = p.sale_return_local_id WHERE r.sale_local_id = ?1 AND r.empresa_id = ?2 "
      "AND ((p.deleted_at IS NULL AND (" MQ_REBASE_RETURN_CREATION_WAITS " OR " MQ_REBASE_RETURN_NEVER_ANNOUNCED
      " OR " MQ_REBASE_REFUND_REVISION("'created'") ")) OR (p.deleted_at IS NOT NULL AND NOT " MQ_REBASE_RETURN_CREATION_WAITS " AND " MQ_REBASE_REFUND_REVISION(
          "'deleted'") " AND NOT " MQ_REBASE_REFUND_REVISION("'created'") "))");
  if (!st.ok()) return db::db_error("Reembolsos locales de venta", st.error());
  st->bind(1, sale_local_id).bind(2, empresa_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error("Reembolsos locales de venta", row.error());
  if (!*row) return FigureDelta{};
  return FigureDelta{st->int64(0), st->int64(1)};
}

Result<bool> refund_revision_unsettled(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                       std::string_view fallback_local_id) {
  return db::query_exists(
      c, "Devoluciones propias sin confirmar",
      "SELECT 1 FROM sales s JOIN sale_returns_local r ON r.sale_local_id = s.local_id AND r.empresa_id = s.empresa_id "
      "JOIN sync_events se ON se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id WHERE "
      "s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND se.type = 'sale_return.sri_updated' AND "
      "se.status NOT IN ('applied','failed_permanent','dismissed','skipped') AND se.sent_at_least_once = 1 AND "
      "json_extract(se.payload_json, '$.refund.local_id') IS NOT NULL",
      empresa_id, sale_remote_id, fallback_local_id);
}

#undef MQ_REBASE_REFUND_REVISION
#undef MQ_REBASE_RETURN_NEVER_ANNOUNCED
#undef MQ_REBASE_RETURN_CREATION_WAITS
#undef MQ_REBASE_RETURN_EVENT_WAITS

}  // namespace mq::pull_rebase
