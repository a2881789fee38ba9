/*
 * Turns quantities into whole billionths and back through decimal text rather than by multiplying
 * the double, so binary residue never reaches the units; from_units falls back on format_units
 * where a plain division would round twice.
 */
#include "core/quantity/quantity.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "core/money/money.hpp"

namespace mq::quantity {

std::optional<std::int64_t> to_units(double quantity) {
  if (!std::isfinite(quantity)) return std::nullopt;
  // The money rule's digits at nine places, read back without the point.
  std::string digits = money::format_decimal(quantity, kPlaces);
  // With nine decimals written, dropping the point scales by 10^9: "2.800000000" reads as
  // 2800000000.
  const auto point = digits.find('.');
  if (point != std::string::npos) digits.erase(point, 1);
  std::int64_t units = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), units);
  // Digits beyond 64 bits set ec, and any unread character leaves end short; both give none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return units;
}

double from_units(std::int64_t units) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  // Below 2^53 both operands are exact and the one division rounds once.
  if (units > -kExact && units < kExact) return static_cast<double>(units) / 1e9;
  // From 2^53 on the cast itself could round before the division does, so the decimal text is
  // parsed instead, rounding once.
  const std::string text = format_units(units);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string format_units(std::int64_t units) {
  const bool negative = units < 0;
  // Through the unsigned magnitude: the most negative value has no positive.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= static_cast<std::size_t>(kPlaces)) {
    // Pads to ten digits so one is left before the point: 5 becomes "0000000005", written
    // "0.000000005".
    digits.insert(0, static_cast<std::size_t>(kPlaces) + 1 - digits.size(), '0');
  }
  const std::size_t whole = digits.size() - static_cast<std::size_t>(kPlaces);
  // A view into digits, which must stay unchanged until the fraction is appended.
  std::string_view fraction(digits.data() + whole, static_cast<std::size_t>(kPlaces));
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out = negative ? "-" : "";
  out.append(digits, 0, whole);
  if (!fraction.empty()) {
    out += '.';
    out.append(fraction);
  }
  return out;
}

}  // namespace mq::quantity
