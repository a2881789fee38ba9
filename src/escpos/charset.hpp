// Printer character sets: which one-byte code page a receipt uses, the ESC t
// page that selects it, and how each Unicode character becomes exactly one
// printer byte (a look-alike or "?" where the page has no glyph).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mq::escpos {

// Stored as its name; the numbers are the process-wide state's values.
enum class PrintCharset : std::uint8_t { Cp850 = 0, Cp437 = 1, Windows1252 = 2, Ascii = 3 };

// "cp437" → Cp437; "wpc1252", "latin1", "cp1252" → Windows1252; "ascii" →
// Ascii; anything else (also "cp850" and "") → Cp850. Trimmed, ASCII case
// ignored.
PrintCharset parse_print_charset(std::string_view name);

// The stored and shown name: "cp850", "cp437", "latin1", "ascii".
std::string_view print_charset_name(PrintCharset charset);

// The process-wide character set (Cp850 until loaded) and ESC t override
// (0xFFFF, none, until loaded). Each is written whole without a lock, so a
// document beginning during a change may mix old and new for that document.
PrintCharset current_print_charset();
std::uint16_t code_page_override();
// A page outside 0..255 means no override.
void set_print_charset_state(PrintCharset charset, std::int64_t page_or_none);
inline constexpr std::int64_t kNoCodePage = 0xFFFF;

// The override when one is set, otherwise the charset's own page (2, 0, 16, 0).
std::uint8_t effective_code_page(PrintCharset charset);
// The charset's own ESC t page, ignoring the override.
std::uint8_t own_code_page(PrintCharset charset);

// The ASCII look-alike of a character: itself below U+0080, a plain letter
// for an accented one, quotes and dashes folded, "?" when none.
std::uint8_t strip_accents_ascii(char32_t c);
// The code page 850 byte of the Latin-1 letters and signs a ticket needs;
// strip_accents_ascii otherwise.
std::uint8_t encode_char_cp850(char32_t c);
std::uint8_t encode_char_for_printer(PrintCharset charset, char32_t c);

// One byte per Unicode character (an ill-formed UTF-8 sequence counts as one
// character). Control characters keep their value here; EscposBuilder::text
// filters them before it encodes.
std::vector<std::uint8_t> encode_printer_text(std::string_view text, PrintCharset charset);
std::vector<std::uint8_t> encode_text_cp850(std::string_view text);

// The text's characters; an ill-formed sequence gives one U+FFFD.
std::u32string code_points(std::string_view text);
std::string utf8_of(std::u32string_view chars);

// Outside text (names, notes) placed on a ticket: control characters
// (U+0000–U+001F, U+007F) become spaces, so data can never issue a printer
// command such as the drawer pulse or the cut.
std::string printable_text(std::string_view text);

}  // namespace mq::escpos
