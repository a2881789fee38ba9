/*
 * Checks the ESC/POS bytes and the preview lines that the builder produces from the same calls.
 * The usual path is that print settings become a geometry, begin_document turns it into a
 * prologue, text calls append to that, and finish or finish_with_preview consumes the builder and
 * hands over the result. Expected bytes are spelled out as hex or read back through decode_escpos.
 * The state set by set_print_charset_state outlives a test, so the tests that change it put Cp850
 * without an override back at their end.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "escpos/builder.hpp"
#include "escpos/test_tickets.hpp"
#include "support/escpos_oracle.hpp"

namespace mq::escpos {
namespace {

// Each byte is written with a blank after it and the last blank is then removed. The empty check
// matters because pop_back on an empty string is undefined.
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (auto b : bytes) s += fmt::format("{:02X} ", b);
  if (!s.empty()) s.pop_back();
  return s;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Filled by position in the table below, so the order of the fields is part of every row. The
// first group is the input in millimetres and percent, the rest is what must come out.
struct GeometryCase {
  const char* label;
  std::int64_t paper;
  double content, left, top, bottom;
  std::int64_t scale;
  std::uint16_t left_dots, width_dots;
  std::uint8_t top_lines, bottom_lines;
  FontClass font;
  std::size_t chars_per_line;
  const char* prologue;  // Cp850, no override
};

TEST(EscposBuilderTest, GeometryAndPrologueFollowTheSettings) {
  // The rows imply 8 dots per millimetre and cells of 12 dots, or 9 in the small font. A left
  // margin of 2 mm is 16 dots, which leaves 384 - 16 = 368 dots and 368 / 12 = 30 whole
  // characters. In the prologue 368 is 0x0170, sent low byte first as 70 01. A margin of 100 mm
  // would be 800 dots, so it stops at 384 - 12 = 372 and one cell remains. Large type only doubles
  // the height and therefore keeps 48 characters.
  const GeometryCase cases[] = {
      {"58 mm plain", 58, 0, 0, 0, 0, 100, 0, 384, 0, 0, FontClass::Normal, 32, "1B 40 1C 2E 1B 74 02"},
      {"59 mm is wide paper", 59, 0, 0, 0, 0, 100, 0, 576, 0, 0, FontClass::Normal, 48, "1B 40 1C 2E 1B 74 02"},
      {"80 mm plain", 80, 0, 0, 0, 0, 100, 0, 576, 0, 0, FontClass::Normal, 48, "1B 40 1C 2E 1B 74 02"},
      {"scale 87 is small", 58, 0, 0, 0, 0, 87, 0, 384, 0, 0, FontClass::Small, 42, "1B 40 1C 2E 1B 74 02 1B 4D 01"},
      {"scale 88 is normal", 58, 0, 0, 0, 0, 88, 0, 384, 0, 0, FontClass::Normal, 32, "1B 40 1C 2E 1B 74 02"},
      {"scale 124 is normal", 80, 0, 0, 0, 0, 124, 0, 576, 0, 0, FontClass::Normal, 48, "1B 40 1C 2E 1B 74 02"},
      {"scale 125 is large", 80, 0, 0, 0, 0, 125, 0, 576, 0, 0, FontClass::Large, 48,
       "1B 40 1C 2E 1B 74 02 1D 21 01"},
      {"negative scale is small", 80, 0, 0, 0, 0, -5, 0, 576, 0, 0, FontClass::Small, 64,
       "1B 40 1C 2E 1B 74 02 1B 4D 01"},
      {"left margin 100 mm leaves one cell", 58, 0, 100, 0, 0, 100, 372, 12, 0, 0, FontClass::Normal, 1,
       "1B 40 1C 2E 1B 74 02 1D 4C 74 01 1D 57 0C 00"},
      {"left margin 1e300 mm is clamped", 58, 0, 1e300, 0, 0, 100, 372, 12, 0, 0, FontClass::Normal, 1,
       "1B 40 1C 2E 1B 74 02 1D 4C 74 01 1D 57 0C 00"},
      {"left margin 2 mm", 58, 0, 2, 0, 0, 100, 16, 368, 0, 0, FontClass::Normal, 30,
       "1B 40 1C 2E 1B 74 02 1D 4C 10 00 1D 57 70 01"},
      {"negative and NaN margins count as absent", 58, -5, kNaN, -3, kNaN, 100, 0, 384, 0, 0, FontClass::Normal, 32,
       "1B 40 1C 2E 1B 74 02"},
      {"content width NaN keeps the full width", 80, kNaN, 0, 0, 0, 100, 0, 576, 0, 0, FontClass::Normal, 48,
       "1B 40 1C 2E 1B 74 02"},
      {"content width 1 mm gives one cell", 80, 1, 0, 0, 0, 100, 0, 12, 0, 0, FontClass::Normal, 1,
       "1B 40 1C 2E 1B 74 02 1D 57 0C 00"},
      {"content width 70 mm", 80, 70, 0, 0, 0, 100, 0, 560, 0, 0, FontClass::Normal, 46,
       "1B 40 1C 2E 1B 74 02 1D 57 30 02"},
      {"content width wider than the paper", 58, 1e300, 0, 0, 0, 100, 0, 384, 0, 0, FontClass::Normal, 32,
       "1B 40 1C 2E 1B 74 02"},
      {"top 4.2 mm and bottom 6.4 mm", 80, 0, 0, 4.2, 6.4, 100, 0, 576, 1, 2, FontClass::Normal, 48,
       "1B 40 1C 2E 1B 74 02 0A"},
      {"top 200 mm and bottom 1e300 mm", 80, 0, 0, 200, 1e300, 100, 0, 576, 20, 20, FontClass::Normal, 48,
       "1B 40 1C 2E 1B 74 02 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A"},
  };
  // The code page byte in the expected prologues is 02 only while Cp850 is current and no override
  // is set.
  set_print_charset_state(PrintCharset::Cp850, kNoCodePage);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto g = compute_print_geometry(c.paper, c.content, c.left, c.top, c.bottom, c.scale);
    EXPECT_EQ(g.left_margin_dots, c.left_dots);
    EXPECT_EQ(g.print_width_dots, c.width_dots);
    EXPECT_EQ(g.top_margin_lines, c.top_lines);
    EXPECT_EQ(g.bottom_margin_lines, c.bottom_lines);
    EXPECT_EQ(g.font_class, c.font);
    auto b = EscposBuilder::begin_document(g, PrintCharset::Cp850);
    // Has to be read before the next check, because finish takes the builder as an rvalue and uses
    // it up.
    EXPECT_EQ(b.chars_per_line(), c.chars_per_line);
    // begin_document alone gives exactly the prologue.
    EXPECT_EQ(hex_of(std::move(b).finish()), c.prologue);
  }
}

// An override that fits the printer's one-byte operand wins over the charset, as 19 does over
// Cp437. 300 and -1 do not fit, so the page of the charset itself is sent.
TEST(EscposBuilderTest, CodePageOfThePrologueFollowsCharsetAndOverride) {
  const auto g = plain_geometry(80);
  struct Case { PrintCharset cs; std::int64_t page; std::uint8_t sent; };
  const Case cases[] = {{PrintCharset::Cp850, kNoCodePage, 2},  {PrintCharset::Cp437, kNoCodePage, 0},
                        {PrintCharset::Windows1252, kNoCodePage, 16}, {PrintCharset::Ascii, kNoCodePage, 0},
                        {PrintCharset::Cp437, 19, 19}, {PrintCharset::Cp850, 300, 2}, {PrintCharset::Cp850, -1, 2}};
  for (const auto& c : cases) {
    set_print_charset_state(c.cs, c.page);
    const auto bytes = EscposBuilder::begin_document(g, c.cs).finish();
    // A plain 80 mm geometry adds no margin or width commands, so the prologue is seven bytes and
    // the last one is the operand of ESC t. The assertion also guards the index below.
    ASSERT_EQ(bytes.size(), 7u);
    EXPECT_EQ(bytes[6], c.sent) << static_cast<int>(c.cs) << " page " << c.page;
  }
  set_print_charset_state(PrintCharset::Cp850, kNoCodePage);
}

TEST(EscposBuilderTest, WrapsWordsAndSplitsLongOnes) {
  struct Case { const char* text; std::size_t width; std::vector<std::string> lines; };
  const Case cases[] = {
      {"", 10, {""}},
      {"   \t ", 10, {""}},
      {"correctamente", 5, {"corre", "ctame", "nte"}},
      {"Producto de ejemplo", 10, {"Producto", "de ejemplo"}},
      {"  dos   espacios  ", 40, {"dos espacios"}},
      {"ñandú ñandú", 5, {"ñandú", "ñandú"}},
      {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
  };
  // Width counts characters: "ñandú" fits in 5 although it takes 7 bytes in UTF-8. "Producto de"
  // would need 11 columns of 10, so the break falls before "de". Runs of blanks collapse, and text
  // with nothing but blanks still gives one empty line.
  for (const auto& c : cases) EXPECT_EQ(wrap_text_to_width(c.text, c.width), c.lines) << c.text;

  auto b = EscposBuilder::begin_document(plain_geometry(58), PrintCharset::Cp850);
  // The first prefix opens the first line and the second opens the continuation lines. With 32 - 5
  // = 27 columns left, five words take 24 and a sixth would need 29.
  b.prefixed_wrapped_text("     ", "     ", "aaaa bbbb cccc dddd eeee ffff gggg", 32);
  b.prefixed_wrapped_text("12345", "     ", "aaaa bbbb cccc", 10);
  const auto doc = std::move(b).finish_with_preview();
  ASSERT_EQ(doc.lines.size(), 5u);
  EXPECT_EQ(doc.lines[0].text, "     aaaa bbbb cccc dddd eeee");  // wrapped at 27
  EXPECT_EQ(doc.lines[1].text, "     ffff gggg");
  EXPECT_EQ(doc.lines[2].text, "12345aaaa");  // width 10 − 5 is raised to 8
  EXPECT_EQ(doc.lines[3].text, "     bbbb");
  EXPECT_EQ(doc.lines[4].text, "     cccc");
}

// The right text is placed first and the left one gets what remains, less one blank. On 32 columns
// "$ 9.99" takes 6, so 40 x's are cut to 32 - 6 - 1 = 25. When the right text alone is wider than
// the line, the left text is dropped and the right one is printed whole.
TEST(EscposBuilderTest, TwoColumnLinesEndAtTheLastColumn) {
  auto b = EscposBuilder::begin_document(plain_geometry(58), PrintCharset::Cp850);
  b.line_left_right("Producto de ejemplo", "$ 9.99");
  b.line_left_right(std::string(40, 'x'), "$ 9.99");
  b.line_left_right("Año", "ñ");
  b.line_left_right("izquierda", std::string(40, 'r'));
  const auto doc = std::move(b).finish_with_preview();
  ASSERT_EQ(doc.lines.size(), 4u);
  EXPECT_EQ(doc.lines[0].text, "Producto de ejemplo       $ 9.99");
  EXPECT_EQ(doc.lines[1].text, std::string(25, 'x') + " $ 9.99");
  EXPECT_EQ(doc.lines[2].text, "Año" + std::string(28, ' ') + "ñ");
  EXPECT_EQ(doc.lines[3].text, std::string(40, 'r'));
  // Characters, not bytes: the accented line is 32 bytes on paper.
  EXPECT_EQ(doc.bytes.size(), 7u + 33 + 33 + 33 + 41);
}

// One line feed is owed to the unfinished text. The cut sends three feeds, so the first ends "sin
// salto", the other two give blank rows, and the cut itself is the fifth preview line.
TEST(EscposBuilderTest, PreviewAndCutFollowTheBytes) {
  auto b = EscposBuilder::begin_document(plain_geometry(58), PrintCharset::Cp850);
  b.line("   ");
  b.text("sin salto");
  b.cut();
  const auto doc = std::move(b).finish_with_preview();
  // The cut's first line feed closes the pending text.
  ASSERT_EQ(doc.lines.size(), 5u);
  EXPECT_EQ(doc.lines[0].kind, "blank");
  EXPECT_EQ(doc.lines[0].text, "   ");
  EXPECT_EQ(doc.lines[1].kind, "text");
  EXPECT_EQ(doc.lines[1].text, "sin salto");
  // Only the two feeds after the one that closed the text show up as blank rows.
  for (int i = 2; i < 4; ++i) EXPECT_EQ(doc.lines[i].kind, "blank");
  EXPECT_EQ(doc.lines[4].kind, "cut");
  EXPECT_EQ(hex_of(std::vector<std::uint8_t>(doc.bytes.end() - 8, doc.bytes.end())), "6F 0A 0A 0A 1D 56 42 00");
}

// Text holding ESC, GS, NUL and LF prints spaces in their place, in the
// bytes and the preview, whichever operation takes it; the builder's own
// bold, line feed and cut still go out.
TEST(EscposBuilderTest, ControlCharactersInTextPrintAsSpaces) {
  // Unfiltered, these pieces would form commands: ESC p NUL starts a drawer pulse and GS V NUL is
  // a cut. Adding them one by one also keeps a letter such as the "e" after \x7F from being read
  // as another hex digit of the escape.
  std::string hostile = "a";
  for (const char* piece : {"\x1B", "p", "", "b", "\x1D", "V", "", "c", "\n", "d", "\x7F", "e"}) {
    hostile += *piece == '\0' ? std::string(1, '\0') : std::string(piece);  // "" stands for NUL
  }
  struct Case {
    const char* label;
    // A plain function pointer is enough, since none of the lambdas captures anything.
    void (*write)(EscposBuilder&, const std::string&);
    std::string preview;
  };
  // Every control character turns into exactly one blank, so the 12 added pieces and the leading
  // "a" print as 13 columns. In the two-column case the right side is a blank and "d", which
  // leaves 32 - 13 - 2 = 17 blanks of padding. Its literal is split because "d" would otherwise
  // belong to the hex escape.
  const Case cases[] = {
      {"text and newline", [](EscposBuilder& b, const std::string& t) { b.text(t); b.newline(); },
       "a p b V c d e"},
      {"line", [](EscposBuilder& b, const std::string& t) { b.line(t); }, "a p b V c d e"},
      {"two columns", [](EscposBuilder& b, const std::string& t) { b.line_left_right(t, "\x1B" "d"); },
       "a p b V c d e" + std::string(17, ' ') + " d"},
      {"wrapped", [](EscposBuilder& b, const std::string& t) { b.wrapped_text(t, 32); }, "a p b V c d e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without a prologue the stream starts at the bold command, so the whole of it can be
    // compared.
    auto b = EscposBuilder::without_prologue(plain_geometry(58), PrintCharset::Cp850);
    b.set_bold(1);
    c.write(b, hostile);
    b.set_bold(0);
    b.cut();
    const auto doc = std::move(b).finish_with_preview();
    ASSERT_FALSE(doc.lines.empty());
    EXPECT_EQ(doc.lines[0].text, c.preview);
    const std::string line(doc.lines[0].text);
    // Bold on, the printed line, its line feed, bold off, the cut's feeds and the cut.
    std::vector<std::uint8_t> expected = {0x1B, 0x45, 0x01};
    // The preview is pure ASCII here, so its bytes are also the bytes Cp850 sends.
    expected.insert(expected.end(), line.begin(), line.end());
    expected.insert(expected.end(), {0x0A, 0x1B, 0x45, 0x00, 0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x42, 0x00});
    EXPECT_EQ(hex_of(doc.bytes), hex_of(expected));
  }
}

// The test page read back by the independent decoder: every printed row
// matches its preview line, and each charset line shows the sample in its
// own code page.
TEST(EscposBuilderTest, TestPageRowsMatchThePreviewThroughTheDecoder) {
  testing::TempDir dir;
  set_print_charset_state(PrintCharset::Cp850, 19);
  // 100 gives the normal font and 130 the large one. The 4.3 mm top margin becomes one blank row,
  // and the row numbers used below count it as row 0.
  for (std::int64_t scale : {100, 130}) {
    SCOPED_TRACE(scale);
    const auto g = compute_print_geometry(58, 0, 0, 4.3, 0, scale);
    const auto doc = print_test_page_escpos(g);
    const auto decoded = testing::decode_escpos(doc.bytes, dir);
    const auto& rows = decoded["rows"];
    // Must stop the test on a mismatch, because the loop uses the same index for the decoded rows
    // and for the preview.
    ASSERT_EQ(rows.size(), doc.lines.size());
    // These rows switch code page, so they are compared with what that page can show. Cp437 has É
    // but not Á, Í, Ó or Ú, which fall back to plain letters; ascii prints ¿ and ¡ as blanks.
    const std::map<std::size_t, std::string> charset_rows = {
        {5, "cp850   áéíóú ÁÉÍÓÚ ñÑ ¿¡"},
        {6, "cp437   áéíóú AÉIOU ñÑ ¿¡"},
        {7, "latin1  áéíóú ÁÉÍÓÚ ñÑ ¿¡"},
        {8, "ascii   aeiou AEIOU nN   "},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& p = doc.lines[i];
      if (auto it = charset_rows.find(i); it != charset_rows.end()) {
        EXPECT_EQ(rows[i]["text"], it->second);
      } else if (rows[i].value("page", 0) == 19) {
        // Text under the override page 19 is compared by length alone. The raw field holds two
        // characters for each byte, hence the factor of 2.
        EXPECT_EQ(rows[i]["raw"].get<std::string>().size(), 2 * encode_printer_text(p.text, PrintCharset::Cp850).size());
      } else {
        EXPECT_EQ(rows[i]["text"], p.text);
      }
      EXPECT_EQ(rows[i]["align"], p.align);
      EXPECT_EQ(rows[i]["bold"], p.bold);
      EXPECT_EQ(rows[i]["width"], p.width_mult);
      EXPECT_EQ(rows[i]["height"], p.height_mult);
      EXPECT_EQ(rows[i]["kind"], p.kind);
    }
    EXPECT_EQ(doc.lines.front().kind, "blank");  // the top margin line
    EXPECT_EQ(doc.lines[1].text, "MERQUELIA");
    // The title doubles the base height, and the large font already has a base of 2, so it reaches
    // 4.
    EXPECT_EQ(doc.lines[1].height_mult, scale == 130 ? 4 : 2);
    EXPECT_EQ(doc.lines[3].text, std::string(32, '-'));
    const auto& cmds = decoded["commands"];
    const auto restore = std::find(cmds.begin(), cmds.end(), "ESC t 19");
    EXPECT_NE(restore, cmds.end());
  }
  set_print_charset_state(PrintCharset::Cp850, kNoCodePage);
}

TEST(EscposBuilderTest, DiagnosticTicketsCarryEveryCodePageRow) {
  testing::TempDir dir;
  // With Cp437 and no override the current page is 0. That differs from page 2 of Cp850, so the
  // counts below can tell the request from the restore.
  set_print_charset_state(PrintCharset::Cp437, kNoCodePage);
  const auto dump = charset_dump_escpos(80);
  ASSERT_GE(dump.size(), 2u);
  EXPECT_EQ(dump[0], 0x1B);
  EXPECT_EQ(dump[1], 0x40);
  const auto decoded = testing::decode_escpos(dump, dir);
  std::vector<std::string> cmds = decoded["commands"];
  // Only ESC @ before the first table; CP850 requested before the second,
  // the current page restored after it.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "ESC t 2"), 1);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "ESC t 0"), 1);
  EXPECT_LT(std::find(cmds.begin(), cmds.end(), "ESC t 2"), std::find(cmds.begin(), cmds.end(), "ESC t 0"));
  // Each table holds every byte 80..FF once, sixteen a row.
  std::string stream(dump.begin(), dump.end());
  for (int table = 0; table < 2; ++table) {
    // The second table is searched from its heading onwards, since a search from the start would
    // find the first table again.
    std::size_t at = stream.find("80:", table == 0 ? 0 : stream.find("B) Tras"));
    for (int h = 8; h <= 15; ++h) {
      ASSERT_EQ(stream.substr(at, 3), fmt::format("{:X}0:", h));
      // A row is 36 bytes: a three-byte label, sixteen pairs of a blank and a byte, and a line
      // feed at offset 35. In row "A0:" the byte A5 has l = 5 and so sits at offset 4 + 10 = 14.
      for (int l = 0; l < 16; ++l) {
        EXPECT_EQ(static_cast<unsigned char>(stream[at + 3 + 2 * l]), 0x20);
        EXPECT_EQ(static_cast<unsigned char>(stream[at + 4 + 2 * l]), h * 16 + l);
      }
      EXPECT_EQ(stream[at + 35], '\n');
      at += 36;
    }
  }
  EXPECT_NE(stream.find(std::string(48, '-')), std::string::npos);

  const auto scan = accent_diagnostic_escpos(58);
  // The same raw bytes go out under every page. Only the ESC t operand and the printed page number
  // differ from row to row.
  const std::string sample = "\xA0\x82\xA1\xA2\xA3 \xB5\x90\xD6\xE0\xE9 \xA4\xA5 \xA8\xAD\n";
  std::string s(scan.begin(), scan.end());
  for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21}) {
    // The page is appended as a single char because page 0 is a NUL, which would end a string
    // literal early. The printed number is padded to two columns, so page 5 reads " 5: ".
    const std::string row = std::string("\x1B\x74") + static_cast<char>(page) + fmt::format("{:>2}: ", page) + sample;
    EXPECT_NE(s.find(row), std::string::npos) << page;
  }
  set_print_charset_state(PrintCharset::Cp850, kNoCodePage);
}

// Pin 5 selects operand 01. Pin 2 gives 00, and so does 7, which shows that an unknown pin falls
// back to the first output instead of failing.
TEST(EscposBuilderTest, DrawerPulseSelectsItsPin) {
  EXPECT_EQ(hex_of(drawer_kick_bytes(2)), "1B 70 00 32 32");
  EXPECT_EQ(hex_of(drawer_kick_bytes(5)), "1B 70 01 32 32");
  EXPECT_EQ(hex_of(drawer_kick_bytes(7)), "1B 70 00 32 32");
}

}  // namespace
}  // namespace mq::escpos
