// Ids of catalogue rows made on this desktop, before the cloud gives theirs.
#include "commands/catalog/products/products.hpp"
#include "db/queries/provisional_ids.hpp"

namespace mq::products {

// Translates this unit's enum into the database layer's, so callers need only products.hpp.
// Products have no value in CatalogTable and go through the function below.
Result<std::int64_t> take_provisional_id(db::Conn& c, CatalogTable table, std::string_view now) {
  switch (table) {
    case CatalogTable::Units:
      return db::take_provisional_id(c, db::ProvisionalTable::Units, now);
    case CatalogTable::Brands:
      return db::take_provisional_id(c, db::ProvisionalTable::Brands, now);
    case CatalogTable::Categories:
      return db::take_provisional_id(c, db::ProvisionalTable::Categories, now);
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; no id is
  // taken.
  return Error{"Tabla de catálogo desconocida."};
}

Result<std::int64_t> take_provisional_product_id(db::Conn& c, std::string_view now) {
  return db::take_provisional_id(c, db::ProvisionalTable::Products, now);
}

}  // namespace mq::products
