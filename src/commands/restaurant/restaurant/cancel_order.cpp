// Cancelling an order: an open order is soft-deleted, a prepaid order paid
// in full at the till only leaves the kitchen; a completed sale is cancelled
// as a sale, not here. The change and its `sale.cancelled` event share one transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "cloud/device_id.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::restaurant {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kOrderCancelled = "sale.cancelled";

struct CancelledOrderRow {
  std::optional<std::string> restaurant_payment_flow;
  std::optional<std::string> payment_statut;
  std::optional<std::string> statut;
  std::optional<std::int64_t> table_id;
  std::int64_t empresa_id = 0;
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const CancelledOrderRow*) { return json::record_of<CancelledOrderRow>("CancelledOrderRow"); }

Result<void> write_order_cancelled_event(const RequestCtx& ctx, db::Conn& c, std::string_view order,
                                         const CancelledOrderRow& row, std::string_view now) {
  const auto device = cloud::current_device_id(c);
  if (!device.ok()) return db::db_error("Error encolando anulacion de la orden", device.error());
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = TRY(read_current_user_id(ctx, c));
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", *device}};
  payload["local_id"] = std::string(order);
  payload["remote_id"] = *row.remote_id;
  const auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = row.empresa_id, .type = kOrderCancelled, .local_entity_id = order,
                               .occurred_at = now, .event_id = {}, .device_id = *device},
      payload);
  if (!stored.ok()) return db::db_error("Error encolando anulacion de la orden", stored.error());
  return {};
}

}  // namespace

Result<void> cancel_order_in(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  TRY(sales::load_sale_origin(ctx, c, sale_local_id, "Esta venta la cobró PedidosYa y no se puede anular aquí."));
  const std::string now = time::now_rfc3339();
  auto read = db::read_record<CancelledOrderRow>(
      c,
      "SELECT restaurant_payment_flow, payment_statut, statut, table_id, empresa_id, remote_id FROM sales "
      "WHERE local_id = ?1",
      {std::string(sale_local_id)});
  if (!read.ok()) return db::db_error("Error leyendo la orden", read.error());
  if (!*read) return Error{"Orden no encontrada"};
  const CancelledOrderRow& row = **read;
  // An order still open is cancelled whole, even one its payments on the
  // balance already cover: left open it would keep its stock and its cash
  // without ever becoming a sale.
  const bool open = row.statut == std::optional<std::string>("Ordenado") ||
                    row.statut == std::optional<std::string>("pendiente");
  if (!open && row.restaurant_payment_flow == std::optional<std::string>("prepaid") &&
      row.payment_statut == std::optional<std::string>("paid")) {
    // A paid sale: only while it is still the kitchen's, or one the caller sees.
    TRY(require_order_in_view(ctx, c, sale_local_id));
    TRY(db::execute(c, "Error cancelando comanda prepago",
                    "UPDATE sales SET kitchen_status = 'cancelled', is_cooking = 0, updated_at = ?1 WHERE local_id = ?2",
                    now, sale_local_id));
  } else if (open) {
    TRY(sales::check_sale_deletable(ctx, c, sale_local_id));
    TRY(check_source_holds_its_accounts(c, sale_local_id, SourceChange::Closed));
    // What its payments took of a client's store credit goes back, as a
    // deleted sale gives it.
    TRY(sales::give_back_sale_store_credit(ctx, c, sale_local_id, now));
    TRY(db::execute(c, "Error cancelando orden", "UPDATE sales SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2",
                    now, sale_local_id));
  } else {
    // A paid sale gives back its stock and payments through the sale's own
    // cancellation; soft-deleting it here would leave both behind.
    return Error{std::string(kOrderClosed)};
  }
  if (row.table_id) TRY(store_table_occupancy(c, row.empresa_id, *row.table_id, now));
  if (row.remote_id) TRY(write_order_cancelled_event(ctx, c, sale_local_id, row, now));
  return {};
}

Result<void> cancel_restaurant_order(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(order_company(ctx, c));
  TRY(check_order_right(ctx, c, kCancelRight));
  auto tx = TRY(g.savepoint("cancel_restaurant_order"));
  TRY(cancel_order_in(ctx, c, sale_local_id));
  TRY(tx.commit("Error guardando la anulación de la orden"));
  return {};
}

}  // namespace mq::restaurant
