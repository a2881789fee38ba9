/*
 * Turns UTF-8 text into printer bytes, one for each code point. The text is decoded first; then
 * ASCII passes through, other characters are looked up in the table of the chosen set, and
 * whatever is not found falls back to a plain ASCII look-alike or '?', so encoding cannot fail.
 * The selected set and an optional code-page override are process-wide atomics. The encoders take
 * the set as an argument, and only the choice of page consults the override.
 */
#include "escpos/charset.hpp"

#include <algorithm>
#include <atomic>
#include <span>
#include <utility>

#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::escpos {
namespace {

std::atomic<std::uint8_t> g_print_charset{0};
// 0xFFFF means no override; it needs 16 bits because every 8-bit value is a possible page.
std::atomic<std::uint16_t> g_code_page_override{0xFFFF};

struct CharByte {
  char32_t c;
  std::uint8_t byte;
};

// Code page 850 bytes of U+00A1..U+00FF, leaving out the signs the receipts
// print as look-alikes (¢ ¤ ¥ ¦ § ¨ soft hyphen ¯ ± ³ ´ ¶ ¸ ¹ ¾ × ÷).
constexpr CharByte kCp850[] = {
    {0x00A1, 0xAD},
    {0x00A3, 0x9C},
    {0x00A9, 0xB8},
    {0x00AA, 0xA6},
    {0x00AB, 0xAE},
    {0x00AC, 0xAA},
    {0x00AE, 0xA9},
    {0x00B0, 0xF8},
    {0x00B2, 0xFD},
    {0x00B5, 0xE6},
    {0x00B7, 0xFA},
    {0x00BA, 0xA7},
    {0x00BB, 0xAF},
    {0x00BC, 0xAC},
    {0x00BD, 0xAB},
    {0x00BF, 0xA8},
    {0x00C0, 0xB7},
    {0x00C1, 0xB5},
    {0x00C2, 0xB6},
    {0x00C3, 0xC7},
    {0x00C4, 0x8E},
    {0x00C5, 0x8F},
    {0x00C6, 0x92},
    {0x00C7, 0x80},
    {0x00C8, 0xD4},
    {0x00C9, 0x90},
    {0x00CA, 0xD2},
    {0x00CB, 0xD3},
    {0x00CC, 0xDE},
    {0x00CD, 0xD6},
    {0x00CE, 0xD7},
    {0x00CF, 0xD8},
    {0x00D0, 0xD1},
    {0x00D1, 0xA5},
    {0x00D2, 0xE3},
    {0x00D3, 0xE0},
    {0x00D4, 0xE2},
    {0x00D5, 0xE5},
    {0x00D6, 0x99},
    {0x00D8, 0x9D},
    {0x00D9, 0xEB},
    {0x00DA, 0xE9},
    {0x00DB, 0xEA},
    {0x00DC, 0x9A},
    {0x00DD, 0xED},
    {0x00DE, 0xE8},
    {0x00DF, 0xE1},
    {0x00E0, 0x85},
    {0x00E1, 0xA0},
    {0x00E2, 0x83},
    {0x00E3, 0xC6},
    {0x00E4, 0x84},
    {0x00E5, 0x86},
    {0x00E6, 0x91},
    {0x00E7, 0x87},
    {0x00E8, 0x8A},
    {0x00E9, 0x82},
    {0x00EA, 0x88},
    {0x00EB, 0x89},
    {0x00EC, 0x8D},
    {0x00ED, 0xA1},
    {0x00EE, 0x8C},
    {0x00EF, 0x8B},
    {0x00F0, 0xD0},
    {0x00F1, 0xA4},
    {0x00F2, 0x95},
    {0x00F3, 0xA2},
    {0x00F4, 0x93},
    {0x00F5, 0xE4},
    {0x00F6, 0x94},
    {0x00F8, 0x9B},
    {0x00F9, 0x97},
    {0x00FA, 0xA3},
    {0x00FB, 0x96},
    {0x00FC, 0x81},
    {0x00FD, 0xEC},
    {0x00FE, 0xE7},
    {0x00FF, 0x98}};

// Has fewer accented capitals than the table above: É is here, but À is not and prints as A
// through the fold.
constexpr CharByte kCp437[] = {
    {0x00A1, 0xAD},
    {0x00A2, 0x9B},
    {0x00A3, 0x9C},
    {0x00A5, 0x9D},
    {0x00AA, 0xA6},
    {0x00AB, 0xAE},
    {0x00AC, 0xAA},
    {0x00B0, 0xF8},
    {0x00B2, 0xFD},
    {0x00B5, 0xE6},
    {0x00B7, 0xFA},
    {0x00BA, 0xA7},
    {0x00BB, 0xAF},
    {0x00BC, 0xAC},
    {0x00BD, 0xAB},
    {0x00BF, 0xA8},
    {0x00C4, 0x8E},
    {0x00C5, 0x8F},
    {0x00C6, 0x92},
    {0x00C7, 0x80},
    {0x00C9, 0x90},
    {0x00D1, 0xA5},
    {0x00D6, 0x99},
    {0x00DC, 0x9A},
    {0x00E0, 0x85},
    {0x00E1, 0xA0},
    {0x00E2, 0x83},
    {0x00E4, 0x84},
    {0x00E5, 0x86},
    {0x00E6, 0x91},
    {0x00E7, 0x87},
    {0x00E8, 0x8A},
    {0x00E9, 0x82},
    {0x00EA, 0x88},
    {0x00EB, 0x89},
    {0x00EC, 0x8D},
    {0x00ED, 0xA1},
    {0x00EE, 0x8C},
    {0x00EF, 0x8B},
    {0x00F1, 0xA4},
    {0x00F2, 0x95},
    {0x00F3, 0xA2},
    {0x00F4, 0x93},
    {0x00F6, 0x94},
    {0x00F9, 0x97},
    {0x00FA, 0xA3},
    {0x00FB, 0x96},
    {0x00FC, 0x81},
    {0x00FF, 0x98},
    {0x0192, 0x9F},
    {0x20A7, 0x9E}};

// Only characters outside U+00A0..U+00FF, which the encoder handles without a table. One that is
// in neither place nor in the folds, such as Š, prints as '?'.
constexpr CharByte kWindows1252Extras[] = {
    {0x0192, 0x83}, {0x02C6, 0x88}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82},
    {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2022, 0x95}, {0x2026, 0x85}, {0x20AC, 0x80}, {0x2122, 0x99}};

