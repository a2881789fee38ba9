// Moving a live order to another live status of its company, billed or not.
#include "commands/selling/workshop/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::workshop {

// The new status must be live and belong to the caller's company. The order's sale link and the
// status kept at billing are left alone, so release_work_order_of_sale later leaves a
// non-protected status chosen here standing when the sale is cancelled.
Result<void> change_work_order_status(const RequestCtx& ctx, db::Database& db, std::string local_id,
                                      std::string status_local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_edit"));
  // An unknown, deleted or other company's status counts 0, and a failed read gets the same
  // refusal.
  auto live = db::query_value<std::int64_t>(
      c, "Error leyendo el estado",
      "SELECT COUNT(*) FROM work_order_statuses_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      status_local_id, empresa_id);
  if (!live.ok() || live->value_or(0) == 0) return Error{"Estado no válido."};
  TRY(db::execute(c, "Error cambiando estado",
                  "UPDATE work_orders_local SET status_local_id = ?1, updated_at = ?2 "
                  "WHERE local_id = ?3 AND empresa_id = ?4 AND deleted_at IS NULL",
                  status_local_id, time::now_rfc3339(), local_id, empresa_id));
  return success();
}

}  // namespace mq::workshop
