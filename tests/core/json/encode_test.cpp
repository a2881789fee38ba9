#include "core/json/encode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/writer.hpp"

namespace mq::json {
namespace {

TEST(JsonEncode, PlainValuesInBothForms) {
  struct Case {
    const char* label;
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {"whole double", encode(3.0), "3.0"},
      {"large double", encode(1e20), "1e20"},
      {"nan", encode(std::numeric_limits<double>::quiet_NaN()), "null"},
      {"i32", encode(std::int32_t{-5}), "-5"},
      {"i64 min", encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"u8", encode(std::uint8_t{200}), "200"},
      {"u32", encode(std::uint32_t{4294967295u}), "4294967295"},
      {"bool", encode(true), "true"},
      {"string", encode(std::string("a\"b")), R"("a\"b")"},
      {"absent optional", encode(std::optional<std::string>{}), "null"},
      {"present optional", encode(std::optional<double>{2.0}), "2.0"},
      {"empty list", encode(std::vector<std::int64_t>{}), "[]"},
      {"list of bool", encode(std::vector<bool>{true, false}), "[true,false]"},
      {"pair", encode(std::pair<std::string, double>{"x", 1.0}), R"(["x",1.0])"},
      {"list of optional", encode(std::vector<std::optional<std::int32_t>>{1, std::nullopt}), "[1,null]"},
      {"json", encode(Json::parse(R"({"b":1.0,"a":[]})")), R"({"b":1.0,"a":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(write_text(c.value), c.text);
  }
  EXPECT_EQ(write_value(encode(Json::parse(R"({"b":1.0,"a":[]})"))), R"({"a":[],"b":1.0})");
}

}  // namespace
}  // namespace mq::json
