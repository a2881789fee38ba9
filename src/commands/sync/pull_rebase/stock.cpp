// Stock the cloud's figure cannot hold yet: sales and adjustments made here
// whose events are still on their way.
#include "commands/sync/pull_rebase/pull_rebase.hpp"

#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_rebase {

namespace {

struct StockMoved {
  std::optional<std::int64_t> product_id;
  std::optional<std::int64_t> warehouse_id;
  double moved = 0;
};
constexpr auto json_record(const StockMoved*) { return json::record_of<StockMoved>("StockMoved"); }

}  // namespace

Result<StockDeltas> unacknowledged_stock(db::Conn& c, std::int64_t empresa_id) {
  // Read once for a page from the open events, which are few: a sale's line
  // records what it took (a line stored before that record was kept took
  // its own quantity of its product, one that took nothing records an empty
  // list); a deleted sale gave its stock back here and moves nothing. The
  // adjustments are found from their open events (CROSS JOIN keeps that
  // order), not walked whole.
  constexpr std::string_view kContext = "Existencias locales sin confirmar";
  // A named list: the release compiler misjudges a braced temporary here.
  const std::vector<db::SqlValue> company{empresa_id};
  const auto moved = db::read_records<StockMoved, db::ColumnKinds::Converted>(
      c,
      "SELECT product_id, warehouse_id, SUM(delta) AS moved FROM (SELECT COALESCE(json_extract(t.value, "
      "'$.product_id'), d.product_id) AS product_id, s.warehouse_id AS warehouse_id, -COALESCE(json_extract(t.value, "
      "'$.quantity'), d.quantity) AS delta FROM sync_events se JOIN sales s ON s.local_id = se.local_entity_id AND "
      "s.empresa_id = se.empresa_id JOIN sale_details d ON d.sale_local_id = s.local_id JOIN json_each(CASE WHEN "
      "d.stock_taken_json IS NULL THEN '[null]' ELSE d.stock_taken_json END) t WHERE se.empresa_id = ?1 AND "
      "se.type = 'sale.created' AND se.status IN ('pending','failed') AND s.deleted_at IS NULL UNION ALL SELECT "
      "a.product_id, a.warehouse_id, a.delta FROM sync_events se CROSS JOIN stock_adjustments_local a ON a.local_id = "
      "se.local_entity_id AND a.empresa_id = se.empresa_id WHERE se.empresa_id = ?1 AND se.type = "
      "'adjustment.created' AND se.status IN ('pending','failed')) GROUP BY product_id, warehouse_id",
      company);
  if (!moved.ok()) return db::db_error(kContext, moved.error());
  StockDeltas out;
  for (const StockMoved& row : moved.value()) {
    if (row.product_id && row.warehouse_id) out[{*row.product_id, *row.warehouse_id}] = row.moved;
  }
  return out;
}

double rebased_stock(const StockDeltas& deltas, std::int64_t product_id, std::int64_t warehouse_id,
                     double cloud_quantity) {
  const auto found = deltas.find({product_id, warehouse_id});
  return found == deltas.end() ? cloud_quantity : cloud_quantity + found->second;
}

}  // namespace mq::pull_rebase
