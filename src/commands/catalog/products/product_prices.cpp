// The price rows of a product.
#include <limits>

#include "commands/catalog/products/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/db/database.hpp"

namespace mq::products {

namespace {

// The room each product has for positions. Product 7 gets 70000 to 79999; position 10000 would
// give 80000, the first id of product 8, which is why write_price_row checks the owner.
constexpr std::int64_t kRowsPerProduct = 10000;

// product_id × 10000 + position, or nothing when it does not fit 64 bits.
std::optional<std::int64_t> derived_price_row_id(std::int64_t product_id, std::size_t position) {
  std::int64_t scaled = 0;
  std::int64_t id = 0;
  // Keeps the cast to a signed 64-bit value below from turning a huge position negative.
  if (position > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  if (__builtin_mul_overflow(product_id, kRowsPerProduct, &scaled)) return std::nullopt;
  if (__builtin_add_overflow(scaled, static_cast<std::int64_t>(position), &id)) return std::nullopt;
  return id;
}

// Whether a row with this id belongs to another product.
Result<bool> held_by_other_product(db::Conn& c, std::int64_t id, std::int64_t product_id) {
  auto stmt = TRY(c.prepare("SELECT product_id FROM product_prices_local WHERE remote_id = ?1"));
  stmt.bind(1, id);
  if (!TRY(stmt.step())) return false;
  // A row without a product counts as another's, so it is not overwritten.
  return stmt.is_null(0) || stmt.int64(0) != product_id;
}

// An id no price row has: below the lowest, or above the highest when the
// lowest is the smallest integer.
Result<std::int64_t> fresh_price_row_id(db::Conn& c) {
  auto stmt = TRY(c.prepare("SELECT MIN(remote_id), MAX(remote_id) FROM product_prices_local"));
  TRY(stmt.step());
  // Capped at 0 so that new ids are negative: an empty table or a lowest id of 70000 gives -1, and
  // a lowest of -29998 gives -29999.
  const std::int64_t lowest = stmt.is_null(0) ? 0 : std::min<std::int64_t>(stmt.int64(0), 0);
  if (lowest > std::numeric_limits<std::int64_t>::min()) return lowest - 1;
  // Reached only when the lowest id is the smallest integer, so the table has a row and MAX is not
  // NULL.
  const std::int64_t highest = stmt.int64(1);
  if (highest < std::numeric_limits<std::int64_t>::max()) return std::max<std::int64_t>(highest, 0) + 1;
  return Error{"No quedan ids libres para precios."};
}

}  // namespace

// Uses the derived id unless it overflows or another product holds it, and then takes a fresh one.
Result<void> write_price_row(db::Conn& c, const PriceRow& row) {
  std::optional<std::int64_t> id = derived_price_row_id(row.product_id, row.position);
  if (id && TRY(held_by_other_product(c, *id, row.product_id))) id.reset();
  if (!id) id = TRY(fresh_price_row_id(c));
  // REPLACE lets a product write the same position again: its old row with this id gives way to
  // the new one. The owner check above keeps it from removing another product's row by id.
  auto insert = TRY(c.prepare(
      "INSERT OR REPLACE INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, pvp, "
      "name, min_amount, max_amount, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  insert.bind(1, *id)
      .bind(2, row.empresa_id)
      .bind(3, row.product_id)
      .bind(4, row.unit_id)
      .bind(5, row.price)
      .bind(6, row.pvp)
      .bind(7, row.name)
      .bind(8, row.min_amount)
      .bind(9, row.max_amount)
      .bind(10, row.updated_at);
  return insert.run();
}

Result<void> save_product_prices(db::Guard& g, std::int64_t empresa_id, std::int64_t product_id,
                                 std::span<const ProductPriceEntry> prices, std::string_view updated_at) {
  auto tx = TRY(g.savepoint("save_product_prices"));
  // Quantities are whole numbers in the form but amounts are stored as doubles; a missing limit
  // stays missing and does not become 0.
  auto as_amount = [](const std::optional<std::int64_t>& q) -> std::optional<double> {
    if (!q) return std::nullopt;
    return static_cast<double>(*q);
  };
  for (std::size_t position = 0; position < prices.size(); ++position) {
    const ProductPriceEntry& entry = prices[position];
    // Skipping does not renumber: for product 7 with a blank second entry of three, the rows get
    // ids 70000 and 70002.
    if (!entry.unit_id && !(entry.price > 0) && (!entry.name || entry.name->empty())) continue;
    TRY(write_price_row(g.conn(), PriceRow{empresa_id, product_id, position, entry.unit_id, entry.price, entry.pvp,
                                           entry.name, as_amount(entry.min_quantity),
                                           as_amount(entry.max_quantity), updated_at}));
  }
  // A failed row returns before this line, so the rows already written are not kept.
  return tx.commit("Error guardando los precios del producto");
}

}  // namespace mq::products
