// The sale screen's catalogue as its files share it: the rows of the product
// card (the caller holds the lock) and the lookups the binding rows call.
// They read the local catalogue only, so they answer alike with or without a
// network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/sale_catalogue/records.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::sale_catalogue {

// ---- the rows of the product card (the caller holds the lock) ----

// The product card with its stock in `warehouse_id` and empty lists; none
// when no product has the id (deleted ones and other companies' included).
// An `is_active` that is not an integer shows as active.
Result<std::optional<ProductInfo>> read_product_card(db::Conn& c, std::int64_t product_id,
                                                     std::int64_t warehouse_id);

// What a price row without a usable unit shows instead: the product's unit
// name, else its sale unit name; `unit_id` only where the list stands the
// product's unit in for a price row without one.
struct PriceUnitFallback {
  std::optional<std::int64_t> unit_id;
  std::optional<std::string> unit_name;
  std::optional<std::string> sale_unit_name;
};
// The product's prices by id; unreadable rows left out.
Result<std::vector<ProductPriceItem>> read_product_prices(db::Conn& c, std::int64_t product_id,
                                                          const PriceUnitFallback& fallback);

// The product's stock in every warehouse that has a row for it and still
// exists, by warehouse name.
Result<std::vector<WarehouseStock>> read_stock_by_warehouse(db::Conn& c, std::int64_t product_id);

// ---- the lookups ----

// The card of any product with that id, deleted or inactive included, its
// prices and its stock in every known warehouse. "Producto no encontrado: "
// and the engine's text when there is none or it cannot be read.
Result<ProductInfo> get_product_info(db::Database& db, std::int64_t product_id, std::int64_t warehouse_id);

// The ids that no active, live product carries, in the order of their first
// appearance; 0 is skipped.
Result<std::vector<std::int64_t>> find_unsellable_products(db::Database& db, std::vector<std::int64_t> product_ids);

// Active, live products whose name, code, auxiliary code or description is
// LIKE "%search%" ("%" and "_" typed keep their meaning), filtered, ranked
// with an exact code or auxiliary code first, then by name, equal names by
// id.
Result<ProductsPage> fetch_products(db::Database& db, std::int64_t warehouse_id, std::int32_t page,
                                    std::int32_t per_page, std::string search, std::optional<std::int64_t> category_id,
                                    std::optional<std::int64_t> brand_id, std::optional<std::int64_t> tax_id,
                                    std::optional<std::string> type_product, std::optional<bool> exclude_service_combo,
                                    std::optional<bool> exclude_raw_material, std::optional<bool> hide_out_of_stock);

// The active, live product of that id of any type; none otherwise.
Result<std::optional<ProductItem>> get_product_by_id(db::Database& db, std::int64_t warehouse_id,
                                                     std::int64_t product_id);

// The sellable product whose code, else auxiliary code, is the code trimmed
// and upper-cased, the newest first; none for a blank code (the database is
// not touched) or no match.
Result<std::optional<ProductItem>> find_product_by_exact_code(db::Database& db, std::int64_t warehouse_id,
                                                              std::string code);

// The exact lookup with the number of sellable products the code names
// exactly and the number whose codes only begin with it.
Result<ProductCodeMatch> resolve_product_code_match(db::Database& db, std::int64_t warehouse_id, std::string code);

}  // namespace mq::sale_catalogue
