/*
 * Pins the text written for a double: few digits yet enough to read back as the same value, plain
 * decimals for middling magnitudes, an exponent outside them and null for NaN and the infinities.
 * A table fixes the layout, then random values check the way back through strtod.
 */
#include "core/json/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace mq::json {
namespace {

TEST(JsonNumber, WritesTheFixedNotation) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  // Plain decimals run from 0.00001 up to but not including 1e16: 9999999999999998.0 is still
  // plain and 9.999999999999999e-6 already takes an exponent. A whole value keeps .0 in the plain
  // form but not before an exponent.
  const Case cases[] = {
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {1e20, "1e20"},
      {1.2345678901234567e19, "1.2345678901234567e19"},
      {1.5e300, "1.5e300"},
      {0.00001, "0.00001"},
      {0.000025, "0.000025"},
      {-0.00001234, "-0.00001234"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {kNan, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_number(c.value), c.text);
  }
}

TEST(JsonNumber, AppendsToTheBuffer) {
  std::string out = "[";
  // The bracket already in the buffer must survive.
  append_number(out, 2.0);
  EXPECT_EQ(out, "[2.0");
}

// Every written form reads back as the same double, whatever its magnitude.
TEST(JsonNumber, ReadsBackAsTheSameValue) {
  // A fixed seed makes a failure repeat on the next run.
  std::mt19937_64 gen(20240531);
  std::uniform_int_distribution<std::uint64_t> bits;
  int checked = 0;
  while (checked < 20000) {
    const std::uint64_t raw = bits(gen);
    double value;
    static_assert(sizeof value == sizeof raw);
    std::memcpy(&value, &raw, sizeof value);
    // About one pattern in 2048 is NaN or infinite, written as null; it is skipped without being
    // counted.
    if (!std::isfinite(value)) continue;
    const std::string text = write_number(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // Large exponents carry no plus sign: 1e16, not 1e+16.
    ASSERT_EQ(text.find('+'), std::string::npos) << text;
    ++checked;
  }
  // Random bit patterns seldom land in the plain-decimal range: cover it and
  // its two edges with random mantissas.
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  // Values run from 1e-8 to about 1e19, crossing both changes of notation, with 500 for each power
  // of ten.
  for (int exponent = -8; exponent <= 18; ++exponent) {
    for (int i = 0; i < 500; ++i) {
      const double value = mantissa(gen) * std::pow(10.0, exponent);
      const std::string text = write_number(value);
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
  }
}

}  // namespace
}  // namespace mq::json
