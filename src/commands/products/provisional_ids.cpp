// Ids of catalogue rows made on this desktop, before the cloud gives theirs.
#include <limits>

#include "commands/products/products.hpp"
#include "core/db/query.hpp"

namespace mq::products {

Result<std::int64_t> next_provisional_id(db::Conn& c, CatalogTable table) {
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
  const auto lowest = TRY(db::query_value<std::int64_t>(c, "Error consultando ids provisionales", sql));
  // The smallest integer has nothing below it; SQLite would hand out a float.
  if (!lowest || *lowest == std::numeric_limits<std::int64_t>::min()) return -1;
  return *lowest - 1;
}

}  // namespace mq::products
