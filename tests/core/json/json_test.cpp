#include "core/json/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::json {
namespace {

TEST(JsonParse, ClassifiesNumbersByTheirLiteral) {
  struct Case {
    const char* text;
    Json::value_t type;
  };
  const Case cases[] = {
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"18446744073709551616", Json::value_t::number_float},
      {"-1", Json::value_t::number_integer},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"-9223372036854775809", Json::value_t::number_float},
      {"5.0", Json::value_t::number_float},
      {"1e3", Json::value_t::number_float},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->type(), c.type);
  }
}

TEST(JsonParse, KeepsTheLastValueOfARepeatedKey) {
  auto parsed = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->size(), 2u);
  EXPECT_EQ(parsed->at("a"), 3);
}

TEST(JsonParse, KeepsObjectMembersInTextOrder) {
  auto parsed = parse(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(parsed.ok());
  std::string keys;
  for (const auto& [key, value] : parsed->items()) keys += key;
  EXPECT_EQ(keys, "zam");
}

TEST(JsonParse, DescribesSyntaxErrorsWithoutTheLibraryPrefix) {
  using namespace std::string_literals;
  for (const std::string& text : {""s, "{"s, "[1,]"s, "{\"a\" 1}"s, "nul"s, "\"\xff\""s, "5\0{"s, "[1]\0"s}) {
    SCOPED_TRACE(text);
    auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message.rfind("parse error at line 1, column ", 0), 0u) << parsed.error().message;
  }
}

TEST(JsonParse, RefusesNestingBeyondTheLimit) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(128)).ok());
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  auto very_deep = parse(nested(200000));
  ASSERT_FALSE(very_deep.ok());

  // Brackets inside strings, escaped quotes included, are not nesting.
  const std::string text = "[\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\"]";
  EXPECT_TRUE(parse(text).ok());
}

}  // namespace
}  // namespace mq::json
