// The lots of one product that still hold stock, earliest expiry first.
#include <cmath>

#include "commands/inventory/operations.hpp"
#include "core/db/database.hpp"

namespace mq::inventory {

Result<std::vector<ProductLotEntry>> get_product_dates(db::Database& db, std::int64_t product_id) {
  auto g = db.lock();
  auto stmt = g.conn().prepare(
      "SELECT local_id, remote_id, product_id, lote, expiration_date, qty FROM product_dates_local "
      "WHERE product_id = ?1 AND qty > 0 ORDER BY expiration_date ASC");
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  stmt->bind(1, product_id);
  std::vector<ProductLotEntry> lots;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error("Error", row.error());
    if (!*row) return lots;
    // A row whose columns cannot be read as the entry's kinds is left out.
    if (stmt->column_type(0) != db::ColType::Text || stmt->column_type(3) != db::ColType::Text ||
        stmt->column_type(4) != db::ColType::Text) {
      continue;
    }
    lots.push_back(ProductLotEntry{stmt->text(0), stmt->opt_int64(1), stmt->int64(2), stmt->text(3),
                                   stmt->text(4), stmt->real(5)});
  }
}

}  // namespace mq::inventory
