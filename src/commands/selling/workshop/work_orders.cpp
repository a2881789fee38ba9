// Work orders: numbering, lines that take stock from the order's warehouse
// when they are saved and give it back when they shrink, go or the order is
// deleted. Each command is one transaction, its read-back included, so a
// refusal at any line leaves no header, line or stock change behind.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/selling/workshop/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::workshop {

namespace {

Result<void> work_order_text_bounds(const SaveWorkOrderRequest& r) {
  using text::bounded_view;
  TRY(text::check_text_bounds({
      {"El identificador de la orden", bounded_view(r.local_id), text::kIdBound},
      {"El identificador del vehículo", r.vehicle_local_id, text::kIdBound},
      {"El identificador del cliente", bounded_view(r.client_local_id), text::kIdBound},
      {"La descripción del problema", bounded_view(r.problem_description), text::kNoteBound},
      {"El diagnóstico", bounded_view(r.diagnosis), text::kNoteBound},
      {"Las notas de la orden", bounded_view(r.notes), text::kNoteBound},
  }));
  for (const WorkOrderLineInput& line : r.lines) {
    TRY(text::check_text_bounds({
        {"El identificador de la línea", bounded_view(line.local_id), text::kIdBound},
        {"El tipo de producto de la línea", line.type_product, text::kLabelBound},
        {"El nombre del producto de la línea", bounded_view(line.product_name), text::kProductNameBound},
        {"El código del producto de la línea", bounded_view(line.product_code), text::kCodeBound},
        {"El método de impuesto de la línea", line.tax_method, text::kLabelBound},
        {"El método de descuento de la línea", line.discount_method, text::kLabelBound},
    }));
  }
  return success();
}

constexpr std::string_view kStockContext = "Error actualizando inventario";

// Quantities are compared on their billionths, so 0.1 + 0.2 asks for 0.3.
double quantity_difference(double a, double b) {
  const auto ua = quantity::to_units(a), ub = quantity::to_units(b);
  if (!ua || !ub) return a - b;
  return quantity::from_units(*ua - *ub);
}

// Product 0 is a hand-typed line; "6" and "10" are types that hold no stock.
bool line_takes_stock(std::string_view type_product, std::int64_t product_id) {
  return product_id != 0 && type_product != "6" && type_product != "10";
}

struct StockMove {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  std::string_view now;
  std::string_view order_local_id;
};

inventory::StockPlace place_of(const StockMove& m) { return {m.warehouse_id, m.product_id, std::nullopt}; }

// What a line may take: with the stock check on, what is left once the open
// orders' holds are set aside, as a counter sale is told; with
// show_all_products the stock stops at 0.
struct LineTake {
  const inventory::OpenOrderHolds* holds = nullptr;
  std::int64_t empresa_id = 0;
  std::int64_t show_all_products = 0;
};

// No event of the order's carries its stock: the owner tells the cloud,
// under the order's id, which the ledger keeps with each change.
inventory::StockCause work_order_stock(const StockMove& m) {
  return inventory::StockCause{.made_by = "work_order", .local_id = m.order_local_id};
}

inventory::TakeLimit limit_of(const LineTake& t, std::string_view asked) {
  if (t.show_all_products == 1) return {};
  return inventory::TakeLimit{t.holds, t.empresa_id, asked};
}

// What the cloud was told the order took of the product here: its changes
// the ledger keeps with an event. An order made before its stock went to the
// cloud, or while the shop did not sync, took the rest untold.
Result<double> told_work_order_take(db::Conn& c, const StockMove& m) {
  const auto told = TRY(db::query_value<double>(
      c, "Error leyendo los movimientos de la orden",
      "SELECT -COALESCE(SUM(delta), 0) FROM stock_movements_local WHERE made_by_id = ?1 AND made_by = 'work_order' "
      "AND product_id = ?2 AND warehouse_id = ?3 AND carried_by IS NOT NULL",
      m.order_local_id, m.product_id, m.warehouse_id));
  return told.value_or(0);
}

// Gives back what a line took. The cloud hears only of what it was told was
// taken: the rest never left its count.
Result<void> restore_work_order_stock(db::Conn& c, const StockMove& m, double quantity) {
  if (m.product_id == 0 || !(quantity > 0)) return success();
  const double told = std::clamp(TRY(told_work_order_take(c, m)), 0.0, quantity);
  if (told > 0) TRY(inventory::give_stock(c, place_of(m), work_order_stock(m), told, m.now, false));
  const double untold = quantity_difference(quantity, told);
  if (untold > 0) {
    inventory::StockCause cause = work_order_stock(m);
    cause.cloud_never_told = true;
    TRY(inventory::give_stock(c, place_of(m), cause, untold, m.now, false));
  }
  return success();
}

// What the line took, in the product's own unit: all of it also when
// show_all_products lets the stock stop at 0.
Result<double> deduct_work_order_stock(db::Conn& c, const StockMove& m, const WorkOrderLineInput& line,
                                       const LineTake& take) {
  const double base = TRY(inventory::in_own_unit(c, m.product_id, line.sale_unit_id, line.quantity));
  TRY(inventory::take_stock(c, place_of(m), work_order_stock(m), base, m.now, limit_of(take, "solicitado")));
  return base;
}

// `unit_cost` when the page gave one, else the catalogue's cost.
Result<double> read_product_cost(db::Conn& c, std::int64_t product_id, double unit_cost) {
  if (unit_cost > 0) return unit_cost;
  const auto cost = TRY(db::query_value<double>(c, "Error consultando costo del producto",
                                                "SELECT COALESCE(cost, 0) FROM products_local WHERE remote_id = ?1",
                                                product_id));
  return cost.value_or(0);
}

Result<void> check_line_quantity(const WorkOrderLineInput& line) {
  if (!(line.quantity > 0)) return Error{"La cantidad de cada línea debe ser mayor a 0."};
  return success();
}

struct OrderScope {
  std::string_view order_local_id;
  std::int64_t empresa_id = 0;
  std::int64_t warehouse_id = 0;
  LineTake take;
  std::string_view now;
};

// A line stored for the first time, with a fresh id whatever the entry says.
Result<void> insert_new_line(db::Conn& c, const OrderScope& o, const WorkOrderLineInput& l) {
  double taken = 0;
  if (line_takes_stock(l.type_product, l.product_id)) {
    taken = TRY(deduct_work_order_stock(c, {l.product_id, o.warehouse_id, o.now, o.order_local_id}, l, o.take));
  }
  const double cost = TRY(read_product_cost(c, l.product_id, l.unit_cost));
  TRY(db::execute(c, "Error guardando línea",
                  "INSERT INTO work_order_details_local (local_id, work_order_local_id, empresa_id, product_id, "
                  "sale_unit_id, type_product, product_name, product_code, quantity, unit_price, unit_cost, "
                  "tax_percent, tax_method, discount, discount_method, total, stock_deducted_qty, created_at, "
                  "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                  "?18, ?18)",
                  sync_outbox::new_local_id(), o.order_local_id, o.empresa_id, l.product_id, l.sale_unit_id,
                  l.type_product, l.product_name, l.product_code, l.quantity, l.unit_price, cost, l.tax_percent,
                  l.tax_method, l.discount, l.discount_method, l.total, taken, o.now));
  return success();
}

