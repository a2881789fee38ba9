// What a sale line still allows to return. The return screen shows it and
// the return creation enforces it from the same figures, so the quantity
// shown is accepted exactly and anything above it is refused. Quantities are
// counted per sale line, in that line's own unit, by the quantity rule
// (core/quantity): a box and loose units of one product never mix, and no
// binary residue decides a limit or reaches a sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::returns {

// The context of every read a return decides from.
inline constexpr std::string_view kReturnReadError = "Error consultando devolución";

// A sold line as a return is checked against.
struct SoldLine {
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  std::int64_t quantity_units = 0;  // sold, by the quantity rule
  std::int64_t total_cents = 0;     // the line's tax-inclusive total
};

// The sale line when it is the sale's and sells `product_id`, else nullopt.
// Error: kReturnReadError + ": " + the engine's text, or a line whose quantity
// or total has no units or cents.
Result<std::optional<SoldLine>> load_sold_line(db::Conn& c, std::string_view sale_detail_local_id,
                                               std::string_view sale_local_id, std::int64_t product_id);

// A sold quantity in units. Error: kReturnReadError + ": " + the reason, for
// a quantity without units.
Result<std::int64_t> sold_quantity_units(double quantity);

// The quantity returned so far from the sale line, in units, over every
// return of the sale: the return lines that name it, and the return lines
// stored without naming any sale line that match its product and sale unit
// (written before return lines named theirs). Each stored quantity is taken
// by the quantity rule before summing. Error as above.
Result<std::int64_t> returned_units(db::Conn& c, std::string_view sale_local_id, std::string_view sale_detail_local_id,
                                    std::int64_t product_id, std::optional<std::int64_t> sale_unit_id);

// What is left to return: sold less already returned, never below 0.
std::int64_t returnable_units(std::int64_t sold, std::int64_t already_returned);

// Whether `quantity` fits in what is left. No tolerance: the figure
// returnable_units gives passes, one unit above it does not.
bool fits_returnable(std::int64_t quantity, std::int64_t sold, std::int64_t already_returned);

}  // namespace mq::returns
