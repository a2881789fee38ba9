// Correcting the stock of one product in one warehouse: set to a count or
// add a signed quantity, never below zero, with its lots, its adjustment row
// and, in cloud sync mode, its outbox event, all in one savepoint.
#include <fmt/format.h>

#include <cmath>

#include "cloud/device_id.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/inventory/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::inventory {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kAdjustmentCreated = "adjustment.created";

// Only "cloud" sends adjustments; a mode never written is not cloud. An
// unreadable mode is an error: read as "not cloud", the change would never
// reach the cloud.
Result<bool> in_cloud_sync_mode(db::Conn& c) {
  const auto mode = TRY(db::query_value<std::string>(c, "Error consultando modo de sincronización",
                                                     "SELECT value FROM app_meta WHERE key = 'sync_mode'"));
  return mode && *mode == "cloud";
}

// The stock before the adjustment; 0 without a row. An unreadable stock is an
// error: read as 0, an addition would overwrite it.
Result<double> previous_quantity(db::Conn& c, std::int64_t product_id, std::int64_t warehouse_id,
                                 std::int64_t empresa_id) {
  const auto qte = TRY(db::query_value<double>(
      c, "Error consultando stock",
      "SELECT COALESCE(qte, 0) FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2 "
      "AND empresa_id = ?3",
      product_id, warehouse_id, empresa_id));
  return qte ? *qte : 0.0;
}

Result<void> require_active_product(db::Conn& c, std::int64_t product_id, std::int64_t empresa_id) {
  const Error not_found{fmt::format("Producto ID {} no encontrado", product_id)};
  auto stmt = c.prepare(
      "SELECT COUNT(*) FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2 AND is_active = 1 "
      "AND deleted_at IS NULL");
  if (!stmt.ok()) return not_found;
  stmt->bind(1, product_id).bind(2, empresa_id);
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->int64(0) == 0) return not_found;
  return {};
}

// An addition names its lot; a removal takes from the lots when they are tracked.
Result<std::optional<Lot>> adjust_lots(db::Guard& g, const AdjustStockRequest& request, double delta,
                                       const std::string& now) {
  db::Conn& c = g.conn();
  std::optional<Lot> lot;
  if (delta > 0) {
    lot = TRY(require_expiration_date(c, request.product_id, request.lote, request.expiration_date));
  }
  if (delta < 0) {
    const bool tracking = TRY(read_lot_tracking_flags(c));
    if (tracking && !TRY(product_is_sin_lote(c, request.product_id))) {
      TRY(consume_lots(g, request.product_id, -delta, request.date_local_id, now));
    }
  }
  return lot;
}

struct AdjustmentRow {
  const std::string& local_id;
  std::int64_t empresa_id;
  std::int64_t user_id;
  double previous;
  double next;
  double delta;
};

Result<void> insert_adjustment_row(db::Conn& c, const AdjustStockRequest& request, const AdjustmentRow& a,
                                   const std::string& now) {
  auto insert = TRY(c.prepare(
      "INSERT INTO stock_adjustments_local (local_id, empresa_id, product_id, warehouse_id, delta, new_qty, "
      "previous_qty, reason, date, user_id, sync_status, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'local', ?9)"));
  insert.bind(1, a.local_id)
      .bind(2, a.empresa_id)
      .bind(3, request.product_id)
      .bind(4, request.warehouse_id)
      .bind(5, a.delta)
      .bind(6, a.next)
      .bind(7, a.previous)
      .bind(8, request.reason)
      .bind(9, now)
      .bind(10, a.user_id);
  auto inserted = insert.run();
  if (!inserted.ok()) return db::db_error("No se pudo registrar el ajuste", inserted.error());
  return {};
}

// In cloud mode a change of stock goes out as an adjustment event.
Result<void> queue_adjustment_event(db::Conn& c, const AdjustStockRequest& request, const AdjustmentRow& a,
                                    const std::string& now) {
  if (a.delta != 0 && TRY(in_cloud_sync_mode(c))) {
    const std::string device_id = TRY(cloud::current_device_id(c));
    const json::Json payload = adjustment_event_payload(request.product_id, request.warehouse_id, a.delta, a.local_id,
                                                        request.reason, now, device_id);
    auto written = sync_outbox::write_outbox_event(
        c,
        sync_outbox::OutboxEvent{.empresa_id = a.empresa_id, .type = kAdjustmentCreated, .local_entity_id = a.local_id,
                                 .occurred_at = now, .event_id = {}, .device_id = device_id},
        payload);
    if (!written.ok()) return db::db_error("Error encolando ajuste para sync", written.error());
    TRY(db::execute(c, "Error encolando ajuste para sync",
                    "UPDATE stock_adjustments_local SET sync_status = 'pending' WHERE local_id = ?1", a.local_id));
    log::info("app_lib::commands::inventory", "adjust_product_stock: encolado adjustment.created local_id={} delta={:.4f}",
              a.local_id, a.delta);
  }
  return {};
}

