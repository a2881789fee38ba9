/*
 * Checks the shape of a decimal literal and converts it with from_chars. When from_chars reports a
 * result out of range, magnitude tells overflow from underflow by the sign of the literal's
 * decimal exponent.
 */
#include "core/json/number_text.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace mq::json {
namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Decimal exponent of the literal's first significant digit plus one, with
// the written exponent clamped; only its sign is used.
std::int64_t magnitude(std::string_view text) {
  std::int64_t point = 0;  // digits before the point, less leading zeros
  bool seen_point = false;
  bool significant = false;
  std::int64_t zeros_after_point = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char ch = text[i];
    if (ch == '.') {
      seen_point = true;
    } else if (is_digit(ch)) {
      if (ch != '0') significant = true;
      if (!seen_point && significant) ++point;
      if (seen_point && !significant) ++zeros_after_point;
    }
  }
  // A literal with only zeros has no size whatever its exponent, so it counts as the smallest.
  if (!significant) return std::numeric_limits<std::int64_t>::min();
  std::int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Growth stops once the exponent reaches 100000, so a long run of digits cannot overflow the
      // integer.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // "12e400" gives 400 + 2 = 402, which is too large; "0.001e-400" gives -400 - 2 = -402, which is
  // too small.
  return exponent + (point > 0 ? point : -zeros_after_point);
}

}  // namespace

bool is_decimal_literal(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // "5." and ".5" pass with one digit, but "." alone does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Any unread character, such as a trailing space, refuses the literal.
  return i == text.size();
}

double read_decimal_literal(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  // from_chars leaves `value` untouched in this case, so without this branch both extremes would
  // read as 0.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = !text.empty() && text[0] == '-';
    const double magnitude_value = magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude_value : magnitude_value;
  }
  return value;
}

}  // namespace mq::json
