// Texts shown inside one line (messages, log lines): control characters get a
// visible escape, so a value can never start a new line or a terminal
// sequence. The quoted form also escapes the quote and the backslash.
#pragma once

#include <string>
#include <string_view>

namespace mq::text {

// How a line break (CR, LF) is kept on one line: as its visible escape, or
// as a space where the text is read as prose.
enum class LineBreaks { Escaped, Spaces };

namespace debug_quote_detail {
inline bool is_plain(char ch, bool quoted) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte >= 0x20 && byte != 0x7F && !(quoted && (ch == '"' || ch == '\\'));
}

// Runs of plain characters are copied whole: most texts have no character
// to escape at all.
inline void append_escaped(std::string& out, std::string_view text, bool quoted,
                           LineBreaks breaks = LineBreaks::Escaped) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t plain = i;
    while (plain < text.size() && is_plain(text[plain], quoted)) ++plain;
    out.append(text, i, plain - i);
    if (plain == text.size()) break;
    const char ch = text[plain];
    i = plain + 1;
    const auto byte = static_cast<unsigned char>(ch);
    if ((ch == '\n' || ch == '\r') && breaks == LineBreaks::Spaces) {
      out += ' ';
      continue;
    }
    switch (ch) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      case '"':
      case '\\':
        out += '\\';
        out += ch;
        break;
      default:
        out += "\\u{";
        if (byte >= 0x10) out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        out += '}';
    }
  }
}
}  // namespace debug_quote_detail

// "\"text\"" with the quote, the backslash and control characters escaped
// (\n, \r, \t, \0, other controls as \u{hex}).
inline void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  debug_quote_detail::append_escaped(out, text, true);
  out += '"';
}

// The text with its control characters escaped as above (line breaks as
// `breaks` says); quotes and backslashes are kept.
inline std::string escape_control_chars(std::string_view text, LineBreaks breaks = LineBreaks::Escaped) {
  std::string out;
  out.reserve(text.size());
  debug_quote_detail::append_escaped(out, text, false, breaks);
  return out;
}

}  // namespace mq::text
