// The one writer of receipt-printer documents: layout operations produce the
// ESC/POS bytes and, in step, the preview lines the settings screen draws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "escpos/charset.hpp"

namespace mq::escpos {

enum class FontClass : std::uint8_t { Small = 0, Normal = 1, Large = 2 };

struct PrintGeometry {
  std::int64_t paper_width_mm = 80;
  std::uint16_t left_margin_dots = 0;
  std::uint16_t print_width_dots = 576;
  std::uint8_t top_margin_lines = 0;
  std::uint8_t bottom_margin_lines = 0;
  FontClass font_class = FontClass::Normal;
};

// Millimetres count only when finite and above 0; impossible values are
// clamped, never refused.
PrintGeometry compute_print_geometry(std::int64_t paper_width_mm, double content_width_mm, double margin_left_mm,
                                     double margin_top_mm, double margin_bottom_mm, std::int64_t scale_percent);

// The full width of the paper: 384 dots below 59 mm, otherwise 576.
std::uint16_t paper_dots(std::int64_t paper_width_mm);

// A plain geometry: no margins, Normal font, the paper's full width.
PrintGeometry plain_geometry(std::int64_t paper_width_mm);

// One line of the preview; its JSON keys follow this order.
struct TicketPreviewLine {
  std::string text;
  std::uint8_t align = 0;
  bool bold = false;
  std::uint8_t width_mult = 1;
  std::uint8_t height_mult = 1;
  std::string kind;  // "text", "blank", "cut", "logo"
};

// Words at runs of Unicode white space, packed to `width` characters; longer
// words are split. Never empty: a blank text gives one empty line.
std::vector<std::string> wrap_text_to_width(std::string_view text, std::size_t width);

struct EscposDocument {
  std::vector<std::uint8_t> bytes;
  std::vector<TicketPreviewLine> lines;
};

class EscposBuilder {
 public:
  // Writes the prologue: initialise, Kanji off, code page, font, margins,
  // width, size, then the top margin's blank lines.
  static EscposBuilder begin_document(const PrintGeometry& geometry, PrintCharset charset);
  // The same state with nothing written, for the code-page table, which must
  // not select a code page before its first table.
  static EscposBuilder without_prologue(const PrintGeometry& geometry, PrintCharset charset);

  // Text of any origin: control characters (U+0000 to U+001F, U+007F) are
  // written as spaces, so a line break or a command comes only from the
  // builder's own operations (newline, set_bold, cut, ...) or raw_bytes.
  void text(std::string_view text);
  void newline();
  void line(std::string_view text) {
    this->text(text);
    newline();
  }
  void line_left_right(std::string_view left, std::string_view right);
  void separator();
  void set_bold(std::uint8_t on);
  void set_align(std::uint8_t align);
  void set_size(std::uint8_t width, std::uint8_t height);
  void reset_size();
  void wrapped_text(std::string_view text, std::size_t width);
  void prefixed_wrapped_text(std::string_view first_prefix, std::string_view later_prefix, std::string_view text,
                             std::size_t width);
  void logo(std::span<const std::uint8_t> image);
  void cut();
  // Bytes as given: for the builder's callers that write commands or tables
  // of their own. `text` of text_bytes is the preview line only (filtered).
  void raw_bytes(std::span<const std::uint8_t> bytes);
  void text_bytes(std::string_view text, std::span<const std::uint8_t> bytes);

  std::vector<std::uint8_t> finish() && { return std::move(m_out); }
  EscposDocument finish_with_preview() && { return {std::move(m_out), std::move(m_lines)}; }

  std::size_t chars_per_line() const { return m_chars_per_line; }
  const PrintGeometry& geometry() const { return m_geometry; }

 private:
  EscposBuilder() = default;
  void push_marker(std::string_view kind);

  std::vector<std::uint8_t> m_out;
  std::string m_current_line;
  std::vector<TicketPreviewLine> m_lines;
  PrintGeometry m_geometry;
  std::size_t m_chars_per_line = 1;
  bool m_bold = false;
  PrintCharset m_charset = PrintCharset::Cp850;
  std::uint8_t m_align = 0;
  std::uint8_t m_width_mult = 1;
  std::uint8_t m_height_mult = 1;
};

// The five bytes of the cash-drawer pulse (ESC p m 50 50): m = 1 for pin 5,
// 0 for any other pin (pin 2).
std::vector<std::uint8_t> drawer_kick_bytes(std::int64_t pin);

}  // namespace mq::escpos
