// The text road's reader through decode_text<Json>: syntax failures with
// their positions, the nesting limit, and agreement with parse on what a
// text means.
#include "core/json/text_reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "core/json/decode_text.hpp"
#include "core/json/writer.hpp"

namespace mq::json {
namespace {

std::string reader_outcome(std::string_view text) {
  auto decoded = decode_text<Json>(text);
  return decoded.ok() ? "ok" : decoded.error().message;
}

TEST(JsonTextReader, SyntaxFailuresNameTheByteWhereReadingStopped) {
  struct Case {
    std::string text;
    const char* outcome;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "invalid literal at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"01", "trailing characters at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e+", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e309]", "number out of range at line 1 column 7"},
      {std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {std::string("[1]\0", 4), "trailing characters at line 1 column 4"},
      {"[\n1,\n\n  x]", "expected value at line 4 column 3"},
      {"{\"a\":\r\n[true,\r\n nul]}", "invalid literal at line 3 column 5"},
      {"[1]\n\n", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reader_outcome(c.text), c.outcome);
  }
}

TEST(JsonTextReader, NestingLimit) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(reader_outcome(nested(kMaxDepth)), "ok");
  EXPECT_EQ(reader_outcome(nested(kMaxDepth + 1)), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(reader_outcome(std::string(100000, '[')), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  for (int i = 0; i <= kMaxDepth; ++i) objects += "{\"k\":";
  EXPECT_EQ(reader_outcome(objects), "recursion limit exceeded at line 1 column 641");
  // Brackets inside strings are not nesting.
  EXPECT_EQ(reader_outcome("[\"" + std::string(300, '[') + "\"]"), "ok");
}

TEST(JsonTextReader, DecodesStrings) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"\xc3\xb1\xf0\x9f\x98\x80\x7f\"", "\xc3\xb1\xf0\x9f\x98\x80\x7f"},
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode_text<std::string>(c.text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.value);
  }
}

// Strings are read several bytes at a time up to the first byte that is not
// plain ASCII: that byte must be met wherever it stands in the run, in a
// value and in a key.
TEST(JsonTextReader, MeetsTheFirstSpecialByteWhereverItStands) {
  struct Stop {
    std::string written;
    std::string read;
    const char* refusal;  // none: read
  };
  const Stop stops[] = {
      {"\"", "", nullptr},
      {R"(\n")", "\n", nullptr},
      {"\xc3\xa9\"", "\xc3\xa9", nullptr},
      {"\x7f\"", "\x7f", nullptr},
      {"\x01\"", "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xff\"", "", "invalid unicode code point"},
  };
  for (std::size_t length = 0; length <= 17; ++length) {
    const std::string plain = std::string("abcdefghijklmnopq").substr(0, length);
    for (const auto& stop : stops) {
      const std::string value = "\"" + plain + stop.written;
      SCOPED_TRACE(value);
      const auto as_value = decode_text<std::string>(value + std::string(12, ' '));
      const auto as_key = decode_text<Json>("{" + value + ":1}");
      if (stop.refusal != nullptr) {
        const std::string refusal =
            std::string(stop.refusal) + " at line 1 column " + std::to_string(length + 2);
        EXPECT_EQ(as_value.ok() ? "ok" : as_value.error().message, refusal);
        EXPECT_EQ(as_key.ok() ? "ok" : as_key.error().message,
                  std::string(stop.refusal) + " at line 1 column " + std::to_string(length + 3));
        continue;
      }
      ASSERT_TRUE(as_value.ok()) << as_value.error().message;
      EXPECT_EQ(*as_value, plain + stop.read);
      ASSERT_TRUE(as_key.ok()) << as_key.error().message;
      EXPECT_TRUE(as_key->contains(plain + stop.read));
    }
  }
}

// The text road and parse must read every text alike: same refusals, same
// values, same number forms, same member order.
void expect_same_reading(const std::string& text) {
  auto parsed = parse(text);
  auto read = decode_text<Json>(text);
  ASSERT_EQ(parsed.ok(), read.ok()) << text << "\nparse: " << (parsed.ok() ? "ok" : parsed.error().message)
                                    << "\ntext road: " << (read.ok() ? "ok" : read.error().message);
  if (!parsed.ok()) return;
  ASSERT_EQ(write_text(*parsed), write_text(*read)) << text;
}

