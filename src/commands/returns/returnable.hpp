// What a sale line still allows to return. The return screen shows it and
// the return creation enforces it from the same figures, so the quantity
// shown is accepted exactly and one unit more is refused.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::returns {

// The context of every read a return decides from.
inline constexpr std::string_view kReturnReadError = "Error consultando devolución";

// The quantity of `product_id` returned so far from the sale, over every
// return of it whichever sale line each named (the limit is per product).
// Error: kReturnReadError + ": " + the engine's text.
Result<double> returned_quantity(db::Conn& c, std::string_view sale_local_id, std::int64_t product_id);

// The quantity sold on the sale line; 0 when the line is not the sale's or
// names another product. Error as above.
Result<double> sold_quantity(db::Conn& c, std::string_view sale_detail_local_id, std::string_view sale_local_id,
                             std::int64_t product_id);

// What is left to return: sold less already returned, never below 0.
double returnable_quantity(double sold, double already_returned);

// Whether `quantity` fits in what is left. No tolerance: the figure
// returnable_quantity shows passes, anything above it does not.
bool fits_returnable(double quantity, double sold, double already_returned);

}  // namespace mq::returns