// Binary search, so each table must stay sorted by code point; an entry out of order could make
// lookups miss. The result is an int so that -1, for absent, differs from every byte.
int find_char_byte(std::span<const CharByte> table, char32_t c) {
  const auto it = std::lower_bound(table.begin(), table.end(), c,
                                   [](const CharByte& e, char32_t v) { return e.c < v; });
  return it != table.end() && it->c == c ? it->byte : -1;
}

struct FoldGroup {
  std::u32string_view chars;
  char to;
};

// When encoding for a printer, the first group matters only for Ascii, as the other sets have
// bytes for these five signs. Likewise € becomes E except in Windows1252, which has it as 0x80.
constexpr FoldGroup kAccentFolds[] = {
    {U"¡ª°º¿", ' '},
    {U"ÀÁÂÃÄÅĀĂĄ", 'A'}, {U"Ç", 'C'}, {U"ÈÉÊËĒĖĘ", 'E'}, {U"ÌÍÎÏĪĮ", 'I'}, {U"Ñ", 'N'},
    {U"ÒÓÔÕÖŌŐ", 'O'}, {U"ÙÚÛÜŪŮŰ", 'U'}, {U"Ý", 'Y'},
    {U"àáâãäåāăą", 'a'}, {U"ç", 'c'}, {U"èéêëēėę", 'e'}, {U"ìíîïīį", 'i'}, {U"ñ", 'n'},
    {U"òóôõöōő", 'o'}, {U"ùúûüūůű", 'u'}, {U"ýÿ", 'y'},
    {U"\u2018\u2019\u201A", '\''}, {U"\u201C\u201D\u201E", '"'}, {U"\u2013\u2014", '-'}, {U"€", 'E'},
};

}  // namespace

// Ignores case and surrounding white space, so " CP437 " is accepted. An unknown name is not an
// error: it gives Cp850.
PrintCharset parse_print_charset(std::string_view name) {
  const std::string n = text::ascii_lower(text::trim_unicode_space(name));
  if (n == "cp437") return PrintCharset::Cp437;
  if (n == "wpc1252" || n == "latin1" || n == "cp1252") return PrintCharset::Windows1252;
  if (n == "ascii") return PrintCharset::Ascii;
  return PrintCharset::Cp850;
}

// Each name returned here parses back to the same set; of the three spellings of Windows1252,
// "latin1" is the one given.
std::string_view print_charset_name(PrintCharset charset) {
  switch (charset) {
    case PrintCharset::Cp437: return "cp437";
    case PrintCharset::Windows1252: return "latin1";
    case PrintCharset::Ascii: return "ascii";
    case PrintCharset::Cp850: break;
  }
  return "cp850";
}

