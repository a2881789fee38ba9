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
  // The status and end date it had are kept, so a cancelled sale puts them back.
  TRY(db::execute(c, "Error vinculando orden de trabajo",
                  "UPDATE work_orders_local SET billed_from_status_local_id = status_local_id, "
                  "billed_from_end_date = end_date, status_local_id = ?1, end_date = ?2, sale_local_id = ?3, "
                  "updated_at = ?2 WHERE local_id = ?4",
                  status_local_id, now, sale_local_id, work_order_local_id));
  return {};
}

Result<void> release_work_order_of_sale(db::Conn& c, std::string_view work_order_local_id,
                                        std::string_view sale_local_id, std::string_view now) {
  // Only an order still in the billed status goes back: a status a person
  // chose after billing stands, and an order billed before its prior status
  // was kept has none to go back to.
  TRY(db::execute(c, "Error liberando orden de trabajo",
                  "UPDATE work_orders_local SET status_local_id = billed_from_status_local_id, "
                  "end_date = billed_from_end_date WHERE local_id = ?1 AND sale_local_id = ?2 "
                  "AND billed_from_status_local_id IS NOT NULL AND status_local_id IN "
                  "(SELECT local_id FROM work_order_statuses_local WHERE is_protected = 1)",
                  work_order_local_id, sale_local_id));
  TRY(db::execute(c, "Error liberando orden de trabajo",
                  "UPDATE work_orders_local SET sale_local_id = NULL, billed_from_status_local_id = NULL, "
                  "billed_from_end_date = NULL, updated_at = ?1 WHERE local_id = ?2 AND sale_local_id = ?3",
                  now, work_order_local_id, sale_local_id));
  return {};
}

}  // namespace mq::workshop
