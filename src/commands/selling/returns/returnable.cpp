/*
 * Turns stored sale and return quantities into whole units and works out what a line may still
 * return. load_sold_line gives the sold figure and returned_units the returned one; a caller
 * passes both to returnable_units or fits_returnable, which read nothing themselves. Stored
 * doubles become integers before anything is summed or compared, so the limits are exact.
 */
#include "commands/selling/returns/returnable.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "db/queries/row_record.hpp"

namespace mq::returns {

namespace {

// The columns as stored; quantity and total stay doubles only until load_sold_line converts them.
struct SoldLineRow {
  std::string local_id;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double total_price = 0;
};
constexpr auto json_record(const SoldLineRow*) { return json::record_of<SoldLineRow>("SoldLineRow"); }

Error unusable_figure_error(std::string_view what) {
  std::string text(kReturnReadError);
  text.append(": ").append(what);
  return Error{std::move(text)};
}

constexpr std::string_view kUnusableSoldLine = "la línea vendida no tiene cantidad o total válidos";

}  // namespace

Result<std::int64_t> sold_quantity_units(double quantity) {
  const auto units = quantity::to_units(quantity);
  if (!units) return unusable_figure_error(kUnusableSoldLine);
  return *units;
}

Result<std::optional<SoldLine>> load_sold_line(db::Conn& c, std::string_view sale_detail_local_id,
                                               std::string_view sale_local_id, std::int64_t product_id) {
  auto row = db::read_record<SoldLineRow>(
      c,
      "SELECT local_id, sale_unit_id, quantity, total_price FROM sale_details "
      "WHERE local_id = ?1 AND sale_local_id = ?2 AND product_id = ?3",
      {std::string(sale_detail_local_id), std::string(sale_local_id), product_id});
  if (!row.ok()) return db::db_error(kReturnReadError, row.error());
  // No row is a success holding nullopt, not an error: a line of another sale or another product
  // looks the same as an unknown id.
  if (!*row) return std::optional<SoldLine>{};
  const SoldLineRow& r = **row;
  const std::int64_t quantity = TRY(sold_quantity_units(r.quantity));
  const auto total = money::to_cents(r.total_price);
  if (!total) return unusable_figure_error(kUnusableSoldLine);
  return std::optional<SoldLine>{SoldLine{r.local_id, product_id, r.sale_unit_id, quantity, *total}};
}

Result<std::int64_t> returned_units(db::Conn& c, std::string_view sale_local_id, std::string_view sale_detail_local_id,
                                    std::int64_t product_id, std::optional<std::int64_t> sale_unit_id) {
  // A return line that names its sale line is matched by that id alone. For one that names none,
  // `IS ?4` lets a NULL sale unit match a NULL argument, which `=` would never do.
  const std::vector<double> quantities = TRY(db::query_column<double>(
      c, kReturnReadError,
      "SELECT srd.quantity FROM sale_return_details_local srd "
      "JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id "
      "WHERE sr.sale_local_id = ?1 AND (srd.sale_detail_local_id = ?2 OR (srd.sale_detail_local_id IS NULL "
      "AND srd.product_id = ?3 AND srd.sale_unit_id IS ?4))",
      sale_local_id, sale_detail_local_id, product_id, sale_unit_id));
  std::int64_t sum = 0;
  for (const double q : quantities) {
    const auto units = quantity::to_units(q);
    // One unusable stored quantity, or a sum past 64 bits, fails the whole read rather than giving
    // a partial figure. No return lines give 0.
    if (!units || __builtin_add_overflow(sum, *units, &sum)) {
      return unusable_figure_error("una cantidad devuelta no es válida");
    }
  }
  return sum;
}

std::int64_t returnable_units(std::int64_t sold, std::int64_t already_returned) {
  std::int64_t left = 0;
  if (__builtin_sub_overflow(sold, already_returned, &left)) return std::numeric_limits<std::int64_t>::max();
  // Sold 5 with 7 already returned gives 0, not -2.
  return std::max<std::int64_t>(0, left);
}

// Checks the upper limit only: with 10 sold and 4 returned, 6 passes and 7 does not, while 0 or a
// negative quantity passes too.
bool fits_returnable(std::int64_t quantity, std::int64_t sold, std::int64_t already_returned) {
  return quantity <= returnable_units(sold, already_returned);
}

}  // namespace mq::returns
