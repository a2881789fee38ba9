// Products and the catalogue tables: what other units may call (the product
// types, the price rows and the provisional ids imports write with).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/catalog/products/product_type.hpp"  // imports read product types too
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }

namespace mq::products {

// One price row of a product. Its id is product_id × 10000 + position; when
// that id overflows or belongs to another product's row, the row takes a
// fresh id below every price row instead, so no write ever replaces another
// product's price. A row of the same product with that id is replaced.
struct PriceRow {
  std::int64_t empresa_id = 0;
  std::int64_t product_id = 0;
  std::size_t position = 0;
  std::optional<std::int64_t> unit_id;
  double price = 0;
  std::optional<double> pvp;
  std::optional<std::string> name;
  std::optional<double> min_amount;
  std::optional<double> max_amount;
  std::string_view updated_at;
};
Result<void> write_price_row(db::Conn& c, const PriceRow& row);

// ---- catalogue tables ----
enum class CatalogTable { Units, Brands, Categories };

// The provisional id of a row created on this desktop (a unit, brand or
// category) or of a product (or combo): below every id ever given for its
// table on this file (db::take_provisional_id), the table's next id stored
// at once. Call it inside the creation's savepoint, so a failed creation
// gives the id back. A failed read is an error: a guessed id could collide.
Result<std::int64_t> take_provisional_id(db::Conn& c, CatalogTable table, std::string_view now);
Result<std::int64_t> take_provisional_product_id(db::Conn& c, std::string_view now);

// The quantity in the product's own unit: multiplied by the sale unit's
// factor, or divided when its operator is "/". Unchanged without a sale unit,
// when it is the product's own unit, when the unit is missing or its factor
// is not above 0. Errors: "Error leyendo catálogo: …".
Result<double> unit_quantity_factor(db::Conn& c, std::int64_t product_id, std::optional<std::int64_t> sale_unit_id,
                                    double quantity);

// The product rights, which the catalogue around products (units, brands,
// categories, combos) needs too: refused with the products' sentences
// ("No tienes permiso para crear productos.", "... editar ...", "... eliminar ...").
enum class ProductRight { Add, Edit, Delete };
Result<void> require_product_right(const RequestCtx& ctx, db::Conn& c, ProductRight right);

void register_products(command::CommandTable& t);

}  // namespace mq::products
