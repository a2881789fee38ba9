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
inline void append_escaped(std::string& out, std::string_view text, bool quoted,
                           LineBreaks breaks = LineBreaks::Escaped) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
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
        if (quoted) out += '\\';
        out += ch;
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
          out += '}';
        } else {
          out += ch;
        }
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