// Off without a settings row; a failed read is an error, since on it lets
// the stock go past what there is.
Result<std::int64_t> show_all_products_or_off(db::Conn& c) {
  const auto value = TRY(db::query_value<std::int64_t>(
      c, "Error consultando configuración de stock",
      "SELECT COALESCE(show_all_products, 0) FROM settings_snapshot WHERE id = 1"));
  return value.value_or(0);
}

// What an edit or a deletion needs of the stored order.
struct StoredOrder {
  std::int64_t warehouse_id = 0;
  std::optional<std::string> sale_local_id;
};
constexpr auto json_record(const StoredOrder*) { return json::record_of<StoredOrder>("StoredOrder"); }

Result<StoredOrder> live_order_of_company(db::Conn& c, std::string_view local_id, std::int64_t empresa_id) {
  auto order = db::read_record<StoredOrder>(
      c,
      "SELECT warehouse_id, sale_local_id FROM work_orders_local WHERE local_id = ?1 AND empresa_id = ?2 "
      "AND deleted_at IS NULL",
      {std::string(local_id), empresa_id});
  if (!order.ok() || !*order) return Error{"Orden de trabajo no encontrada."};
  return std::move(**order);
}

// A stored line as an edit finds it.
struct RecordedLine {
  std::string local_id;
  std::int64_t product_id = 0;
  std::string type_product;
  double stock_deducted_qty = 0;
};
constexpr auto json_record(const RecordedLine*) { return json::record_of<RecordedLine>("RecordedLine"); }

Result<std::vector<RecordedLine>> recorded_lines(db::Conn& c, std::string_view order_local_id) {
  auto lines = db::read_fitting_records<RecordedLine>(
      c,
      "SELECT local_id, product_id, type_product, stock_deducted_qty FROM work_order_details_local "
      "WHERE work_order_local_id = ?1",
      {std::string(order_local_id)});
  if (!lines.ok()) return db::db_error("Error", lines.error());
  return lines;
}

