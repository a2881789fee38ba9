// The quantity rule against figures worked out by hand from each quantity's
// shortest decimal form.
#include "core/quantity/quantity.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace mq::quantity {
namespace {

TEST(Quantity, UnitsOfTheShortestDecimalFormAndTheirText) {
  struct Case {
    const char* label;
    double quantity;
    std::optional<std::int64_t> units;
    const char* text;  // format_units of the units
  };
  const Case cases[] = {
      {"whole", 3.0, 3'000'000'000, "3"},
      {"a tenth", 0.1, 100'000'000, "0.1"},
      {"0.1 + 2.7", 0.1 + 2.7, 2'800'000'000, "2.8"},
      {"3 - 2.8", 3 - 2.8, 200'000'000, "0.2"},
      {"0.9 - 0.3", 0.9 - 0.3, 600'000'000, "0.6"},
      {"the smallest step", 1e-9, 1, "0.000000001"},
      {"half the smallest step", 5e-10, 1, "0.000000001"},
      {"below half the smallest step", 4.9e-10, 0, "0"},
      {"a negative half", -0.5, -500'000'000, "-0.5"},
      {"a hair below zero", -1e-12, 0, "0"},
      {"a carry through the nines", 2.9999999999, 3'000'000'000, "3"},
      {"the largest that fits", 9'223'372'036.0, 9'223'372'036'000'000'000, "9223372036"},
      {"beyond the units", 1e10, std::nullopt, nullptr},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt, nullptr},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_units(c.quantity), c.units);
    if (c.units) {
      EXPECT_EQ(format_units(*c.units), c.text);
    }
  }
}

TEST(Quantity, ThirtyTenthsSumToThreeAndReadBackAsDecimals) {
  double binary = 0;
  std::int64_t units = 0;
  for (int i = 0; i < 30; ++i) {
    binary += 0.1;
    units += *to_units(0.1);
  }
  ASSERT_NE(binary, 3.0);  // the binary sum misses
  EXPECT_EQ(units, *to_units(3.0));
  EXPECT_EQ(from_units(2'800'000'000), 2.8);
  EXPECT_EQ(from_units(200'000'000), 0.2);
  EXPECT_EQ(from_units(-1), -1e-9);
  EXPECT_EQ(from_units(std::numeric_limits<std::int64_t>::max()), 9223372036.854775807);
  EXPECT_EQ(format_units(std::numeric_limits<std::int64_t>::min()), "-9223372036.854775808");
}

}  // namespace
}  // namespace mq::quantity
