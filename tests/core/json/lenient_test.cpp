/*
 * Pins the conversions that take loosely typed JSON, such as numbers and switches sent as text,
 * and turn it into integers, booleans and doubles. They differ in what an unusable value becomes:
 * nothing from the optional forms and as_bool_lenient, 0 from lenient_i32, false from
 * lenient_bool, and an error quoting the value from lenient_i64.
 */
#include "core/json/lenient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace mq::json {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Json value_of(const char* text) { return Json::parse(text); }

TEST(JsonLenient, OptionalInteger) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> expected;
  };
  // Fractions are cut toward zero, so -12.9 gives -12 and not -13. Text must be a decimal number
  // once trimmed: a hexadecimal form, a decimal comma or a lone sign yields no value.
  const Case cases[] = {
      {R"("42")", 42},
      {R"(" -7 ")", -7},
      {R"("+5")", 5},
      {R"("12.9")", 12},
      {R"("-12.9")", -12},
      {R"("1e3")", 1000},
      {"12.9", 12},
      {"-12.9", -12},
      {"true", 1},
      {"false", 0},
      {R"("abc")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("1,5")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("  ")", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
      {"null", std::nullopt},
      // Saturation and the special values.
      {"18446744073709551615", kMax},
      {R"("99999999999999999999")", kMax},
      {R"("-99999999999999999999")", kMin},
      {"-1e30", kMin},
      {"1e30", kMax},
      {R"("nan")", 0},
      {R"("inf")", kMax},
      {R"("-Infinity")", kMin},
      {R"("9223372036854775807")", kMax},
      {R"("-9223372036854775808")", kMin},
      {"-9223372036854775808", kMin},
      // Unicode white space around the digits: no-break space, ideographic space.
      {"\"\xc2\xa0" "8\xe3\x80\x80\"", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(lenient_opt_i64(value_of(c.json)), c.expected);
  }
}

TEST(JsonLenient, Int32KeepsTheLowBits) {
  struct Case {
    const char* json;
    std::int32_t expected;
  };
  // 4294967297 is 2^32 + 1 and keeps 1, where saturation would give the maximum. 2147483648 is
  // 2^31, whose low 32 bits are the int32 minimum, spelled -2147483647 - 1 because 2147483648 does
  // not fit an int.
  const Case cases[] = {
      {"4294967297", 1},  {"2147483648", -2147483647 - 1}, {"null", 0}, {R"("abc")", 0}, {"[]", 0},
      {R"("7")", 7},      {"false", 0},                     {"-1", -1},  {"true", 1},     {R"("-4294967295")", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(lenient_i32(value_of(c.json)), c.expected);
  }
}

TEST(JsonLenient, RequiredIntegerFailsNamingTheValue) {
  struct Case {
    const char* json;
    const char* outcome;
  };
  // One column serves both results: the digits on success, the message on failure. The message
  // quotes the value in compact form, so [1, 2] loses its space while 1.0 keeps its decimal.
  const Case cases[] = {
      {R"("15")", "15"},
      {"15.0", "15"},
      {"null", "no se pudo interpretar null como entero"},
      {R"("abc")", "no se pudo interpretar \"abc\" como entero"},
      {"[1, 2]", "no se pudo interpretar [1,2] como entero"},
      {R"({"a": 1.0})", "no se pudo interpretar {\"a\":1.0} como entero"},
      {R"("")", "no se pudo interpretar \"\" como entero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto v = lenient_i64(value_of(c.json));
    if (v.ok()) {
      EXPECT_EQ(std::to_string(*v), c.outcome);
    } else {
      EXPECT_EQ(v.error().message, c.outcome);
      EXPECT_EQ(v.error().kind, ErrorKind::InvalidArgs);
    }
  }
}

TEST(JsonLenient, Switch) {
  // Numbers count as true when they are not zero, -3 and 0.5 included. Words are trimmed and
  // matched without regard to ASCII case; \xc3\xad is the UTF-8 form of the accented i.
  for (const char* json : {"true", "1", "-3", "0.5", R"("1")", R"("  TRUE ")", R"("Yes")", R"("si")",
                           "\"S\xc3\xad\"", "\"s\xc3\xad\"", R"("t")", R"("Y")", "18446744073709551615"}) {
    SCOPED_TRACE(json);
    EXPECT_TRUE(lenient_bool(value_of(json)));
    EXPECT_TRUE(as_bool_lenient(value_of(json)).has_value());
  }
  // Blank text is a recognised false, unlike null.
  for (const char* json : {"false", "0", "0.0", "-0.0", R"("")", R"("   ")", R"("0")", R"("no")", R"("N")",
                           R"("false")", R"("F")"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(lenient_bool(value_of(json)));
    // An empty optional does not equal false, so this also shows that the value was recognised.
    EXPECT_EQ(as_bool_lenient(value_of(json)), false);
  }
  // Not recognised: false, and no value from the conversion beneath.
  for (const char* json : {R"("2")", R"("on")", R"("verdadero")", "\"S\xc3\x8d\"", "null", "[]", "{}"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(lenient_bool(value_of(json)));
    // Text "2" has no meaning here although a nonzero number does. The accented word in capitals
    // is refused too, while "Sí" is accepted above: the accented letter is not case-folded.
    EXPECT_EQ(as_bool_lenient(value_of(json)), std::nullopt);
  }
}

TEST(JsonLenient, OptionalNumber) {
  struct Case {
    const char* json;
    std::optional<double> expected;
  };
  // Digits may be missing on one side of the point but not on both, and an exponent needs digits
  // before and after its e. 9007199254740993 is 2^53 + 1, which no double holds, so it reads as
  // 2^53. Text beyond the range becomes infinity or zero instead of being refused.
  const Case cases[] = {
      {R"("3.50")", 3.5},  {R"(" 2 ")", 2.0},        {R"("1e2")", 100.0},     {R"(".5")", 0.5},
      {R"("5.")", 5.0},    {R"("-.5E-1")", -0.05},   {R"("+1")", 1.0},        {R"("1,5")", std::nullopt},
      {R"("abc")", std::nullopt}, {R"("")", std::nullopt}, {R"(".")", std::nullopt}, {R"("1e")", std::nullopt},
      {R"("e5")", std::nullopt}, {R"("1 2")", std::nullopt}, {R"("0x1p3")", std::nullopt},
      {"true", 1.0},       {"false", 0.0},         {"[]", std::nullopt},    {"{}", std::nullopt},
      {"null", std::nullopt}, {"7", 7.0},          {"-7", -7.0},            {"2.5", 2.5},
      {"9007199254740993", 9007199254740992.0},    {R"("1e400")", std::numeric_limits<double>::infinity()},
      {R"("1e-400")", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(lenient_opt_f64(value_of(c.json)), c.expected);
  }
  EXPECT_EQ(lenient_opt_f64(value_of(R"("-inf")")), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(lenient_opt_f64(value_of(R"("INFINITY")")), std::numeric_limits<double>::infinity());
  // NaN is unequal to itself, so it cannot be a row of the table above.
  const auto nan = lenient_opt_f64(value_of(R"(" NaN ")"));
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  const auto negative_zero = lenient_opt_f64(value_of(R"("-1e-400")"));
  ASSERT_TRUE(negative_zero.has_value());
  // -0.0 equals 0.0, so the sign bit is the way to see that underflow kept the sign.
  EXPECT_TRUE(std::signbit(*negative_zero));
}

}  // namespace
}  // namespace mq::json