// A kept line moves the stock by its change. One whose product or stock rule
// changed first gives back what it recorded, then takes stock as a new line.
Result<void> update_kept_line(db::Conn& c, const OrderScope& o, const RecordedLine& was,
                              const WorkOrderLineInput& l) {
  const bool takes = line_takes_stock(l.type_product, l.product_id);
  const double cost = TRY(read_product_cost(c, l.product_id, l.unit_cost));
  double recorded = 0;
  if (was.product_id != l.product_id || line_takes_stock(was.type_product, was.product_id) != takes) {
    TRY(restore_work_order_stock(c, {was.product_id, o.warehouse_id, o.now, o.order_local_id}, was.stock_deducted_qty));
    if (takes) recorded = TRY(deduct_work_order_stock(c, {l.product_id, o.warehouse_id, o.now, o.order_local_id}, l, o.take));
  } else if (takes) {
    const StockMove move{l.product_id, o.warehouse_id, o.now, o.order_local_id};
    recorded = TRY(inventory::in_own_unit(c, l.product_id, l.sale_unit_id, l.quantity));
    const double diff = quantity_difference(recorded, was.stock_deducted_qty);
    if (diff > 0) {
      TRY(inventory::take_stock(c, place_of(move), work_order_stock(move), diff, o.now,
                                limit_of(o.take, "requerido adicional")));
    } else if (diff < 0) {
      TRY(restore_work_order_stock(c, move, -diff));
    }
  }
  TRY(db::execute(c, "Error actualizando línea",
                  "UPDATE work_order_details_local SET product_id = ?1, sale_unit_id = ?2, type_product = ?3, "
                  "product_name = ?4, product_code = ?5, quantity = ?6, unit_price = ?7, unit_cost = ?8, "
                  "tax_percent = ?9, tax_method = ?10, discount = ?11, discount_method = ?12, total = ?13, "
                  "stock_deducted_qty = ?14, updated_at = ?15 WHERE local_id = ?16",
                  l.product_id, l.sale_unit_id, l.type_product, l.product_name, l.product_code, l.quantity,
                  l.unit_price, cost, l.tax_percent, l.tax_method, l.discount, l.discount_method, l.total, recorded,
                  o.now, was.local_id));
  return success();
}

}  // namespace

Result<std::int64_t> next_work_order_number(db::Conn& c, std::int64_t empresa_id) {
  const auto number = TRY(db::query_value<std::int64_t>(
      c, "Error creando orden de trabajo",
      "SELECT COALESCE(MAX(number), 0) + 1 FROM work_orders_local WHERE empresa_id = ?1", empresa_id));
  return number.value_or(1);
}

Result<WorkOrder> create_work_order(const RequestCtx& ctx, db::Database& db, inventory::OpenOrderHolds& holds,
                                    SaveWorkOrderRequest r) {
  TRY(work_order_text_bounds(r));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_add"));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  const std::string now = time::now_rfc3339();
  auto tx = g.savepoint("create_work_order");
  if (!tx.ok()) return db::db_error("Error creando orden de trabajo", tx.error());
  TRY(seed_work_order_statuses(c, empresa_id));
  auto status = db::query_value<std::string>(
      c, "Error leyendo el estado inicial de la orden de trabajo",
      "SELECT local_id FROM work_order_statuses_local WHERE empresa_id = ?1 AND deleted_at IS NULL "
      "ORDER BY is_default DESC, position ASC LIMIT 1",
      empresa_id);
  if (!status.ok() || !*status) return Error{"No hay estados de OT configurados."};
  auto vehicles = db::query_value<std::int64_t>(
      c, "Error leyendo el vehículo",
      "SELECT COUNT(*) FROM vehicles_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      r.vehicle_local_id, empresa_id);
  if (!vehicles.ok() || vehicles->value_or(0) == 0) return Error{"Selecciona un vehículo válido para la orden."};
  const std::int64_t number = TRY(next_work_order_number(c, empresa_id));
  const std::string local_id = sync_outbox::new_local_id();
  TRY(db::execute(c, "Error creando orden de trabajo",
                  "INSERT INTO work_orders_local (local_id, empresa_id, number, client_id, client_local_id, "
                  "vehicle_local_id, status_local_id, warehouse_id, user_id, technician_user_id, mileage_in, "
                  "problem_description, diagnosis, notes, sub_total, tax_net, discount, grand_total, start_date, "
                  "sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                  "?13, ?14, ?15, ?16, ?17, ?18, ?19, 'local', ?19, ?19)",
                  local_id, empresa_id, number, r.client_id, r.client_local_id, r.vehicle_local_id, **status,
                  r.warehouse_id, user_id, r.technician_user_id, r.mileage_in, r.problem_description, r.diagnosis,
                  r.notes, r.sub_total, r.tax_net, r.discount, r.grand_total, now));
  const OrderScope scope{local_id, empresa_id, r.warehouse_id, {&holds, empresa_id, TRY(show_all_products_or_off(c))}, now};
  for (const WorkOrderLineInput& line : r.lines) {
    TRY(check_line_quantity(line));
    TRY(insert_new_line(c, scope, line));
  }
  WorkOrder saved = TRY(load_work_order(c, local_id));
  TRY(tx->commit("Error guardando la orden de trabajo"));
  return saved;
}

