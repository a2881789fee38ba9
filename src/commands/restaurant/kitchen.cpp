// The kitchen's work on an order: one dish done or to do again, or the whole
// order ready. A paid prepaid order leaves the kitchen, and frees its table,
// once its last dish is done. Each command is one transaction.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/restaurant/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::restaurant {

namespace {

// The outer check is for a failed query, the inner one for a missing value. Both give 0, so a
// failed count can't make an order look complete.
std::int32_t kitchen_count_or_zero(db::Conn& c, std::string_view sql, std::string_view sale_local_id) {
  const auto n = db::query_value<std::int64_t>(c, "", sql, sale_local_id);
  return n.ok() && *n ? static_cast<std::int32_t>(**n) : 0;
}

// Counts the stored lines, so it has to run after the dish's own update to include it.
KitchenProgress compute_kitchen_progress(db::Conn& c, const std::string& sale_local_id) {
  KitchenProgress p;
  p.sale_local_id = sale_local_id;
  p.total = kitchen_count_or_zero(c, "SELECT COUNT(*) FROM sale_details WHERE sale_local_id = ?1", sale_local_id);
  p.completed = kitchen_count_or_zero(c, "SELECT COUNT(*) FROM sale_details WHERE sale_local_id = ?1 AND completed_res = 1",
                              sale_local_id);
  p.pending = p.total - p.completed;
  // Scaling by 100 before rounding keeps two decimals: 1 of 3 dishes gives 33.33. An order without
  // lines skips the division and isn't complete either.
  if (p.total >= 1) p.percentage = std::round(double(p.completed) / double(p.total) * 100.0 * 100.0) / 100.0;
  p.is_complete = p.total > 0 && p.completed == p.total;
  return p;
}

// Whenever `order_table` returns a value, `table_id` is set; callers dereference it on that basis.
struct OrderTable {
  std::int64_t empresa_id = 0;
  std::optional<std::int64_t> table_id;
};

// Gives nothing for an unknown order, a failed read or an order without a table, so callers skip
// the table refresh in all three cases.
std::optional<OrderTable> order_table(db::Conn& c, std::string_view sale_local_id) {
  auto st = c.prepare("SELECT table_id, empresa_id FROM sales WHERE local_id = ?1");
  if (!st.ok()) return std::nullopt;
  st->bind(1, sale_local_id);
  const auto row = st->step();
  if (!row.ok() || !*row || st->is_null(0)) return std::nullopt;
  return OrderTable{st->int64(1), st->int64(0)};
}

// Takes the time first and the order id second; both callers bind in that order.
constexpr std::string_view kOrderReady =
    "UPDATE sales SET kitchen_status = 'ready', is_cooking = 0, updated_at = ?1 WHERE local_id = ?2";

}  // namespace

Result<KitchenProgress> toggle_kitchen_item(const RequestCtx&, db::Database& db, ToggleKitchenRequest request) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  auto tx = TRY(g.savepoint("kitchen_item"));
  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "Error actualizando detalle",
                  "UPDATE sale_details SET completed_res = ?1, updated_at = ?2 WHERE local_id = ?3",
                  request.completed ? 1 : 0, now, request.detail_local_id));
  // An UPDATE that matches no row is no error in SQL, so an unknown dish id is caught here, where
  // no order is found for it.
  const auto order = db::query_value<std::string>(c, "", "SELECT sale_local_id FROM sale_details WHERE local_id = ?1",
                                                  request.detail_local_id);
  if (!order.ok() || !*order) return Error{"Detalle no encontrado"};
  const KitchenProgress progress = compute_kitchen_progress(c, **order);
  // Finishing the last dish closes the order only if it is both 'prepaid' and 'paid'. Other orders
  // stay as they are until `mark_kitchen_order_ready`, and a failed read counts as not paid.
  if (progress.is_complete) {
    auto st = c.prepare("SELECT restaurant_payment_flow, payment_statut FROM sales WHERE local_id = ?1");
    bool paid_prepaid = false;
    if (st.ok()) {
      st->bind(1, **order);
      const auto row = st->step();
      paid_prepaid = row.ok() && *row && st->opt_text(0) == std::optional<std::string>("prepaid") &&
                     st->opt_text(1) == std::optional<std::string>("paid");
    }
    if (paid_prepaid) {
      (void)db::execute(c, "", kOrderReady, now, **order);
      // Follows the status change and shares its savepoint, so the table is refreshed with the
      // order already marked ready.
      if (const auto seat = order_table(c, **order)) refresh_table_occupancy(c, seat->empresa_id, *seat->table_id, now);
    }
  }
  TRY(tx.commit());
  return progress;
}

// Marks the order ready whatever its payment flow or state, after setting all its dishes as done
// so that the lines and the order's status agree.
Result<void> mark_kitchen_order_ready(const RequestCtx&, db::Database& db, std::string sale_local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  auto tx = TRY(g.savepoint("kitchen_order_ready"));
  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "Error completando detalles",
                  "UPDATE sale_details SET completed_res = 1, updated_at = ?1 WHERE sale_local_id = ?2", now,
                  sale_local_id));
  TRY(db::execute(c, "Error marcando orden lista", kOrderReady, now, sale_local_id));
  if (const auto seat = order_table(c, sale_local_id)) refresh_table_occupancy(c, seat->empresa_id, *seat->table_id, now);
  TRY(tx.commit());
  return {};
}

}  // namespace mq::restaurant
