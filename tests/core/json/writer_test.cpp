#include "core/json/writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::json {
namespace {

TEST(JsonWriter, TextFormKeepsStoredOrderAndValueFormSortsEveryLevel) {
  auto parsed = parse(R"({"b":1,"a":{"d":[{"z":1,"y":{"q":2,"p":3}}],"c":null},"_":[],"Z":{}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(write_text(*parsed), R"({"b":1,"a":{"d":[{"z":1,"y":{"q":2,"p":3}}],"c":null},"_":[],"Z":{}})");
  EXPECT_EQ(write_value(*parsed), R"({"Z":{},"_":[],"a":{"c":null,"d":[{"y":{"p":3,"q":2},"z":1}]},"b":1})");
}

// Python's json.dumps(indent=2) is the oracle of the line breaks, the indent
// and the separators.
TEST(JsonWriter, IndentedFormLaysValuesOutAsPythonDoes) {
  testing::TempDir dir;
  const char* texts[] = {
      R"({"b":1,"a":{"d":[{"z":1,"y":{"q":2,"p":"\u00e1\"x"}}],"c":null},"_":[],"Z":{},"e":[[],[{}],true,false]})",
      R"([])",
      R"({})",
      R"("solo")",
      R"([1,[2,[3]],{"k":[]}])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(write_text_indented(*parsed, 2), testing::python_indented(dir / "in.json", write_text(*parsed)));
  }
}

TEST(JsonWriter, IndentedFormKeepsStoredOrderAndTheNumberNotation) {
  auto parsed = parse(R"({"z":3.0,"a":[1e20,-7]})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(write_text_indented(*parsed, 2), "{\n  \"z\": 3.0,\n  \"a\": [\n    1e20,\n    -7\n  ]\n}");
  EXPECT_EQ(write_text_indented(*parsed, 0), write_text(*parsed));
}

TEST(JsonWriter, SortsKeysByUnsignedBytes) {
  Json value = Json::object();
  for (const char* key : {"\xc3\xa1", "aa", "a", "B", "b", "", "\x7f"}) value[key] = 0;
  EXPECT_EQ(write_value(value), "{\"\":0,\"B\":0,\"a\":0,\"aa\":0,\"b\":0,\"\x7f\":0,\"\xc3\xa1\":0}");
}

TEST(JsonWriter, WritesNumbersWithTheFixedNotation) {
  Json value = Json::array({3.0, 0.1, 1e20, 1e-6, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -0.0,
                            std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::uint64_t>::max(), 0, -7});
  const char* expected = "[3.0,0.1,1e20,1e-6,null,null,-0.0,-9223372036854775808,18446744073709551615,0,-7]";
  EXPECT_EQ(write_text(value), expected);
  EXPECT_EQ(write_value(value), expected);
}

TEST(JsonWriter, WritesLiteralsCompactly) {
  auto parsed = parse(" { \"a\" : [ true , false , null , \"\" , [ ] , { } ] } ");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(write_text(*parsed), R"({"a":[true,false,null,"",[],{}]})");
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"json escapes", "\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
      {"other controls", std::string("\x01\x1f\0z", 4), R"("\u0001\u001f\u0000z")"},
      {"left as is", "/\x7f'<>&", "\"/\x7f'<>&\""},
      {"utf-8 as is", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      // Plain text is copied in runs: each run must end exactly at what follows it.
      {"plain runs between the rest", std::string("ab\"cd\\e\xc3\xa9" "f\ng\x01h\xffi", 16),
       "\"ab\\\"cd\\\\e\xc3\xa9" "f\\ng\\u0001h\xef\xbf\xbdi\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(write_text(Json(c.in)), c.out);
    Json object = Json::object();
    object[c.in] = 1;
    EXPECT_EQ(write_value(object), "{" + c.out + ":1}");
  }
}

// Each maximal invalid prefix becomes one U+FFFD, as in Python's
// bytes.decode("utf-8", "replace").
TEST(JsonWriter, ReplacesInvalidUtf8InsteadOfFailing) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"stray byte", "a\xff" "b", "a" + r + "b"},
      {"lone continuation", "\x80", r},
      {"truncated at end", "a\xc3", "a" + r},
      {"truncated three-byte", "\xe2\x82x", r + "x"},
      {"bad second byte", "\xc3\x28", r + "("},
      {"overlong", "\xc0\xaf", r + r},
      {"overlong three-byte", "\xe0\x80\x80", r + r + r},
      {"surrogate", "\xed\xa0\x80", r + r + r},
      {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
      {"truncated four-byte", "\xf0\x9f\x98" "!", r + "!"},
      {"valid after invalid", "\xff\xc3\xa9", r + "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(write_text(Json(c.in)), "\"" + c.out + "\"");
    Json object = Json::object();
    object[c.in] = Json::array({c.in});
    EXPECT_EQ(write_value(object), "{\"" + c.out + "\":[\"" + c.out + "\"]}");
  }
}

}  // namespace
}  // namespace mq::json