// The count is what is on the shelf, so it is taken even below what the
// open orders hold; the answer says how short their bills will find it.
Result<std::optional<std::string>> short_of_open_orders(db::Conn& c, const OpenOrderHolds& holds,
                                                        std::int64_t empresa_id, const AdjustStockRequest& request,
                                                        double next) {
  if (!holds.of) return Error{"El programa no terminó de iniciar: adjust_product_stock no está disponible."};
  const double held = TRY(holds.of(c, empresa_id, request.warehouse_id, request.product_id));
  if (!(next + 0.000001 < held)) return std::optional<std::string>();
  return std::optional<std::string>(fmt::format(
      "Las órdenes abiertas guardan {} de este producto en la bodega y el stock queda en {}: al cobrarlas "
      "faltarán {}.",
      money::format_decimal(held, 2), money::format_decimal(next, 2), money::format_decimal(held - next, 2)));
}

}  // namespace

json::Json adjustment_event_payload(std::int64_t product_id, std::int64_t warehouse_id, double delta,
                                    std::string_view local_id, const std::optional<std::string>& notes,
                                    std::string_view now, std::string_view device_id) {
  json::Json detail = json::Json::object();
  detail["product_id"] = product_id;
  detail["quantity"] = std::fabs(delta);
  detail["type"] = delta >= 0 ? "add" : "sub";
  json::Json payload = json::Json::object();
  payload["date"] = now;
  payload["desktop_context"] = json::Json{{"device_id", device_id}};
  payload["details"] = json::Json::array({detail});
  payload["local_id"] = local_id;
  payload["notes"] = notes ? json::Json(*notes) : json::Json(nullptr);
  payload["warehouse_id"] = warehouse_id;
  return payload;
}

Result<StockAdjustmentResult> adjust_product_stock(const RequestCtx& ctx, db::Database& db,
                                                   OpenOrderHolds& holds, AdjustStockRequest request) {
  auto g = db.lock();
  if (!TRY(has_permission(ctx, g.conn(), "adjustment_add"))) {
    return Error{"No tienes permiso para ajustar el inventario."};
  }
  return apply_stock_adjustment(ctx, g, holds, request, std::nullopt);
}

Result<StockAdjustmentResult> apply_stock_adjustment(const RequestCtx& ctx, db::Guard& g, const OpenOrderHolds& holds,
                                                     const AdjustStockRequest& request,
                                                     std::optional<std::int64_t> acting_user_id) {
  TRY(text::check_text_bounds({{"El modo del ajuste", request.mode, text::kLabelBound}}));
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = acting_user_id ? *acting_user_id : TRY(read_current_user_id(ctx, c));
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, request.warehouse_id));
  if (!std::isfinite(request.value)) return Error{"El ajuste debe tener una cantidad válida."};

  auto tx = TRY(g.savepoint("adjust_product_stock"));
  TRY(require_active_product(c, request.product_id, empresa_id));
  const double previous = TRY(previous_quantity(c, request.product_id, request.warehouse_id, empresa_id));
  const double candidate = request.mode == "set" ? request.value : previous + request.value;
  // Negative stock is never stored: a removal beyond the stock is clamped.
  const double next = candidate > 0 ? candidate : 0.0;
  const double delta = next - previous;
  const std::optional<std::string> warning = TRY(short_of_open_orders(c, holds, empresa_id, request, next));

  const std::optional<Lot> lot = TRY(adjust_lots(g, request, delta, now));
  // A row of (product, warehouse) that another company holds is left alone
  // and refuses the adjustment, as does a figure beyond the quantity bound.
  const std::string local_id = sync_outbox::new_local_id();
  TRY(set_stock(c, StockPlace{request.warehouse_id, request.product_id, empresa_id},
                StockCause{"adjustment", local_id, kAdjustmentCreated}, next, now));
  const AdjustmentRow row{local_id, empresa_id, user_id, previous, next, delta};
  TRY(insert_adjustment_row(c, request, row, now));
  if (lot) {
    auto added = add_lot_quantity(c, request.product_id, lot->code, lot->expiration_date, delta, now);
    if (!added.ok()) return db::db_error("Error registrando lote", added.error());
  }
  TRY(queue_adjustment_event(c, request, row, now));
  TRY(tx.commit("Error guardando el ajuste de stock"));
  return StockAdjustmentResult{request.product_id, request.warehouse_id, previous, next, delta, warning};
}

}  // namespace mq::inventory
