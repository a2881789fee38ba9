// The lots of one product that still hold stock, earliest expiry first.
#include <cmath>

#include "commands/catalog/inventory/operations.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_record.hpp"

namespace mq::inventory {

Result<std::vector<ProductLotEntry>> get_product_dates(db::Database& db, std::int64_t product_id) {
  auto g = TRY(db.read());
  auto stmt = g.conn().prepare(
      "SELECT local_id, remote_id, product_id, lote, expiration_date, qty FROM product_dates_local "
      "WHERE product_id = ?1 AND qty > 0 "
      // A row whose texts are not stored as texts is left out.
      "AND typeof(local_id) = 'text' AND typeof(lote) = 'text' AND typeof(expiration_date) = 'text' "
      "ORDER BY expiration_date ASC");
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  const auto columns = db::RecordColumns<ProductLotEntry, db::ColumnKinds::Converted>::of(*stmt);
  if (!columns.ok()) return db::db_error("Error", columns.error());
  stmt->bind(1, product_id);
  std::vector<ProductLotEntry> lots;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error("Error", row.error());
    if (!*row) return lots;
    lots.push_back(TRY(columns->read(*stmt)));
  }
}

}  // namespace mq::inventory
