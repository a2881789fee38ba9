#include "commands/selling/workshop/workshop.hpp"
#include "core/db/query.hpp"

namespace mq::workshop {

Result<void> ensure_work_order_billable(db::Conn& c, std::string_view work_order_local_id) {
  auto st = c.prepare("SELECT sale_local_id FROM work_orders_local WHERE local_id = ?1 AND deleted_at IS NULL");
  if (!st.ok()) return db::db_error("Error leyendo orden de trabajo", st.error());
  st->bind(1, work_order_local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo orden de trabajo", row.error());
  if (!*row) return Error{"La orden de trabajo no existe o fue eliminada."};
  if (!st->is_null(0)) return Error{"Esta orden de trabajo ya fue facturada."};
  return {};
}

Result<void> mark_work_order_billed(db::Conn& c, std::string_view work_order_local_id,
                                    std::string_view status_local_id, std::string_view sale_local_id,
                                    std::string_view now) {
  TRY(db::execute(c, "Error vinculando orden de trabajo",
                  "UPDATE work_orders_local SET status_local_id = ?1, end_date = ?2, sale_local_id = ?3, "
                  "updated_at = ?2 WHERE local_id = ?4",
                  status_local_id, now, sale_local_id, work_order_local_id));
  return {};
}

}  // namespace mq::workshop
