/*
 * Checks how text becomes printer bytes, one byte per character, for the four charsets. The
 * reference is Python's own codecs: a listed character must give the codec's byte, and other high
 * characters must give the ASCII look-alike from strip_accents_ascii. The lists here are written
 * independently of the encoder, so a character added to a charset there has to be added here too.
 * The remaining tests pin the look-alikes, whole strings with malformed input, and the charset
 * names.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "escpos/charset.hpp"
#include "support/escpos_oracle.hpp"

namespace mq::escpos {
namespace {

// Python's codecs, run once: {"cp850": {"161": 173, ...}, ...}, -1 where the
// code page has no such character.
const nlohmann::json& python_code_pages() {
  // A function-local static, so Python starts once per process however many callers there are. The
  // script is passed inside shell double quotes and therefore uses only single quotes itself. The
  // JSON keys are decimal code points.
  static const nlohmann::json pages = nlohmann::json::parse(testing::run_capture(
      "/usr/bin/python3 -c \""
      "import json\n"
      "chars = list(range(0x80, 0x100)) + [0x152, 0x153, 0x160, 0x161, 0x178, 0x17D, 0x17E, 0x192, 0x2C6, 0x2DC,"
      " 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030,"
      " 0x2039, 0x203A, 0x20AC, 0x2122, 0x20A7]\n"
      "def enc(c, cp):\n"
      "    try: return chr(c).encode(cp)[0]\n"
      "    except UnicodeEncodeError: return -1\n"
      "print(json.dumps({cp: {str(c): enc(c, cp) for c in chars} for cp in ['cp850', 'cp437', 'cp1252']}))\n"
      "\""));
  return pages;
}

// U+00A1..U+00FF but the signs receipts print as look-alikes.
const std::u32string& listed_cp850() {
  // Built once by the lambda. The range holds 95 characters and 17 are left out, which gives the
  // 78 that a test below checks. The soft hyphen is written as an escape because it is invisible
  // in an editor.
  static const std::u32string listed = [] {
    const std::u32string_view left_out = U"¢¤¥¦§¨\u00AD¯±³´¶¸¹¾×÷";
    std::u32string chars;
    for (char32_t c = 0xA1; c <= 0xFF; ++c) {
      if (left_out.find(c) == std::u32string_view::npos) chars.push_back(c);
    }
    return chars;
  }();
  return listed;
}
// The view points into a string literal, which lives as long as the program, so returning it
// leaves nothing dangling.
std::u32string_view listed_cp437() {
  return U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿¬½¼¡«»°²µ·";
}
// Narrower than the codec on purpose of the table: † exists in Windows-1252 but is not listed, so
// it prints as "?".
std::u32string_view windows1252_extras() { return U"€‚ƒ„…ˆ‘’“”•–—™"; }

TEST(EscposCharsetTest, EveryHighCharacterFollowsThePythonCodecOrTheLookAlike) {
  const auto& pages = python_code_pages();
  ASSERT_TRUE(pages.contains("cp850"));
  EXPECT_EQ(listed_cp850().size(), 78u);
  EXPECT_EQ(listed_cp437().size(), 51u);
  struct Set { PrintCharset cs; const char* codec; };
  // Ascii borrows the cp437 table only for its keys. It has no listed characters, so the codec's
  // bytes are not used for it.
  for (const Set set : {Set{PrintCharset::Cp850, "cp850"}, Set{PrintCharset::Cp437, "cp437"},
                        Set{PrintCharset::Windows1252, "cp1252"}, Set{PrintCharset::Ascii, "cp437"}}) {
    for (const auto& [key, codec_byte] : pages[set.codec].items()) {
      const auto c = static_cast<char32_t>(std::stoul(key));
      bool from_code_page = false;
      switch (set.cs) {
        case PrintCharset::Cp850: from_code_page = listed_cp850().find(c) != std::u32string::npos; break;
        case PrintCharset::Cp437: from_code_page = listed_cp437().find(c) != std::u32string_view::npos; break;
        case PrintCharset::Windows1252:
          from_code_page = (c >= 0xA0 && c <= 0xFF) || windows1252_extras().find(c) != std::u32string_view::npos;
          break;
        case PrintCharset::Ascii: break;
      }
      // ñ under Cp850 is listed and expects the codec's 0xA4, while under Ascii it expects the
      // look-alike "n".
      const int expected = from_code_page ? codec_byte.get<int>() : strip_accents_ascii(c);
      // -1 can only come from a listed character that the codec lacks, which means the list is
      // wrong and not the encoder.
      ASSERT_NE(expected, -1) << key;
      EXPECT_EQ(encode_char_for_printer(set.cs, c), expected) << set.codec << " U+" << std::hex << int(c);
      if (!from_code_page) {
        // Look-alikes stay in the ASCII half, which the code pages used here share, so they print
        // alike whichever page is active.
        EXPECT_LT(encode_char_for_printer(set.cs, c), 0x80);
      }
    }
  }
}

TEST(EscposCharsetTest, LookAlikesFollowTheTable) {
  struct Case { std::u32string_view chars; char to; };
  // '\0' marks characters that must come back unchanged. Control characters pass through this
  // function; printable_text is what replaces them with blanks.
  const Case cases[] = {
      {U"¡ª°º¿", ' '}, {U"ÀÁÂÃÄÅĀĂĄ", 'A'}, {U"Ç", 'C'}, {U"ÈÉÊËĒĖĘ", 'E'}, {U"ÌÍÎÏĪĮ", 'I'}, {U"Ñ", 'N'},
      {U"ÒÓÔÕÖŌŐ", 'O'}, {U"ÙÚÛÜŪŮŰ", 'U'}, {U"Ý", 'Y'}, {U"àáâãäåāăą", 'a'}, {U"ç", 'c'}, {U"èéêëēėę", 'e'},
      {U"ìíîïīį", 'i'}, {U"ñ", 'n'}, {U"òóôõöōő", 'o'}, {U"ùúûüūůű", 'u'}, {U"ýÿ", 'y'}, {U"‘’‚", '\''},
      {U"“”„", '"'}, {U"–—", '-'}, {U"€", 'E'},
      {U"\u0080\u009F\u00A0ß×÷ÆæØøŁłŒ†Ω", '?'}, {U"\x1B\x1D\x7F", '\0'},
  };
  for (const auto& c : cases) {
    for (char32_t ch : c.chars) {
      EXPECT_EQ(strip_accents_ascii(ch), c.to == '\0' ? ch : static_cast<unsigned char>(c.to)) << std::hex << int(ch);
    }
  }
}

TEST(EscposCharsetTest, TextGivesOneBytePerCharacter) {
  struct Case { PrintCharset cs; const char* text; std::vector<std::uint8_t> bytes; };
  // The emoji takes four bytes in UTF-8 and still gives a single 0x3F, and so does the stray byte
  // \xFF. U+00A0 has a byte of its own only under Windows1252. The literal before "c" is split
  // because "c" is a hex digit and would extend the escape.
  const Case cases[] = {
      {PrintCharset::Cp850, "Año: 5 €", {0x41, 0xA4, 0x6F, 0x3A, 0x20, 0x35, 0x20, 0x45}},
      {PrintCharset::Cp437, "ñ°ß", {0xA4, 0xF8, 0x3F}},
      {PrintCharset::Windows1252, "ñ€†", {0xF1, 0x80, 0x3F}},
      {PrintCharset::Ascii, "¿Café?", {0x20, 0x43, 0x61, 0x66, 0x65, 0x3F}},
      {PrintCharset::Windows1252, "\u00A0Ω", {0xA0, 0x3F}},
      {PrintCharset::Cp850, "\u00A0Ω", {0x3F, 0x3F}},
      {PrintCharset::Cp437, "\u00A0Ω", {0x3F, 0x3F}},
      {PrintCharset::Ascii, "\u00A0Ω", {0x3F, 0x3F}},
      {PrintCharset::Cp850, "a😀b\xFF" "c", {0x61, 0x3F, 0x62, 0x3F, 0x63}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_printer_text(c.text, c.cs), c.bytes) << c.text;
  const std::string mixed = "Ñandú «€» — “x” 😀 \u2122 ok";
  for (PrintCharset cs : {PrintCharset::Cp850, PrintCharset::Cp437, PrintCharset::Windows1252, PrintCharset::Ascii}) {
    EXPECT_EQ(encode_printer_text(mixed, cs).size(), code_points(mixed).size());
  }
  EXPECT_EQ(encode_text_cp850("ñ").front(), 0xA4);
  // Each control character becomes one blank, so DEL followed by a tab gives two.
  EXPECT_EQ(printable_text("a\x1B" "p\x1D" "V\x7F\tz"), "a p V  z");
}

// Names are matched without regard to case or surrounding blanks. The aliases of Windows-1252 are
// all stored as "latin1", and an empty or unknown name falls back to Cp850.
TEST(EscposCharsetTest, NamesSelectTheirCharset) {
  struct Case { const char* name; PrintCharset cs; const char* stored; };
  const Case cases[] = {
      {"  CP437 ", PrintCharset::Cp437, "cp437"},     {"LATIN1", PrintCharset::Windows1252, "latin1"},
      {"Wpc1252", PrintCharset::Windows1252, "latin1"}, {"cp1252", PrintCharset::Windows1252, "latin1"},
      {"ascii", PrintCharset::Ascii, "ascii"},         {"cp850", PrintCharset::Cp850, "cp850"},
      {"", PrintCharset::Cp850, "cp850"},              {"utf8", PrintCharset::Cp850, "cp850"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_print_charset(c.name), c.cs) << c.name;
    EXPECT_EQ(print_charset_name(parse_print_charset(c.name)), c.stored);
  }
}

}  // namespace
}  // namespace mq::escpos
