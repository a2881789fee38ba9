// Ids of catalogue rows made on this desktop, before the cloud gives theirs.
#include <algorithm>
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

namespace {
constexpr std::int64_t kFirstProvisionalProductId = -1000;
}  // namespace

Result<std::int64_t> take_provisional_product_id(db::Conn& c, std::string_view now) {
  constexpr std::string_view kReadContext = "Error consultando contador de productos";
  const auto stored = TRY(db::query_value<std::int64_t>(
      c, kReadContext, "SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_local_product_id'"));
  std::int64_t id = stored ? *stored : kFirstProvisionalProductId;
  if (TRY(db::query_exists(c, kReadContext, "SELECT 1 FROM products_local WHERE remote_id = ?1", id))) {
    const auto lowest =
        TRY(db::query_value<std::int64_t>(c, kReadContext, "SELECT MIN(remote_id) FROM products_local"));
    id = std::min<std::int64_t>(lowest ? *lowest : 0, 0) - 1;
  }
  TRY(db::execute(c, "Error actualizando contador de productos",
                  "UPDATE app_meta SET value = CAST(?1 AS TEXT), updated_at = ?2 WHERE key = 'next_local_product_id'",
                  id - 1, now));
  return id;
}

}  // namespace mq::products