TEST(JsonTextReader, ReadsNumbersAndRepeatedKeysAsParseDoes) {
  for (const char* text :
       {"0", "-0", "-0.0", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "5.0", "1e3", "1E-3", "2.5e+2", "1e-400", "-1e-400", "123456789012345678901234567890",
        "0.1", "4.9e-324", R"({"a":1,"b":2,"a":3})", R"({"a":{"x":1},"a":[2]})", "[[],{},[[]]]"}) {
    SCOPED_TRACE(text);
    expect_same_reading(text);
  }
  // Past a few members keys are found another way: a repeated key still
  // keeps its first place and takes its last value, early or late, at any
  // depth.
  for (const int keys : {15, 16, 17, 40}) {
    SCOPED_TRACE(keys);
    std::string members;
    for (int i = 0; i < keys; ++i) members += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string last = "\"k" + std::to_string(keys - 1) + "\"";
    const std::string text = "{" + members + "\"k0\":\"again\"," + last + ":{" + members + last + ":[]},\"k3\":null}";
    expect_same_reading(text);
    auto read = decode_text<Json>(text);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(read->begin().key(), "k0");
    EXPECT_EQ((*read)["k0"], "again");
    EXPECT_EQ(std::prev(read->end()).key(), "k" + std::to_string(keys - 1));
  }
  // A NUL byte ends nothing: both refuse what follows it.
  expect_same_reading(std::string("5\0{\"", 4));
  expect_same_reading(std::string("[1]\0", 4));
  auto read = decode_text<Json>("-0");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->type(), Json::value_t::number_integer);
}

// Random texts from a small grammar, then random edits of them: the two
// readers must agree on each.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : m_gen(seed) {}

  std::string value(int depth) {
    switch (pick(depth > 4 ? 5 : 7)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return number();
      case 3: case 4: return string();
      case 5: {
        std::string out = "[" + space();
        const int n = pick(4);
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + space() + value(depth + 1) + space();
        return out + "]";
      }
      default: {
        std::string out = "{" + space();
        const int n = pick(4);
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + space() + string() + space() + ":" + value(depth + 1);
        return out + space() + "}";
      }
    }
  }

  std::string mutate(std::string text) {
    static constexpr std::string_view kBytes = "[]{},:\"\\0123456789-+.eEnultrfasx \n\t\x01\x7f\xc3\xa9\xff";
    const int edits = 1 + pick(3);
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const auto at = static_cast<std::size_t>(pick(static_cast<int>(text.size())));
      const char byte = kBytes[static_cast<std::size_t>(pick(static_cast<int>(kBytes.size())))];
      switch (pick(3)) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, byte); break;
        default: text[at] = byte;
      }
    }
    return text;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_gen); }
  std::string space() { return pick(4) == 0 ? std::string(" \n\t\r").substr(static_cast<std::size_t>(pick(4)), 1) : ""; }
  std::string number() {
    static const char* kNumbers[] = {"0", "-0", "7", "-12", "3.25", "1e5", "-2.5E-3", "18446744073709551615",
                                     "18446744073709551616", "-9223372036854775809", "0.1", "1e308", "5e-324"};
    return kNumbers[pick(13)];
  }
  std::string string() {
    static const char* kStrings[] = {R"("")", R"("a")", R"("k")", R"("\u00e9")", R"("\ud83d\ude00")",
                                     "\"\xc3\xb1\"", R"("\n\"")", R"("k")", R"("a b")"};
    return kStrings[pick(9)];
  }
  std::mt19937 m_gen;
};

TEST(JsonTextReader, AgreesWithParseOnRandomAndDamagedTexts) {
  RandomText random(20240601);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = random.value(0);
    expect_same_reading(text);
    expect_same_reading(random.mutate(text));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A member no field takes is skipped, its value checked for syntax only: it
// must fail where and as reading it fails, and pass where reading passes.
struct NameOnly {
  std::string name;
};
constexpr auto json_record(const NameOnly*) { return record_fields<NameOnly>("NameOnly", field("name", &NameOnly::name)); }

void expect_skipped_as_read(const std::string& value) {
  const std::string text = R"({"name":"a","other":)" + value + "}";
  const auto skipped = decode_text<NameOnly>(text);
  EXPECT_EQ(skipped.ok() ? "ok" : skipped.error().message, reader_outcome(text)) << text;
}

TEST(JsonTextReader, SkippedMembersFailAsReadOnes) {
  for (const std::string& value :
       {std::string("\"a\x01\""), std::string("\"a\nb\""), std::string(R"("\x")"), std::string(R"("\u12G4")"),
        std::string(R"("\ud800\u0041")"), std::string(R"("\udc00")"), std::string("\"\xff\""),
        std::string("\"a\xc3\""), std::string("\"abc"), std::string(R"(["ok","\t\u00e9\ud83d\ude00",{"k\"":"\\"}])"),
        std::string("\"\xc3\xb1\""), std::string(R"({"a":"b" "c":1})"), std::string("1e400")}) {
    expect_skipped_as_read(value);
  }
  RandomText random(20241230);
  for (int i = 0; i < 1000; ++i) {
    const std::string value = random.value(0);
    expect_skipped_as_read(value);
    expect_skipped_as_read(random.mutate(value));
  }
}

}  // namespace
}  // namespace mq::json
