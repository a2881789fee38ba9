// The two warning counts of the page's badges. Neither fails: whatever goes
// wrong counts 0.
#include <fmt/format.h>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/reports/reports/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_read.hpp"

namespace mq::reports {

namespace {

// Runs a query whose first column is the count. A statement that cannot be prepared, a failed step
// and a missing row all give 0, so a broken query looks the same as nothing to warn about.
std::int64_t badge_count(db::Conn& c, const std::string& sql, const std::vector<Param>& values) {
  auto stmt = prepare_report(c, sql, values);
  if (!stmt.ok()) return 0;
  auto row = stmt->step();
  if (!row.ok() || !*row) return 0;
  return db::or_value(db::read_int(*stmt, 0), std::int64_t{0});
}

}  // namespace

Result<std::int64_t> count_expiring_products(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const auto tracking = inventory::read_lot_tracking_flags(c);
  // With lot tracking off, or its flags unreadable, the answer is 0 without running the query.
  if (!tracking.ok() || !*tracking) return std::int64_t{0};
  // Counts stock rows by date, not products: two expiring dates of one product count twice. With
  // 30 notification days the modifier becomes '+30 days', so a date exactly 30 days ahead counts,
  // as do those already past.
  return badge_count(c,
                     "SELECT COUNT(*) FROM product_dates_local pd JOIN products_local p "
                     "ON p.remote_id = pd.product_id AND p.empresa_id = ?1 WHERE pd.qty > 0 "
                     "AND p.deleted_at IS NULL AND pd.expiration_date <> '9999-12-31' "
                     "AND pd.expiration_date <= date('now','localtime','+' || ?2 || ' days')",
                     {empresa_id, expiry_notification_days(c)});
}

Result<std::int64_t> count_low_stock_products(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A product without a row for this warehouse is not counted, but a row with a NULL quantity
  // counts as 0. With an alert of 5, a quantity of 5 already warns. The COALESCE on type_product
  // matters: NULL NOT IN (...) is NULL and would drop untyped products.
  return badge_count(c,
                     fmt::format("SELECT COUNT(*) FROM products_local p JOIN product_warehouses_local pw "
                                 "ON pw.product_id = p.remote_id AND pw.empresa_id = p.empresa_id "
                                 "AND pw.warehouse_id = ?2 WHERE p.empresa_id = ?1 AND p.is_active = 1 "
                                 "AND p.deleted_at IS NULL AND p.stock_alert IS NOT NULL AND p.stock_alert > 0 "
                                 "AND COALESCE(p.type_product,'') NOT IN ({}) AND COALESCE(pw.qte, 0) <= p.stock_alert",
                                 kNonStockTypes),
                     {empresa_id, warehouse_id});
}

}  // namespace mq::reports
