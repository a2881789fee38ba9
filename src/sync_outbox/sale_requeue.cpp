#include "sync_outbox/sale_requeue.hpp"

#include <string>

#include "core/db/query.hpp"

namespace mq::sync_outbox {
namespace {

// ?1 now, ?2 company, ?3 device. The failed push's text matches exactly:
// instr() is case-sensitive.
// Driven from the status index: an outbox without dismissed events costs an
// index probe, not a pass over the company's events or sales. Named, since
// the statistics see one status in three rows and would start from the
// sales without a cloud id instead (a hundred milliseconds a start on a
// large file). The unary "+" keeps the company indexes out of the plan; a
// stranded sale's payments and returns are found by their sale.
constexpr std::string_view kStrandedSales =
    "SELECT s.local_id FROM sync_events origin INDEXED BY idx_sync_events_status "
    "JOIN sales s ON s.local_id=origin.local_entity_id "
    "WHERE origin.status='dismissed' AND +origin.empresa_id=?2 AND origin.device_id=?3 "
    "AND origin.type='sale.created' AND instr(origin.error_message, 'Unknown column ''is_default''')>0 "
    "AND s.empresa_id=?2 AND s.remote_id IS NULL AND s.deleted_at IS NULL";

constexpr std::string_view kRequeueDismissed =
    "UPDATE sync_events INDEXED BY idx_sync_events_status "
    "SET status='pending',attempts=0,next_retry_at=NULL,error_message=NULL,updated_at=?1 "
    "WHERE status='dismissed' AND +empresa_id=?2 AND device_id=?3 "
    "AND instr(error_message, 'Unknown column ''is_default''')>0 AND ";

Result<int> requeue_where(db::Conn& c, const SaleRequeueScope& scope, const std::string& sql) {
  return db::execute(
      c, "Error devolviendo los eventos de venta a la cola", sql, scope.now, scope.empresa_id, scope.device_id);
}

}  // namespace

Result<int> requeue_stranded_sale_dependents(db::Conn& c, const SaleRequeueScope& scope) {
  const std::string stranded(kStrandedSales);
  return requeue_where(
      c, scope,
      "WITH stranded(local_id) AS (" + stranded + ") " + std::string(kRequeueDismissed) +
          "((type IN ('sale.cancelled','sale.sri_updated') AND local_entity_id IN (SELECT local_id FROM stranded)) "
          "OR (type IN ('payment.created','payment.updated','payment.deleted') AND local_entity_id IN "
          "(SELECT p.local_id FROM payment_sales p WHERE +p.empresa_id=?2 "
          "AND p.sale_local_id IN (SELECT local_id FROM stranded))) "
          "OR (type IN ('sale_return.created','sale_return.sri_updated') AND local_entity_id IN "
          "(SELECT r.local_id FROM sale_returns_local r WHERE +r.empresa_id=?2 "
          "AND r.sale_local_id IN (SELECT local_id FROM stranded))))");
}

Result<int> requeue_stranded_sale_creations(db::Conn& c, const SaleRequeueScope& scope) {
  std::string where(kRequeueDismissed);
  where += "type='sale.created' AND local_entity_id IN (";
  where += kStrandedSales;
  where += ')';
  return requeue_where(c, scope, where);
}

}  // namespace mq::sync_outbox
