// Stock the cloud's figure cannot hold yet: the changes in the stock's
// ledger whose carrying events the cloud has not acknowledged.
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_rebase {

namespace {

struct StockMoved {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  double moved = 0;
  std::int64_t unsettled = 0;
};
constexpr auto json_record(const StockMoved*) { return json::record_of<StockMoved>("StockMoved"); }

}  // namespace

Result<StockDeltas> unacknowledged_stock(db::Conn& c, std::int64_t empresa_id) {
  // Walked from the events not acknowledged, which are few, to the ledger's
  // movements each carries; the ledger itself holds every change ever made.
  // A refused event stays under review here, so its change stands; one
  // applied under another event of the same kind and record (a re-sent
  // one) is counted by the cloud already. An event that went out and is
  // still open may be counted there or not: its place is unsettled.
  constexpr std::string_view kContext = "Existencias locales sin confirmar";
  const std::vector<db::SqlValue> company{empresa_id};
  const auto moved = db::read_records<StockMoved, db::ColumnKinds::Converted>(
      c,
      "SELECT m.product_id AS product_id, m.warehouse_id AS warehouse_id, SUM(m.delta) AS moved, MAX(k.unsettled) AS "
      "unsettled FROM (SELECT se.local_entity_id AS entity, se.type AS type, MAX(se.status <> 'failed_permanent' AND "
      "se.sent_at_least_once = 1) AS unsettled FROM sync_events se WHERE se.empresa_id = ?1 AND se.status IN "
      "('pending','failed','in_flight','failed_permanent') AND se.type IN ('sale.created','sale.cancelled',"
      "'sale_return.created','adjustment.created','payment.created') GROUP BY se.local_entity_id, se.type) k CROSS JOIN "
      "stock_movements_local m ON m.event_entity = k.entity AND m.carried_by = k.type WHERE m.empresa_id = ?1 AND "
      "NOT EXISTS (SELECT 1 FROM sync_events done WHERE done.empresa_id = ?1 AND done.local_entity_id = k.entity AND "
      "done.type = k.type AND done.status = 'applied') GROUP BY m.product_id, m.warehouse_id",
      company);
  if (!moved.ok()) return db::db_error(kContext, moved.error());
  StockDeltas out;
  for (const StockMoved& row : moved.value()) {
    out[{row.product_id, row.warehouse_id}] = StockDelta{row.moved, row.unsettled != 0};
  }
  return out;
}

std::optional<double> rebased_stock(const StockDeltas& deltas, std::int64_t product_id, std::int64_t warehouse_id,
                                    double cloud_quantity) {
  const auto found = deltas.find({product_id, warehouse_id});
  if (found == deltas.end()) return cloud_quantity;
  if (found->second.unsettled) {
    log::warn("app_lib::commands::pull_sync::stock",
              "pull: se conserva el stock local del producto {} en la bodega {}: un cambio enviado a la nube sigue "
              "sin respuesta (la nube informa {}, el cambio local {})",
              product_id, warehouse_id, cloud_quantity, found->second.moved);
    return std::nullopt;
  }
  return cloud_quantity + found->second.moved;
}

}  // namespace mq::pull_rebase