Result<WorkOrder> update_work_order(const RequestCtx& ctx, db::Database& db, inventory::OpenOrderHolds& holds,
                                    SaveWorkOrderRequest r) {
  TRY(work_order_text_bounds(r));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_edit"));
  const std::string now = time::now_rfc3339();
  if (!r.local_id) return Error{"Falta el identificador de la orden."};
  const std::string& local_id = *r.local_id;
  const StoredOrder stored = TRY(live_order_of_company(c, local_id, empresa_id));
  if (stored.sale_local_id) return Error{"La orden ya fue facturada y no se puede editar."};
  auto tx = g.savepoint("update_work_order");
  if (!tx.ok()) return db::db_error("Error actualizando orden", tx.error());
  // Every stock movement is in the order's own warehouse, whatever the request names.
  const OrderScope scope{local_id, empresa_id, stored.warehouse_id, {&holds, empresa_id, TRY(show_all_products_or_off(c))},
                         now};
  std::map<std::string, RecordedLine> recorded;
  for (RecordedLine& line : TRY(recorded_lines(c, local_id))) {
    std::string key = line.local_id;
    recorded.emplace(std::move(key), std::move(line));
  }
  std::set<std::string> kept;
  for (const WorkOrderLineInput& line : r.lines) {
    TRY(check_line_quantity(line));
    const auto was = line.local_id ? recorded.find(*line.local_id) : recorded.end();
    // An id met twice is a new line the second time, as it is no longer the stored one.
    if (was != recorded.end() && kept.insert(was->first).second) {
      TRY(update_kept_line(c, scope, was->second, line));
    } else {
      TRY(insert_new_line(c, scope, line));
    }
  }
  for (const auto& [line_id, line] : recorded) {
    if (kept.count(line_id) != 0) continue;
    TRY(restore_work_order_stock(c, {line.product_id, stored.warehouse_id, now, local_id}, line.stock_deducted_qty));
    TRY(db::execute(c, kStockContext, "DELETE FROM work_order_details_local WHERE local_id = ?1", line_id));
  }
  TRY(db::execute(c, "Error actualizando orden",
                  "UPDATE work_orders_local SET client_id = ?1, client_local_id = ?2, vehicle_local_id = ?3, "
                  "technician_user_id = ?4, mileage_in = ?5, problem_description = ?6, diagnosis = ?7, notes = ?8, "
                  "sub_total = ?9, tax_net = ?10, discount = ?11, grand_total = ?12, updated_at = ?13 "
                  "WHERE local_id = ?14 AND empresa_id = ?15",
                  r.client_id, r.client_local_id, r.vehicle_local_id, r.technician_user_id, r.mileage_in,
                  r.problem_description, r.diagnosis, r.notes, r.sub_total, r.tax_net, r.discount, r.grand_total,
                  now, local_id, empresa_id));
  WorkOrder saved = TRY(load_work_order(c, local_id));
  TRY(tx->commit("Error guardando la orden de trabajo"));
  return saved;
}

Result<void> delete_work_order(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_delete"));
  const std::string now = time::now_rfc3339();
  const StoredOrder stored = TRY(live_order_of_company(c, local_id, empresa_id));
  if (stored.sale_local_id) return Error{"La orden ya fue facturada: anula primero la venta."};
  auto tx = g.savepoint("delete_work_order");
  if (!tx.ok()) return db::db_error("Error eliminando orden", tx.error());
  // The lines stay, with what they recorded; only the stock comes back.
  for (const RecordedLine& line : TRY(recorded_lines(c, local_id))) {
    TRY(restore_work_order_stock(c, {line.product_id, stored.warehouse_id, now, local_id}, line.stock_deducted_qty));
  }
  TRY(db::execute(c, "Error eliminando orden",
                  "UPDATE work_orders_local SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2", now, local_id));
  TRY(tx->commit("Error eliminando la orden de trabajo"));
  return success();
}

}  // namespace mq::workshop
