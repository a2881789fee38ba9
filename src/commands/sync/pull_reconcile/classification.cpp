/*
 * Retires the local products that the cloud's listing no longer names, all under one savepoint, so
 * an error at any product undoes the retirements before it.
 */
#include "commands/sync/pull_reconcile/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::pull_reconcile {

Result<std::int64_t> soft_delete_unlisted_products(db::Conn& c, const ReconcileListing& listing,
                                                   const std::map<std::int64_t, std::optional<std::string>>& candidates,
                                                   std::int64_t empresa_id, const std::string& now) {
  auto tx = TRY(db::savepoint_in(c, "soft_delete_unlisted"));
  const auto classified = TRY(classify_local_products(c, listing, empresa_id));
  std::int64_t deleted = 0;
  for (const std::int64_t id : classified.to_delete) {
    const auto candidate = candidates.find(id);
    // Synced after the run began: an older listing proves nothing about it.
    if (candidate == candidates.end()) continue;
    // The row must still carry the updated_at captured in candidates; when it differs, the update
    // matches nothing and adds 0 to the count. IS is used because the captured value may be NULL,
    // which = would never match.
    deleted += TRY(db::execute(c, "Error borrando el producto ausente del catálogo",
                               "UPDATE products_local SET deleted_at=?1,updated_at=?1 WHERE empresa_id=?2 AND "
                               "remote_id=?3 AND sync_status='synced' AND deleted_at IS NULL AND updated_at IS ?4",
                               now, empresa_id, id, candidate->second));
  }
  TRY(tx.commit("Error guardando los productos retirados"));
  return deleted;
}

}  // namespace mq::pull_reconcile
