#include "db/json_lenient.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace mq::db {
namespace {

using json::Json;

TEST(JsonLenientTest, ReadsAnIntegerFromEveryShape) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {Json(" 42 "), 42},
      {Json("+7"), 7},
      {Json("-0012"), -12},
      {Json("12.9"), 12},
      {Json("-12.9"), -12},
      {Json("1e3"), 1000},
      {Json("99999999999999999999"), kMax},
      {Json("-99999999999999999999"), kMin},
      {Json("1e400"), kMax},
      {Json("-INF"), kMin},
      {Json("NaN"), 0},
      {Json(".5"), 0},
      {Json("abc"), std::nullopt},
      {Json(""), std::nullopt},
      {Json("+"), std::nullopt},
      {Json("-"), std::nullopt},
      {Json("+-5"), std::nullopt},
      {Json("1 2"), std::nullopt},
      {Json("0x10"), std::nullopt},
      {Json("1e"), std::nullopt},
      {Json(3.0), 3},
      {Json(-3.99), -3},
      {Json(1e30), kMax},
      {Json(-1e30), kMin},
      {Json(std::numeric_limits<double>::quiet_NaN()), 0},
      {Json(std::uint64_t{18446744073709551615u}), kMax},
      {Json(std::int64_t{-5}), -5},
      {Json(true), 1},
      {Json(false), 0},
      {Json(nullptr), std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value.dump());
    EXPECT_EQ(json_as_i64_lenient(k.value), k.expected);
  }
}

TEST(JsonLenientTest, ReadsAFlagFromEveryShape) {
  struct Case {
    Json value;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {Json(" Si "), true},
      {Json("s\xc3\xad"), true},
      {Json("S\xc3\x8d"), std::nullopt},  // only ASCII letters are lower-cased
      {Json("YES"), true},
      {Json("t"), true},
      {Json("1"), true},
      {Json("NO"), false},
      {Json("f"), false},
      {Json("0"), false},
      {Json(""), false},
      {Json("   "), false},
      {Json("maybe"), std::nullopt},
      {Json("2"), std::nullopt},
      {Json(0.0), false},
      {Json(0.5), true},
      {Json(std::numeric_limits<double>::quiet_NaN()), true},
      {Json(-1), true},
      {Json(0), false},
      {Json(true), true},
      {Json(false), false},
      {Json(nullptr), std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value.dump());
    EXPECT_EQ(json_as_bool_lenient(k.value), k.expected);
  }
}

}  // namespace
}  // namespace mq::db
