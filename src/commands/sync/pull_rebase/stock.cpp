// Stock the cloud's figure cannot hold yet: sales and adjustments made here
// whose events it has not applied.
#include "commands/sync/pull_rebase/pull_rebase.hpp"

#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::pull_rebase {

Result<double> rebased_stock(db::Conn& c, std::int64_t empresa_id, std::int64_t product_id,
                             std::int64_t warehouse_id, double cloud_quantity) {
  // A sale's line records what it took; a line stored before that record
  // was kept took its own quantity of its product. A deleted sale gave its
  // stock back here and moves nothing.
  const auto moved = TRY(db::query_value<double>(
      c, "Existencias locales sin confirmar",
      "SELECT COALESCE((SELECT -SUM(COALESCE(json_extract(t.value, '$.quantity'), d.quantity)) FROM sales s "
      "JOIN sale_details d ON d.sale_local_id = s.local_id LEFT JOIN json_each(CASE WHEN d.stock_taken_json IS "
      "NULL THEN '[null]' ELSE d.stock_taken_json END) t WHERE s.empresa_id = ?1 AND s.warehouse_id = ?3 AND "
      "s.deleted_at IS NULL AND COALESCE(json_extract(t.value, '$.product_id'), d.product_id) = ?2 AND EXISTS "
      "(SELECT 1 FROM sync_events se WHERE se.local_entity_id = s.local_id AND se.empresa_id = s.empresa_id AND "
      "se.type = 'sale.created' AND se.status NOT IN ('applied','synced','done'))), 0) + COALESCE((SELECT "
      "SUM(a.delta) FROM stock_adjustments_local a WHERE a.empresa_id = ?1 AND a.product_id = ?2 AND "
      "a.warehouse_id = ?3 AND EXISTS (SELECT 1 FROM sync_events se WHERE se.local_entity_id = a.local_id AND "
      "se.empresa_id = a.empresa_id AND se.type = 'adjustment.created' AND se.status NOT IN "
      "('applied','synced','done'))), 0)",
      empresa_id, product_id, warehouse_id));
  return cloud_quantity + moved.value_or(0);
}

}  // namespace mq::pull_rebase
