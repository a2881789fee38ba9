/*
 * Pins how JSON text becomes a Json value through two readers, parse and parse_request. The second
 * keeps what the first folds away, repeated keys and integers too wide for 64 bits, and as_parsed
 * turns its result into what parse gives for the same text. The request tests therefore run both
 * readers on one text and compare values, written forms and error messages.
 */
#include "core/json/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/writer.hpp"

namespace mq::json {
namespace {

TEST(JsonParse, ClassifiesNumbersByTheirLiteral) {
  struct Case {
    const char* text;
    Json::value_t type;
  };
  // The cases sit on the 64-bit limits: 18446744073709551615 is 2^64-1 and still unsigned, one
  // more becomes a double, and a minus sign selects the signed type down to -2^63. A fraction or
  // an exponent makes a float even when the value is whole, as in 5.0 and 1e3.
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
  // A container that sorted its keys would give "amz" here.
  EXPECT_EQ(keys, "zam");
}

TEST(JsonParse, DescribesSyntaxErrorsWithoutTheLibraryPrefix) {
  using namespace std::string_literals;
  // The s suffix keeps the length of a literal with a null byte inside. Read as C strings, "5\0{"
  // and "[1]\0" would end at the null and become the valid texts 5 and [1].
  for (const std::string& text : {""s, "{"s, "[1,]"s, "{\"a\" 1}"s, "nul"s, "\"\xff\""s, "5\0{"s, "[1]\0"s}) {
    SCOPED_TRACE(text);
    auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok());
    // rfind with position 0 matches at the start alone, so this is a prefix check; the column
    // differs from text to text and is left open.
    EXPECT_EQ(parsed.error().message.rfind("el texto recibido no es JSON válido (línea 1, columna ", 0), 0u)
        << parsed.error().message;
    // The reader's English stays for the log, without its library prefix.
    EXPECT_FALSE(parsed.error().detail.empty());
    EXPECT_NE(parsed.error().detail.front(), '[') << parsed.error().detail;
  }
}

TEST(JsonParse, RefusesNestingBeyondTheLimit) {
  // depth opening brackets and as many closing ones, so the innermost array is empty and the
  // nesting is exactly depth.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(128)).ok());
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "el JSON recibido tiene demasiados niveles anidados.");
  EXPECT_EQ(deep.error().detail, "recursion limit exceeded");
  // A reader that recursed once per level without a limit could exhaust the stack on this text.
  auto very_deep = parse(nested(200000));
  ASSERT_FALSE(very_deep.ok());

  // Brackets inside strings, escaped quotes included, are not nesting.
  const std::string text = "[\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\"]";
  // A depth count that took the escaped quote for the end of the string would go on to count the
  // 300 braces and refuse this one-element array.
  EXPECT_TRUE(parse(text).ok());
}

// A request keeps an integer beyond both 64-bit ranges as written; every
// other literal reads as parse reads it.
TEST(JsonParse, RequestsKeepWideIntegersAsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> wide;
  };
  const Case cases[] = {
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775808", std::nullopt},
      {"-9223372036854775809", "-9223372036854775809"},
      {"99999999999999999999", "99999999999999999999"},
      {"1e20", std::nullopt},
      {"99999999999999999999.0", std::nullopt},
      {"\"99999999999999999999\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto request = parse_request(c.text);
    auto plain = parse(c.text);
    ASSERT_TRUE(request.ok()) << request.error().message;
    ASSERT_TRUE(plain.ok());
    const auto text = wide_integer_text(*request);
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.wide);
    // A wide case is left out here because the request holds the literal where parse holds a
    // double; the two checks below show that writing and as_parsed remove that difference.
    if (!c.wide) {
      EXPECT_EQ(*request, *plain);
    }
    EXPECT_EQ(write_text(*request), write_text(*plain));
    EXPECT_EQ(as_parsed(*request), *plain);
  }

  // Nested and repeated: a request keeps every value of a repeated key, in
  // text order, for the decoders to refuse; as_parsed reads as parse does.
  const char* nested =
      R"({"c":99999999999999999999,"a":[1,-99999999999999999999,{"b":99999999999999999999,"b":3}],"c":2})";
  auto request = parse_request(nested);
  ASSERT_TRUE(request.ok());
  // Both "c" entries count beside "a"; parse would report 2.
  EXPECT_EQ(request->size(), 3u);
  EXPECT_EQ(wide_integer_text((*request)["a"][1]), "-99999999999999999999");
  // The lookup yields the first "c", the wide integer, and not the later 2 that parse would keep.
  const Member c = find_member(*request, "c");
  ASSERT_NE(c.value, nullptr);
  EXPECT_TRUE(c.repeated);
  EXPECT_EQ(wide_integer_text(*c.value), "99999999999999999999");
  EXPECT_TRUE(find_member((*request)["a"][2], "b").repeated);
  EXPECT_FALSE(find_member(*request, "a").repeated);
  EXPECT_EQ(find_member(*request, "z").value, nullptr);
  EXPECT_EQ(find_member((*request)["a"], "a").value, nullptr);
  EXPECT_EQ(as_parsed(*request), parse(nested).value());
  // Json equality holds across number types, 1 being equal to 1.0, so the written forms are
  // compared as well.
  EXPECT_EQ(write_value(as_parsed(*request)), write_value(parse(nested).value()));
}

// Objects of any size: a repeated key keeps its first place and its last
// value once read as parse reads it.
TEST(JsonParse, RepeatedKeysOfLargeObjectsReadAsParseReadsThem) {
  for (const int keys : {2, 16, 17, 40}) {
    SCOPED_TRACE(keys);
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats the first and the last key with new values. For keys = 2 the text is
    // {"k0":0,"k1":1,"k0":"last","k1":[]}, hence the keys + 2 members below.
    text += "\"k0\":\"last\",\"k" + std::to_string(keys - 1) + "\":[]}";
    auto request = parse_request(text);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->size(), static_cast<std::size_t>(keys + 2));
    const Json read = as_parsed(*request);
    EXPECT_EQ(read, parse(text).value());
    EXPECT_EQ(read.begin().key(), "k0");
    EXPECT_EQ(read["k0"], "last");
  }
}

TEST(JsonParse, RequestsAreRefusedAsParseRefusesThem) {
  using namespace std::string_literals;
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  // A 1 followed by 400 zeros is beyond the range of a double. The last text puts a wide integer
  // before the syntax error, so keeping it must not change the position in the message.
  for (const std::string& text : {""s, "{"s, "[1,]"s, "{\"a\" 1}"s, "nul"s, "\"\xff\""s, "5\0{"s, deep,
                                  "1" + std::string(400, '0'), "[99999999999999999999 x]"s}) {
    SCOPED_TRACE(text);
    auto request = parse_request(text);
    auto plain = parse(text);
    ASSERT_FALSE(request.ok());
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(request.error().message, plain.error().message);
  }
}

}  // namespace
}  // namespace mq::json
