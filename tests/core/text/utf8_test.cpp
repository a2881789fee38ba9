#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(RepairUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {"2024-05-01", "2024-05-01"},
      {"d\xC3\xAD" "a \xE2\x82\xAC \xF0\x9F\x98\x80", "d\xC3\xAD" "a \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF" "2024", "\uFFFD" "2024"},
      {"\x80\x80", "\uFFFD\uFFFD"},                  // stray continuations, one each
      {"\xE2\x82" "x", "\uFFFD" "x"},                // cut-off sequence is one
      {"\xF0\x9F\x98", "\uFFFD"},                    // cut off at the end
      {"\xC0\xAF", "\uFFFD\uFFFD"},                  // overlong lead cannot start
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},        // overlong three-byte form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},        // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(repair_utf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace mq::text
