// Text placed into HTML built from data: the five characters that could open
// markup or end an attribute become entities; everything else is kept.
#pragma once

#include <string>
#include <string_view>

namespace mq::text {

inline std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace mq::text
