/*
 * Pins which characters trim_unicode_space strips from the ends of a UTF-8 text and which ones it
 * must leave. The first table gives the remainder expected, the second expects the input back byte
 * for byte. The last test shows how trimmed_text_opt passes a missing text through.
 */
#include "core/text/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(TrimUnicodeSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case { const char* label; std::string in; std::string out; };
  // The literals are split after an escape because a hex escape takes in the hex digits that
  // follow it: \xA0 joined to combo would read on into the c.
  const Case cases[] = {
      {"empty", "", ""},
      {"only blanks", " \t\r\n\v\f ", ""},
      {"ascii around", "  7\t", "7"},
      {"inner blank kept", " a b ", "a b"},
      {"no-break space", "\xC2\xA0" "combo" "\xC2\xA0", "combo"},
      {"next line U+0085", "\xC2\x85" "x" "\xC2\x85", "x"},
      {"ogham space", "\xE1\x9A\x80" "x", "x"},
      {"en quad U+2000", "\xE2\x80\x80" "x", "x"},
      {"hair space U+200A", "x" "\xE2\x80\x8A", "x"},
      {"line separator", "\xE2\x80\xA8" "x" "\xE2\x80\xA9", "x"},
      {"narrow no-break", "\xE2\x80\xAF" "x" "\xE2\x81\x9F", "x"},
      {"ideographic space", "\xE3\x80\x80" "x" "\xE3\x80\x80", "x"},
      {"mixed run", " \xC2\xA0\t\xE3\x80\x80" "0.3.124" "\n\xE2\x80\x89 ", "0.3.124"},
      {"only wide spaces", "\xC2\xA0\xE3\x80\x80", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(trim_unicode_space(c.in), c.out);
  }
}

// Half of a wide blank is no blank: \x85 or \xA0 without the lead \xC2, or \xC2 alone, stays, so
// trimming has to match whole sequences and not single bytes.
TEST(TrimUnicodeSpace, KeepsCharactersThatAreNotWhiteSpace) {
  struct Case { const char* label; std::string in; };
  const Case cases[] = {
      // Zero-width space, zero-width no-break space and the Mongolian vowel
      // separator are not White_Space.
      {"zero width space", "\xE2\x80\x8B" "x" "\xE2\x80\x8B"},
      {"byte order mark", "\xEF\xBB\xBF" "x"},
      {"mongolian vowel separator", "\xE1\xA0\x8E" "x"},
      {"NUL", std::string("\0x\0", 3)},
      {"lone continuation bytes", "\x85" "x" "\xA0"},
      {"truncated no-break", "\xC2" "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(trim_unicode_space(c.in), c.in);
  }
}

TEST(TrimmedTextOpt, ABlankTextStaysAnEmptyText) {
  EXPECT_EQ(trimmed_text_opt(std::string("   ")), "");
  EXPECT_EQ(trimmed_text_opt(std::string(" a b ")), "a b");
  EXPECT_EQ(trimmed_text_opt(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mq::text
