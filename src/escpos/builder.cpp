/*
 * Turns layout calls into two parallel outputs: printer bytes in m_out and preview lines in
 * m_lines. The geometry, worked out from millimetres first, fixes the characters per line and the
 * font class that later size changes depend on. text() adds to the bytes and to the open line, and
 * newline() closes that line with the style in force at that moment. The finish methods move the
 * results out, so a builder is used up by them.
 */
#include "escpos/builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text/unicode_space.hpp"
#include "escpos/logo.hpp"

namespace mq::escpos {
namespace {

// NaN and infinity fail this test, so callers treat them as unset and they never reach the integer
// casts.
bool mm_present(double mm) { return std::isfinite(mm) && mm > 0; }

// Dots of a millimetre value, rounded half away from zero, within 0..65535.
std::int64_t mm_to_dots(double mm) {
  // Eight dots per millimetre: 72 mm gives 576.
  const double dots = std::round(mm * 8.0);
  return static_cast<std::int64_t>(std::clamp(dots, 0.0, 65535.0));
}

std::uint8_t mm_to_lines(double mm) {
  if (!mm_present(mm)) return 0;
  // 10 mm / 4.2333 = 2.36 gives 2 lines; the ceiling is 20 lines.
  return static_cast<std::uint8_t>(std::clamp(std::round(mm / 4.233333333333333), 0.0, 20.0));
}

std::size_t char_count(std::string_view text) { return code_points(text).size(); }

// Cuts by code points, not bytes, so a multi-byte character is never split; a larger `n` returns
// the whole text.
std::string first_n_chars(std::string_view text, std::size_t n) {
  const auto chars = code_points(text);
  return utf8_of(std::u32string_view(chars).substr(0, n));
}

}  // namespace

std::uint16_t paper_dots(std::int64_t paper_width_mm) { return paper_width_mm < 59 ? 384 : 576; }

PrintGeometry compute_print_geometry(std::int64_t paper_width_mm, double content_width_mm, double margin_left_mm,
                                     double margin_top_mm, double margin_bottom_mm, std::int64_t scale_percent) {
  // Dots of one character, used as the smallest print width. The 88 must stay equal to the Small
  // limit of font_class below.
  const std::int64_t cell = scale_percent >= 88 ? 12 : 9;
  const std::int64_t paper = paper_dots(paper_width_mm);
  std::int64_t left = mm_present(margin_left_mm) ? mm_to_dots(margin_left_mm) : 0;
  // The margin gives way so that one character still fits: on 384-dot paper with a 12-dot cell it
  // stops at 372. This also keeps the bounds of the later clamp in order.
  left = std::min(left, paper - cell);
  std::int64_t width = paper - left;
  if (mm_present(content_width_mm)) {
    const std::int64_t r = mm_to_dots(content_width_mm);
    // A width that rounds to 0 dots counts as unset. Otherwise the margin takes precedence: 60 mm
    // is 480 dots, but with a 200-dot margin on 576-dot paper only 376 remain.
    if (r != 0) width = std::clamp(r, cell, paper - left);
  }
  PrintGeometry g;
  g.paper_width_mm = paper_width_mm;
  g.left_margin_dots = static_cast<std::uint16_t>(left);
  g.print_width_dots = static_cast<std::uint16_t>(width);
  g.top_margin_lines = mm_to_lines(margin_top_mm);
  g.bottom_margin_lines = mm_to_lines(margin_bottom_mm);
  g.font_class = scale_percent < 88 ? FontClass::Small : scale_percent < 125 ? FontClass::Normal : FontClass::Large;
  return g;
}

PrintGeometry plain_geometry(std::int64_t paper_width_mm) {
  PrintGeometry g;
  g.paper_width_mm = paper_width_mm;
  g.print_width_dots = paper_dots(paper_width_mm);
  return g;
}

// Packs greedily, counting code points. `width` must be at least 1, because at 0 the splitting
// loop would remove nothing from a word and never end; the builder's methods raise it before
// calling.
std::vector<std::string> wrap_text_to_width(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::u32string current;
  for (std::string_view piece : text::split_unicode_space(text)) {
    std::u32string word = code_points(piece);
    // An overlong word starts on a fresh line, and its tail stays open for the next words: "ab
    // cdefgh i" at width 4 gives "ab", "cdef", "gh i".
    while (word.size() > width) {
      if (!current.empty()) {
        lines.push_back(utf8_of(current));
        current.clear();
      }
      lines.push_back(utf8_of(std::u32string_view(word).substr(0, width)));
      word.erase(0, width);
    }
    if (current.empty()) {
      current = word;
    } else if (current.size() + 1 + word.size() > width) {
      lines.push_back(utf8_of(current));
      current = word;
    } else {
      current += U' ';
      current += word;
    }
  }
  if (!current.empty()) lines.push_back(utf8_of(current));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

EscposBuilder EscposBuilder::without_prologue(const PrintGeometry& geometry, PrintCharset charset) {
  EscposBuilder b;
  b.m_geometry = geometry;
  b.m_charset = charset;
  const std::size_t cell = geometry.font_class == FontClass::Small ? 9 : 12;
  // 576 dots give 48 characters, or 64 in Small. Large doubles only the height, so it keeps the
  // count of Normal.
  b.m_chars_per_line = std::max<std::size_t>(geometry.print_width_dots / cell, 1);
  b.m_height_mult = geometry.font_class == FontClass::Large ? 2 : 1;
  return b;
}

EscposBuilder EscposBuilder::begin_document(const PrintGeometry& geometry, PrintCharset charset) {
  EscposBuilder b = without_prologue(geometry, charset);
  const bool large = geometry.font_class == FontClass::Large;
  auto& out = b.m_out;
  // ESC @ resets the printer, so it must come before every other setting. The page is chosen from
  // the same charset that text() encodes with.
  out.insert(out.end(), {0x1B, 0x40, 0x1C, 0x2E, 0x1B, 0x74, effective_code_page(charset)});
  if (geometry.font_class == FontClass::Small) out.insert(out.end(), {0x1B, 0x4D, 0x01});
  // Sends the low byte first: 576 (0x0240) goes out as 0x40, 0x02.
  auto put16 = [&out](std::uint8_t a, std::uint8_t c, std::uint16_t v) {
    out.insert(out.end(), {a, c, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  };
  if (geometry.left_margin_dots != 0) put16(0x1D, 0x4C, geometry.left_margin_dots);
  // A left margin alone also triggers this, since it narrows the width: 80 dots on 576 leave 496.
  if (geometry.print_width_dots < paper_dots(geometry.paper_width_mm)) put16(0x1D, 0x57, geometry.print_width_dots);
  // Double height, in step with the m_height_mult of 2 set by without_prologue.
  if (large) out.insert(out.end(), {0x1D, 0x21, 0x01});
  for (int i = 0; i < geometry.top_margin_lines; ++i) b.newline();
  return b;
}

void EscposBuilder::text(std::string_view text) {
  // Whatever the caller did, text never carries a printer command: its control
  // characters print as spaces. Commands go out only through the builder's
  // own operations and raw_bytes.
  const std::string printable = printable_text(text);
  m_current_line += printable;
  const auto bytes = encode_printer_text(printable, m_charset);
  m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

// The preview keeps one style for each line, the one current here, so a change of bold in mid-line
// shows on the whole preview line.
void EscposBuilder::newline() {
  const bool blank = text::trim_unicode_space(m_current_line).empty();
  m_lines.push_back({std::move(m_current_line), m_align, m_bold, m_width_mult, m_height_mult, blank ? "blank" : "text"});
  m_current_line.clear();
  m_out.push_back(0x0A);
}

// The right part is never cut; the left one is shortened to leave at least one space. With 48
// columns and a right part of 6, the left keeps up to 41 characters; a left of 10 gets a gap of
// 32. A right part of 47 or more leaves no room for the left.
void EscposBuilder::line_left_right(std::string_view left, std::string_view right) {
  const std::size_t r = char_count(right);
  const std::size_t keep = m_chars_per_line > r + 1 ? m_chars_per_line - r - 1 : 0;
  std::string kept = first_n_chars(left, keep);
  const std::size_t l = char_count(kept);
  const std::size_t gap = m_chars_per_line > r + l ? m_chars_per_line - r - l : 0;
  kept.append(gap, ' ');
  kept += right;
  text(kept);
  newline();
}

void EscposBuilder::separator() {
  text(std::string(m_chars_per_line, '-'));
  newline();
}

void EscposBuilder::set_bold(std::uint8_t on) {
  m_bold = on != 0;
  m_out.insert(m_out.end(), {0x1B, 0x45, on});
}

void EscposBuilder::set_align(std::uint8_t align) {
  m_align = align;
  m_out.insert(m_out.end(), {0x1B, 0x61, align});
}

// The size byte holds width minus 1 in the high half and height minus 1 in the low half: (2, 2)
// gives 0x11, and 0x13 in Large, where the height becomes 4. The characters per line do not change
// with the width.
void EscposBuilder::set_size(std::uint8_t width, std::uint8_t height) {
  const bool large = m_geometry.font_class == FontClass::Large;
  m_width_mult = width;
  m_height_mult = static_cast<std::uint8_t>(large ? height * 2 : height);
  const int n = ((width - 1) * 16) + (m_height_mult - 1);
  m_out.insert(m_out.end(), {0x1D, 0x21, static_cast<std::uint8_t>(n)});
}

// Goes to single height in Large too, whereas set_size(1, 1) gives double height there.
void EscposBuilder::reset_size() {
  m_width_mult = 1;
  m_height_mult = 1;
  m_out.insert(m_out.end(), {0x1D, 0x21, 0x00});
}

void EscposBuilder::wrapped_text(std::string_view text, std::size_t width) {
  for (const auto& piece : wrap_text_to_width(text, std::max<std::size_t>(width, 1))) line(piece);
}

// Both prefixes reserve the room of the longer one, so the text wraps evenly. The text gets at
// least 8 columns even when that exceeds `width`: width 10 with a prefix of 4 can give lines of
// 12.
void EscposBuilder::prefixed_wrapped_text(std::string_view first_prefix, std::string_view later_prefix,
                                          std::string_view text, std::size_t width) {
  const std::size_t l = std::max(char_count(first_prefix), char_count(later_prefix));
  const std::size_t room = width > l ? width - l : 0;
  bool first = true;
  for (const auto& piece : wrap_text_to_width(text, std::max<std::size_t>(room, 8))) {
    std::string s(first ? first_prefix : later_prefix);
    s += piece;
    line(s);
    first = false;
  }
}

void EscposBuilder::push_marker(std::string_view kind) {
  m_lines.push_back({std::string(), m_align, m_bold, m_width_mult, m_height_mult, std::string(kind)});
}

void EscposBuilder::logo(std::span<const std::uint8_t> image) {
  auto raster = escpos_logo_raster(image, m_geometry.print_width_dots);
  // An image without a raster leaves both outputs untouched, so the preview shows no logo that was
  // not sent.
  if (!raster) return;
  m_out.insert(m_out.end(), raster->begin(), raster->end());
  push_marker("logo");
}

void EscposBuilder::cut() {
  // The first of these newlines also closes a line still open, so its text reaches the preview
  // ahead of the cut marker.
  for (int i = 0; i < m_geometry.bottom_margin_lines + 3; ++i) newline();
  push_marker("cut");
  m_out.insert(m_out.end(), {0x1D, 0x56, 0x42, 0x00});
}

// Byte by byte: GCC 12 misreads a range insert into a buffer it sees empty
// as an overflow once this is inlined into a fresh builder's caller.
void EscposBuilder::raw_bytes(std::span<const std::uint8_t> bytes) {
  m_out.reserve(m_out.size() + bytes.size());
  for (const std::uint8_t byte : bytes) m_out.push_back(byte);
}

// The two arguments are not compared; the caller keeps them in agreement and still has to call
// newline().
void EscposBuilder::text_bytes(std::string_view text, std::span<const std::uint8_t> bytes) {
  m_current_line += printable_text(text);
  raw_bytes(bytes);
}

std::vector<std::uint8_t> drawer_kick_bytes(std::int64_t pin) {
  return {0x1B, 0x70, static_cast<std::uint8_t>(pin == 5 ? 1 : 0), 0x32, 0x32};
}

}  // namespace mq::escpos
