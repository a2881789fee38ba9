// The kitchen's work on an order: one dish done or to do again, or the whole
// order ready. A paid prepaid order leaves the kitchen, and frees its table,
// once its last dish is done. Each command is one transaction.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/restaurant/restaurant/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::restaurant {

namespace {

constexpr std::string_view kProgressContext = "Error leyendo el avance de cocina";

Result<std::int32_t> kitchen_count(db::Conn& c, std::string_view sql, std::string_view sale_local_id) {
  const auto n = TRY(db::query_value<std::int64_t>(c, kProgressContext, sql, sale_local_id));
  return static_cast<std::int32_t>(n.value_or(0));
}

Result<KitchenProgress> compute_kitchen_progress(db::Conn& c, const std::string& sale_local_id) {
  KitchenProgress p;
  p.sale_local_id = sale_local_id;
  p.total = TRY(kitchen_count(c, "SELECT COUNT(*) FROM sale_details WHERE sale_local_id = ?1", sale_local_id));
  p.completed = TRY(kitchen_count(
      c, "SELECT COUNT(*) FROM sale_details WHERE sale_local_id = ?1 AND completed_res = 1", sale_local_id));
  p.pending = p.total - p.completed;
  if (p.total >= 1) p.percentage = std::round(double(p.completed) / double(p.total) * 100.0 * 100.0) / 100.0;
  p.is_complete = p.total > 0 && p.completed == p.total;
  return p;
}

struct OrderTable {
  std::int64_t empresa_id = 0;
  std::optional<std::int64_t> table_id;
};

// The table the order sits at; none for an unknown order or one without a
// table.
Result<std::optional<OrderTable>> order_table(db::Conn& c, std::string_view sale_local_id) {
  constexpr std::string_view kContext = "Error leyendo la mesa de la orden";
  auto st = c.prepare("SELECT table_id, empresa_id FROM sales WHERE local_id = ?1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, sale_local_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row || st->is_null(0)) return std::optional<OrderTable>{};
  return std::optional<OrderTable>{OrderTable{st->int64(1), st->int64(0)}};
}

Result<void> store_order_table(db::Conn& c, std::string_view sale_local_id, std::string_view now) {
  const auto seat = TRY(order_table(c, sale_local_id));
  if (seat) TRY(store_table_occupancy(c, seat->empresa_id, *seat->table_id, now));
  return {};
}

// The kitchen state is this shop's: no event tells the cloud of it. An order
// the cloud holds keeps the cloud's kitchen word its first change here was
// made over, and the orders pull leaves the kitchen state made here while
// the cloud's word is still that one.
#define MQ_KITCHEN_EDIT_OVER \
  "kitchen_edit_over = CASE WHEN remote_id IS NOT NULL THEN COALESCE(kitchen_edit_over, kitchen_status, '') END"

constexpr std::string_view kOrderReady =
    "UPDATE sales SET kitchen_status = 'ready', is_cooking = 0, updated_at = ?1, " MQ_KITCHEN_EDIT_OVER
    " WHERE local_id = ?2";
// A dish done or to do again changes the order's kitchen state too.
constexpr std::string_view kOrderKitchenHeld =
    "UPDATE sales SET " MQ_KITCHEN_EDIT_OVER " WHERE local_id = ?1 AND remote_id IS NOT NULL";
#undef MQ_KITCHEN_EDIT_OVER

}  // namespace

Result<KitchenProgress> toggle_kitchen_item(const RequestCtx& ctx, db::Database& db, ToggleKitchenRequest request) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const auto order = TRY(db::query_value<std::string>(
      c, "Error leyendo detalle", "SELECT sale_local_id FROM sale_details WHERE local_id = ?1",
      request.detail_local_id));
  if (!order) return Error{"Detalle no encontrado"};
  TRY(require_order_in_view(ctx, c, *order));
  auto tx = TRY(g.savepoint("kitchen_item"));
  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "Error actualizando detalle",
                  "UPDATE sale_details SET completed_res = ?1, updated_at = ?2 WHERE local_id = ?3",
                  request.completed ? 1 : 0, now, request.detail_local_id));
  TRY(db::execute(c, "Error actualizando detalle", kOrderKitchenHeld, *order));
  const KitchenProgress progress = TRY(compute_kitchen_progress(c, *order));
  if (progress.is_complete) {
    const bool paid_prepaid = TRY(db::query_exists(
        c, "Error leyendo el pago de la orden",
        "SELECT 1 FROM sales WHERE local_id = ?1 AND restaurant_payment_flow = 'prepaid' AND payment_statut = 'paid'",
        *order));
    if (paid_prepaid) {
      TRY(db::execute(c, "Error marcando orden lista", kOrderReady, now, *order));
      TRY(store_order_table(c, *order, now));
    }
  }
  TRY(tx.commit("Error guardando el estado en cocina"));
  return progress;
}

Result<void> mark_kitchen_order_ready(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(require_order_in_view(ctx, c, sale_local_id));
  auto tx = TRY(g.savepoint("kitchen_order_ready"));
  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "Error completando detalles",
                  "UPDATE sale_details SET completed_res = 1, updated_at = ?1 WHERE sale_local_id = ?2", now,
                  sale_local_id));
  TRY(db::execute(c, "Error marcando orden lista", kOrderReady, now, sale_local_id));
  TRY(store_order_table(c, sale_local_id, now));
  TRY(tx.commit("Error guardando la orden lista"));
  return {};
}

}  // namespace mq::restaurant
