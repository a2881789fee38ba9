// Whether the company's lots hold stock, and wiping all lot stock at once
// (when lots are switched off).
#include <tuple>
#include <vector>

#include "commands/catalog/inventory/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::inventory {

namespace {

// Tells whether the company's lots hold stock and, when asked, brings both the lots and the
// warehouse stock of their products to zero. The reset first copies the affected stock rows into a
// vector, then checks their warehouses, then writes an adjustment and a zero stock for each row,
// and clears the lots at the end. The rows must be read before the lots are cleared, because a lot
// above zero is what selects them. The writes share one savepoint, committed as the last step. The
// row type's members carry the same names as the query's column aliases, so rename them together.
struct StockRow {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  double qte = 0;
};
constexpr auto json_record(const StockRow*) { return json::record_of<StockRow>("StockRow"); }

}  // namespace

// The lot query has no company column to filter on, so the company comes from the joined product:
// a lot whose product has no local row is not counted.
Result<bool> has_lot_inventory(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  return db::query_exists(c, "Error consultando el inventario por lotes",
                          "SELECT 1 FROM product_dates_local d JOIN products_local p ON p.remote_id = d.product_id "
                          "WHERE p.empresa_id = ?1 AND d.qty > 0",
                          TRY(read_current_empresa_id(ctx, c)));
}

// Returns the number of warehouse stock rows set to zero, not of lots: one product with stock in
// two warehouses and three lots gives 2. The answer can be 0 although lots were cleared.
Result<std::int64_t> reset_lot_inventory(const RequestCtx& ctx, db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  if (!TRY(has_permission(ctx, c, "adjustment_add"))) return Error{"No tienes permiso para ajustar el inventario."};
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  auto tx = TRY(g.savepoint("reset_lot_inventory"));

  // Filled inside a block of its own, so the reading statement is gone before the loops below
  // change the table it reads.
  std::vector<StockRow> rows;
  {
    constexpr std::string_view kContext = "Error leyendo el stock por lotes";
    auto stmt = c.prepare(
        "SELECT DISTINCT w.product_id AS product_id, w.warehouse_id AS warehouse_id, w.qte AS qte "
        "FROM product_warehouses_local w "
        "WHERE w.empresa_id = ?1 AND w.qte > 0 AND EXISTS (SELECT 1 FROM product_dates_local d "
        "WHERE d.product_id = w.product_id AND d.qty > 0) "
        // A row without integer ids is passed over.
        "AND typeof(w.product_id) = 'integer' AND typeof(w.warehouse_id) = 'integer' "
        "ORDER BY w.product_id, w.warehouse_id");
    if (!stmt.ok()) return db::db_error(kContext, stmt.error());
    stmt->bind(1, empresa_id);
    auto read = db::read_remaining_records<StockRow, db::ColumnKinds::Converted>(*stmt);
    if (!read.ok()) return db::db_error(kContext, read.error());
    rows = std::move(*read);
  }
  // A pass of its own, so that a refused warehouse ends the reset before the first adjustment row
  // is written.
  for (const StockRow& row : rows) {
    TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, row.warehouse_id));
  }
  for (const StockRow& row : rows) {
    // Used for the adjustment row and again as the cause given to set_stock, which ties the
    // stock's ledger entry to its adjustment.
    const std::string adjustment_id = sync_outbox::new_local_id();
    {
      auto insert = TRY(c.prepare(
          "INSERT INTO stock_adjustments_local (local_id, empresa_id, product_id, warehouse_id, delta, new_qty, "
          "previous_qty, reason, date, user_id, sync_status, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, 'Reset por desactivar lotes', ?7, ?8, 'local', ?7)"));
      // The new quantity is a fixed 0 in the SQL, so the change is the whole stock negated: with
      // 12.5 in stock, delta is -12.5 and previous_qty is 12.5.
      insert.bind(1, adjustment_id)
          .bind(2, empresa_id)
          .bind(3, row.product_id)
          .bind(4, row.warehouse_id)
          .bind(5, -row.qte)
          .bind(6, row.qte)
          .bind(7, now)
          .bind(8, user_id);
      auto inserted = insert.run();
      if (!inserted.ok()) return db::db_error("Error registrando ajuste", inserted.error());
    }
    // The cause names no outbox event of its own, so in cloud sync mode the stock's owner sends
    // the adjustment event. Queueing another one here would report the change twice.
    TRY(set_stock(c, StockPlace{row.warehouse_id, row.product_id, empresa_id}, StockCause{"lot_reset", adjustment_id, {}},
                  0, now));
  }
  {
    // Wider than the rows above: it also clears lots of the company's products that have no
    // positive warehouse stock.
    auto zero = TRY(c.prepare(
        "UPDATE product_dates_local SET qty = 0, updated_at = ?1 WHERE qty > 0 "
        "AND product_id IN (SELECT remote_id FROM products_local WHERE empresa_id = ?2)"));
    zero.bind(1, now).bind(2, empresa_id);
    auto zeroed = zero.run();
    if (!zeroed.ok()) return db::db_error("Error zeroing lots", zeroed.error());
  }
  TRY(tx.commit("Error guardando el inventario de lotes"));
  return static_cast<std::int64_t>(rows.size());
}

}  // namespace mq::inventory
