// Whether a box still takes money: once closed or counted its figures are
// what was counted and reconciled, and no later change of another unit may
// move one of them.
#include <fmt/format.h>

#include <vector>

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/cash/cash_register/operations.hpp"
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

namespace {

Result<void> refuse_boxes_of(db::Conn& c, std::int64_t empresa_id, std::string_view box_ids_sql,
                             std::string_view local_id, bool cash_only) {
  constexpr std::string_view kContext = "Error leyendo las cajas del efectivo";
  auto st = c.prepare(box_ids_sql);
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, local_id);
  std::vector<std::string> boxes;
  for (;;) {
    auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) break;
    if (!cash_only || payment_methods::payment_kind(st->text(1)) == payment_methods::PaymentKind::Cash) {
      boxes.push_back(st->text(0));
    }
  }
  for (const std::string& box : boxes) {
    if (TRY(box_closed_or_counted(c, empresa_id, box))) return Error{std::string(kCountedCashRefusal)};
  }
  return {};
}

}  // namespace

Result<void> refuse_counted_cash(db::Conn& c, std::int64_t empresa_id, std::string_view box_ids_sql,
                                 std::string_view local_id) {
  return refuse_boxes_of(c, empresa_id, box_ids_sql, local_id, true);
}

Result<void> refuse_counted_money(db::Conn& c, std::int64_t empresa_id, std::string_view box_ids_sql,
                                  std::string_view local_id) {
  return refuse_boxes_of(c, empresa_id, box_ids_sql, local_id, false);
}

Result<void> refuse_sale_of_a_counted_box(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id) {
  // The boxes of the sale's user whose period holds its date, as the box sums
  // find a box's sales; an order still open is no box's sale yet.
  const std::string sql = fmt::format(
      "SELECT b.local_id, '' FROM boxes_local b JOIN sales s ON s.local_id = ?1 "
      "WHERE b.user_id = s.user_id AND b.opened_at <= s.date AND (b.closed_at IS NULL OR s.date <= b.closed_at) "
      "AND s.deleted_at IS NULL AND {} AND NOT EXISTS (SELECT 1 FROM box_reopenings g WHERE g.box_local_id = "
      "b.local_id AND s.date > g.closed_at AND s.date < g.reopened_at)",
      kCountedAsSale);
  return refuse_boxes_of(c, empresa_id, sql, sale_local_id, false);
}

}  // namespace mq::cash_register