PrintCharset current_print_charset() {
  const auto v = g_print_charset.load(std::memory_order_relaxed);
  // Keeps the cast within the four sets, should the stored number be larger.
  return v >= 4 ? PrintCharset::Cp850 : static_cast<PrintCharset>(v);
}

std::uint16_t code_page_override() { return g_code_page_override.load(std::memory_order_relaxed); }

void set_print_charset_state(PrintCharset charset, std::int64_t page_or_none) {
  g_print_charset.store(static_cast<std::uint8_t>(charset), std::memory_order_relaxed);
  // Any page outside 0..255, such as -1, clears the override.
  const bool valid = page_or_none >= 0 && page_or_none <= 255;
  g_code_page_override.store(valid ? static_cast<std::uint16_t>(page_or_none) : 0xFFFF, std::memory_order_relaxed);
}

// The page number sent with ESC t. Ascii can share page 0 with Cp437 because its encoded bytes
// stay below 0x80.
std::uint8_t own_code_page(PrintCharset charset) {
  switch (charset) {
    case PrintCharset::Cp850: return 2;
    case PrintCharset::Windows1252: return 16;
    case PrintCharset::Cp437:
    case PrintCharset::Ascii: break;
  }
  return 0;
}

// The override changes the page selected on the printer, not the encoding: with Cp850 and an
// override of 19, the bytes still come from kCp850.
std::uint8_t effective_code_page(PrintCharset charset) {
  const auto page = code_page_override();
  return page < 256 ? static_cast<std::uint8_t>(page) : own_code_page(charset);
}

// The result is below 0x80 for every input: ñ gives n, and a character in no group gives '?'.
std::uint8_t strip_accents_ascii(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (const auto& group : kAccentFolds) {
    if (group.chars.find(c) != std::u32string_view::npos) return static_cast<std::uint8_t>(group.to);
  }
  return '?';
}

std::uint8_t encode_char_cp850(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  const int b = find_char_byte(kCp850, c);
  // An en dash is not in the table and becomes '-'; × is in neither the table nor the folds and
  // becomes '?'.
  return b >= 0 ? static_cast<std::uint8_t>(b) : strip_accents_ascii(c);
}

std::uint8_t encode_char_for_printer(PrintCharset charset, char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  switch (charset) {
    case PrintCharset::Cp850:
      return encode_char_cp850(c);
    case PrintCharset::Cp437: {
      const int b = find_char_byte(kCp437, c);
      return b >= 0 ? static_cast<std::uint8_t>(b) : strip_accents_ascii(c);
    }
    case PrintCharset::Windows1252: {
      // Here the byte equals the code point: é, U+00E9, is 0xE9. U+0080..U+009F must not take this
      // path, since Windows-1252 puts other characters at those bytes.
      if (c >= 0xA0 && c <= 0xFF) return static_cast<std::uint8_t>(c);
      const int b = find_char_byte(kWindows1252Extras, c);
      return b >= 0 ? static_cast<std::uint8_t>(b) : strip_accents_ascii(c);
    }
    case PrintCharset::Ascii:
      break;
  }
  return strip_accents_ascii(c);
}

// Malformed input is replaced rather than refused: it gives U+FFFD, which later prints as '?'.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 0;
    const std::size_t len = text::utf8_sequence(text, i, consumed);
    if (len == 0) {
      out.push_back(U'\uFFFD');
      // Moves on by at least one byte, or a reported length of 0 would loop forever.
      i += std::max<std::size_t>(consumed, 1);
      continue;
    }
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The mask keeps the payload bits of the lead byte, and each following byte adds six. For C3
    // A9: 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = 0xE9, which is é.
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

// The inverse of code_points: 0xE9 becomes C3 A9. The values are not checked, so the caller
// supplies valid code points.
std::string utf8_of(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The output has as many bytes as the text has code points, which the builder's column counts rely
// on.
std::vector<std::uint8_t> encode_printer_text(std::string_view text, PrintCharset charset) {
  std::vector<std::uint8_t> out;
  for (char32_t c : code_points(text)) out.push_back(encode_char_for_printer(charset, c));
  return out;
}

// Uses the Cp850 table whatever set is currently selected.
std::vector<std::uint8_t> encode_text_cp850(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (char32_t c : code_points(text)) out.push_back(encode_char_cp850(c));
  return out;
}

std::string printable_text(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Bytes of multi-byte characters are 0x80 or above and stay as they are. The cast matters
    // where char is signed: 0xC3 would be negative there and turn into a space. Each replacement
    // is one for one, so a tab takes a single column.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  }
  return out;
}

}  // namespace mq::escpos
