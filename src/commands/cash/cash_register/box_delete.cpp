// Deleting boxes marks them: the row stays with `deleted_at`, is no longer
// listed, opened or closed. It needs `eliminarCaja`; an open box is closed
// first, so its cash is never lost from the books. Neither the owner nor the
// company is checked.
#include <fmt/format.h>

#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cash_register {

namespace {

constexpr std::string_view kDeleteBoxSql =
    "UPDATE boxes_local SET deleted_at = ?1 WHERE local_id = ?2 AND deleted_at IS NULL";

Result<void> require_deletion_right(const RequestCtx& ctx, db::Conn& c) {
  if (!TRY(has_permission(ctx, c, "eliminarCaja"))) return Error{"No tienes permiso para eliminar cajas."};
  return success();
}

Result<void> require_closed_box(db::Conn& c, std::string_view box_local_id) {
  if (TRY(db::query_exists(c, "Error eliminando caja",
                           "SELECT 1 FROM boxes_local WHERE local_id = ?1 AND status = 0 AND deleted_at IS NULL",
                           std::string(box_local_id)))) {
    return Error{"No se puede eliminar una caja abierta. Ciérrala primero."};
  }
  return success();
}

}  // namespace

Result<void> delete_box(const RequestCtx& ctx, db::Database& db, DeleteBoxRequest request) {
  auto g = db.lock();
  TRY(require_deletion_right(ctx, g.conn()));
  TRY(require_closed_box(g.conn(), request.box_local_id));
  const int changed =
      TRY(db::execute(g.conn(), "Error eliminando caja", kDeleteBoxSql, time::now_rfc3339(), request.box_local_id));
  if (changed == 0) return Error{"Caja no encontrada"};
  return success();
}

Result<std::int32_t> delete_boxes(const RequestCtx& ctx, db::Database& db, DeleteBoxesRequest request) {
  auto g = db.lock();
  return delete_boxes_for(ctx, g, request);
}

Result<std::int32_t> delete_boxes_for(const RequestCtx& ctx, db::Guard& g, const DeleteBoxesRequest& request) {
  TRY(text::check_ids_bound("El identificador de la caja", request.box_local_ids));
  TRY(require_deletion_right(ctx, g.conn()));
  for (const std::string& id : request.box_local_ids) TRY(require_closed_box(g.conn(), id));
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
