// Moving an open dine-in order to another table: only the order's table
// changes, both tables' stored occupancy follows, and an order the cloud
// knows gets `order.table_moved` so the next orders pull keeps the new table.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/sale_queries.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::restaurant {

namespace {

// Stored in outbox rows and matched by the push and the orders pull: never rename.
constexpr std::string_view kOrderTableMoved = "order.table_moved";

// The order as it stood before the move. Its table_id still names the old table after the update,
// which the occupancy refresh and the event both rely on.
struct MovedOrderRow {
  std::optional<std::int64_t> table_id;
  std::optional<std::int64_t> warehouse_id;
  std::string type_order;
  std::string statut;
  std::optional<std::string> origin;
  std::optional<std::int64_t> delivery_platform_id;
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const MovedOrderRow*) { return json::record_of<MovedOrderRow>("MovedOrderRow"); }

// Succeeds without queuing anything when the order has no remote id or order sync is not switched
// on, so a purely local order can still be moved.
Result<void> enqueue_order_table_moved_event(const RequestCtx& ctx, db::Conn& c, std::string_view order,
                                             const MovedOrderRow& row, std::int64_t table_id,
                                             std::int64_t empresa_id, std::string_view now) {
  if (!row.remote_id) return {};
  const auto sync = TRY(db::query_value<std::string>(c, "Error leyendo la sincronización de órdenes",
                                                     "SELECT value FROM app_meta WHERE key = ?1",
                                                     std::string("cloud_supports_order_sync")));
  // A missing key compares unequal to "1" just like any other value, so sync counts as off until
  // it is stored explicitly.
  if (sync != std::optional<std::string>("1")) return {};
  const auto device = cloud::current_device_id(c);
  if (!device.ok()) return db::db_error("Error encolando cambio de mesa", device.error());
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = TRY(read_current_user_id(ctx, c));
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", *device}};
  // An order that had no table sends an explicit null, so the key is present in the payload either
  // way.
  payload["from_table_id"] = row.table_id ? json::Json(*row.table_id) : json::Json(nullptr);
  payload["remote_id"] = *row.remote_id;
  payload["sale_local_id"] = std::string(order);
  payload["table_id"] = table_id;
  // Every move is an entity of its own in the outbox.
  const std::string entity = sync_outbox::new_local_id();
  const auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kOrderTableMoved, .local_entity_id = entity,
                               .occurred_at = now, .event_id = {}, .device_id = *device},
      payload);
  if (!stored.ok()) return db::db_error("Error encolando cambio de mesa", stored.error());
  return {};
}

}  // namespace

// A constant answer that needs neither session nor database.
Result<bool> get_order_table_move_capability() { return true; }

// All refusals come before the first write. The order is then updated, both occupancies are stored
// again and the event is queued, under one lock and ahead of a single commit.
Result<void> move_restaurant_order_table(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                         std::int64_t table_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.begin_unless_inside());
  const std::int64_t empresa_id = TRY(order_company(ctx, c));
  TRY(check_order_right(ctx, c, kMoveRight));
  // The company is part of the filter, so an order of another company is reported as not found.
  auto read = db::read_record<MovedOrderRow, db::ColumnKinds::Converted>(
      c,
      "SELECT table_id, warehouse_id, type_order, statut, origin, delivery_platform_id, remote_id FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {sale_local_id, empresa_id});
  if (!read.ok()) return db::db_error("Error leyendo la orden", read.error());
  if (!*read) return Error{"Orden no encontrada."};
  const MovedOrderRow& row = **read;
  if (row.statut != "pendiente" && row.statut != "Ordenado") return Error{std::string(kOrderClosed)};
  if (row.type_order != "mesa") return Error{"Solo puedes cambiar de mesa una orden de mesa."};
  // Either sign is enough: a delivery platform id, or an origin recognised as PedidosYa.
  if (row.delivery_platform_id || (row.origin && sales::is_pedidosya_platform(*row.origin))) {
    return Error{"Esta orden se atiende desde su plataforma."};
  }
  // Choosing the current table succeeds with no write and no event. This comes before the
  // occupancy check, where the order's own presence could make its table look full. An order
  // without a table never matches here.
  if (row.table_id == std::optional<std::int64_t>(table_id)) return {};

  const auto location = db::table_warehouse_id(c, table_id, empresa_id);
  if (!location.ok()) {
    // A table that does not exist is told apart from a failed read by comparing the error's
    // message with the one for no rows.
    if (location.error().message == db::no_rows_error().message) return Error{"Mesa no válida."};
    return db::db_error("Error leyendo la mesa", location.error());
  }
  // Refuses only when both warehouses are known, positive and different: order in 3 and table in 5
  // is refused, while a null or 0 on either side lets the move go on.
  if (row.warehouse_id && *location && *row.warehouse_id > 0 && **location > 0 && *row.warehouse_id != **location) {
    return Error{"La mesa pertenece a otro local."};
  }
  // Read before the update, while the order still sits at its old table and does not count towards
  // the new one.
  const TableOccupancy room = TRY(read_table_occupancy(c, empresa_id, table_id));
  if (room.is_full) {
    if (room.capacity_enabled) {
      return Error{fmt::format("Esta mesa ya alcanzó su capacidad ({}/{})", room.active_orders_count, room.capacity)};
    }
    return Error{"Esta mesa ya está ocupada"};
  }
  TRY(db::execute(c, "Error moviendo la orden de mesa", "UPDATE sales SET table_id=?1,updated_at=?2 WHERE local_id=?3 AND empresa_id=?4", table_id,
                  now, sale_local_id, empresa_id));
  // Occupancy is stored after the order's update, so it reflects the new placement. The old table
  // is skipped when the order had none.
  if (row.table_id) TRY(store_table_occupancy(c, empresa_id, *row.table_id, now));
  TRY(store_table_occupancy(c, empresa_id, table_id, now));
  // Queued before the commit, so a failure to write the event also keeps the move from being
  // committed.
  TRY(enqueue_order_table_moved_event(ctx, c, sale_local_id, row, table_id, empresa_id, now));
  TRY(tx.commit("Error guardando el cambio de mesa"));
  return {};
}

}  // namespace mq::restaurant
