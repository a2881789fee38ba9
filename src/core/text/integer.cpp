/*
 * Strips the sign, then adds digit by digit, testing each step before it could overflow.
 */
#include "core/text/integer.hpp"

#include <limits>

namespace mq::text {

std::optional<std::int64_t> parse_int64(std::string_view text) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, which reaches the minimum too.
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int digit = ch - '0';
    // Division truncates toward zero, so the limit is exact: from -922337203685477580 a digit 8
    // passes and a 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so negating it would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

}  // namespace mq::text
