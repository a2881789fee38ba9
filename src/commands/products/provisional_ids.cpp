// Ids of catalogue rows made on this desktop, before the cloud gives theirs.
#include <limits>

#include "commands/products/products.hpp"
#include "core/db/conn.hpp"

namespace mq::products {

std::int64_t next_provisional_id(db::Conn& c, CatalogTable table) {
  const char* sql = nullptr;
  switch (table) {
    case CatalogTable::Units:
      sql = "SELECT MIN(COALESCE(MIN(remote_id), 0), 0) FROM units_local";
      break;
    case CatalogTable::Brands:
      sql = "SELECT MIN(COALESCE(MIN(remote_id), 0), 0) FROM brands";
      break;
    case CatalogTable::Categories:
      sql = "SELECT MIN(COALESCE(MIN(remote_id), 0), 0) FROM categories";
      break;
  }
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return -1;
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->column_type(0) != db::ColType::Integer) return -1;
  const std::int64_t lowest = stmt->int64(0);
  // The smallest integer has nothing below it; SQLite would hand out a float.
  if (lowest == std::numeric_limits<std::int64_t>::min()) return -1;
  return lowest - 1;
}

}  // namespace mq::products
