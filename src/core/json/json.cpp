#include "core/json/json.hpp"

#include <algorithm>
#include <string>

namespace mq::json {
namespace {

bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char ch : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        in_string = false;
      }
      continue;
    }
    if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return false;
}

// nlohmann prefixes its messages with an internal id ("[json.exception.parse_error.101] ").
std::string without_exception_id(const char* what) {
  std::string_view text(what);
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// The library takes a NUL byte for the end of the text and would drop what
// follows it unread; no JSON text holds one outside a string either.
std::string nul_byte_error(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1) +
         ": syntax error - unexpected NUL byte";
}

}  // namespace

Result<Json> parse(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) return Error{nul_byte_error(text, nul)};
  if (nested_too_deep(text)) return Error{"recursion limit exceeded"};
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Error{without_exception_id(e.what())};
  }
}

}  // namespace mq::json
