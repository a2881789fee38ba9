/*
 * Answers whether an entity still has an unfinished event of one type, and checks the row count of
 * a local update.
 */
#include "sync_outbox/outbox_queries.hpp"

#include <string>

#include "core/db/query.hpp"

namespace mq::sync_outbox {

// Open means any status but the three listed, so failed and in-flight events count as well as
// pending ones.
Result<bool> fiscal_update_pending(db::Conn& c, std::int64_t empresa_id, std::string_view local_entity_id,
                                   std::string_view type) {
  const auto pending = TRY(db::query_value<bool>(
      c, "No se pudo verificar la revisión fiscal pendiente",
      "SELECT EXISTS(SELECT 1 FROM sync_events WHERE empresa_id = ?1 AND local_entity_id = ?2 "
      "AND type = ?3 AND status NOT IN ('applied','dismissed','skipped'))",
      empresa_id, std::string(local_entity_id), std::string(type)));
  return pending.value_or(false);
}

Result<void> require_local_entity(int changed_rows) {
  // Zero rows and several are both refused.
  if (changed_rows != 1) {
    return Error{"No se encontró una única entidad local para confirmar el evento; se conserva pendiente."};
  }
  return success();
}

}  // namespace mq::sync_outbox
