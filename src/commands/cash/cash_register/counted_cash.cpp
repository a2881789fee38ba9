// Whether a box still takes cash: once closed or counted its cash is what
// was counted, and no later change of another unit may move it.
#include <vector>

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::cash_register {

Result<bool> box_closed_or_counted(db::Conn& c, std::int64_t empresa_id, std::string_view box_local_id) {
  const std::string box(box_local_id);
  constexpr std::string_view kContext = "Error leyendo la caja del cobro";
  auto st = c.prepare("SELECT status, closed_at IS NOT NULL FROM boxes_local WHERE local_id = ?1 AND empresa_id = ?2");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, box).bind(2, empresa_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return true;
  if (st->int64(0) != 0 || st->int64(1) != 0) return true;
  return db::query_exists(
      c, "Error leyendo el conteo de caja",
      "SELECT 1 FROM cash_cycle_reservations WHERE local_box_id = ?1 AND empresa_id = ?2 AND count_json IS NOT NULL",
      box, empresa_id);
}

Result<void> refuse_counted_cash(db::Conn& c, std::int64_t empresa_id, std::string_view box_ids_sql,
                                 std::string_view local_id) {
  constexpr std::string_view kContext = "Error leyendo las cajas del efectivo";
  auto st = c.prepare(box_ids_sql);
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, local_id);
  std::vector<std::string> boxes;
  for (;;) {
    auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) break;
    if (payment_methods::payment_kind(st->text(1)) == payment_methods::PaymentKind::Cash) boxes.push_back(st->text(0));
  }
  for (const std::string& box : boxes) {
    if (TRY(box_closed_or_counted(c, empresa_id, box))) return Error{std::string(kCountedCashRefusal)};
  }
  return {};
}

}  // namespace mq::cash_register
