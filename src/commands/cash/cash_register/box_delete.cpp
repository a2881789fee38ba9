// Deleting boxes marks them: the row stays with `deleted_at`, is no longer
// listed, opened or closed. Neither the owner, the status nor the company is
// checked.
#include <fmt/format.h>

#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cash_register {

namespace {

constexpr std::string_view kDeleteBoxSql =
    "UPDATE boxes_local SET deleted_at = ?1 WHERE local_id = ?2 AND deleted_at IS NULL";

}  // namespace

Result<void> delete_box(db::Database& db, DeleteBoxRequest request) {
  auto g = db.lock();
  const int changed =
      TRY(db::execute(g.conn(), "Error eliminando caja", kDeleteBoxSql, time::now_rfc3339(), request.box_local_id));
  if (changed == 0) return Error{"Caja no encontrada"};
  return success();
}

Result<std::int32_t> delete_boxes(db::Database& db, DeleteBoxesRequest request) {
  auto g = db.lock();
  return delete_boxes_for(g, request);
}

Result<std::int32_t> delete_boxes_for(db::Guard& g, const DeleteBoxesRequest& request) {
  const std::string deleted_at = time::now_rfc3339();
  auto tx = TRY(g.savepoint("delete_boxes"));
  std::int32_t changed = 0;
  for (const std::string& id : request.box_local_ids) {
    // Unknown and already deleted ids add nothing.
    changed += TRY(db::execute(g.conn(), fmt::format("Error eliminando caja {}", id), kDeleteBoxSql, deleted_at, id));
  }
  TRY(tx.commit("Error eliminando las cajas"));
  return changed;
}

}  // namespace mq::cash_register
