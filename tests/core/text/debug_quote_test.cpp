// Texts kept on one line: every control character escaped wherever it
// stands (first, last, in a row, beside multibyte text), quotes and
// backslashes escaped only in the quoted form, line breaks as spaces when
// asked; everything else copied as it is.
#include "core/text/debug_quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(DebugQuote, EscapesControlCharactersWhereverTheyStand) {
  struct Case {
    const char* label;
    std::string text;
    const char* escaped;
    const char* as_prose;
    const char* quoted;
  };
  const Case cases[] = {
      {"empty", "", "", "", R"("")"},
      {"plain", "venta 12 ñandú", "venta 12 ñandú", "venta 12 ñandú", R"("venta 12 ñandú")"},
      {"breaks", "a\nb\r\nc", R"(a\nb\r\nc)", "a b  c", R"("a\nb\r\nc")"},
      {"first and last", "\tmedio\x1b", R"(\tmedio\u{1b})", R"(\tmedio\u{1b})", R"("\tmedio\u{1b}")"},
      {"in a row", std::string("x\0\x01\x7f", 4), R"(x\0\u{1}\u{7f})", R"(x\0\u{1}\u{7f})", R"("x\0\u{1}\u{7f}")"},
      {"quotes and backslashes", R"(dijo "sí" \ fin)", R"(dijo "sí" \ fin)", R"(dijo "sí" \ fin)",
       R"("dijo \"sí\" \\ fin")"},
      {"only specials", "\"\n\\", "\"\\n\\", "\" \\", R"("\"\n\\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(escape_control_chars(c.text), c.escaped);
    EXPECT_EQ(escape_control_chars(c.text, LineBreaks::Spaces), c.as_prose);
    std::string out = "<";
    append_debug_quoted(out, c.text);
    EXPECT_EQ(out, std::string("<") + c.quoted);
  }
}

}  // namespace
}  // namespace mq::text
