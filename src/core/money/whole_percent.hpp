// A tax rate as the whole percent that keys it: halves away from zero,
// saturated at the 64-bit limits, 0 for a rate that is not a number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace mq::money {

inline std::int64_t whole_percent(double percent) {
  if (std::isnan(percent)) return 0;
  const double r = std::round(percent);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace mq::money
