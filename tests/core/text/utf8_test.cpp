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
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(repair_utf8(c.in), c.out);
  }
}

TEST(FirstChars, CountsCharactersNeverSplittingASequence) {
  struct Case { std::string in; std::size_t count; std::string out; };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"abc", 0, ""},
      {"\xC3\xB1" "and\xC3\xBA", 4, "\xC3\xB1" "and"},             // two-byte characters count once
      {"\xF0\x9F\x98\x80" "x", 1, "\xF0\x9F\x98\x80"},           // four-byte character kept whole
      {"\x80" "ab", 1, "\x80" "a"},                                  // a stray continuation rides along
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in) + " / " + std::to_string(c.count));
    EXPECT_EQ(first_chars(c.in, c.count), c.out);
  }
  // Outside bytes are repaired first: each bad sequence is one character.
  EXPECT_EQ(first_repaired_chars("\xFF\xFF" "abc", 3), "\uFFFD\uFFFD" "a");
  EXPECT_EQ(first_repaired_chars("\xE2\x82" "x", 1), "\uFFFD");
}

}  // namespace
}  // namespace mq::text
