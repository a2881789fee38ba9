/*
 * Checks parse_int64 against a table in which the whole text must be one optional sign and digits,
 * or the result is nullopt. The range rows stand on both sides of each limit, so one past
 * INT64_MAX is refused, not wrapped or clamped. Leading zeros keep base ten: 007 is 7.
 */
#include "core/text/integer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(ParseInt64, SignAndDigitsOnlyWithinSixtyFourBits) {
  struct Case { std::string in; std::optional<std::int64_t> out; };
  const Case cases[] = {
      {"0", 0},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_int64(c.in), c.out);
  }
}

}  // namespace
}  // namespace mq::text
