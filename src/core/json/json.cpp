#include "core/json/json.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/number_text.hpp"

namespace mq::json {
namespace {

// No JSON text holds a binary value, so a binary of this subtype can only be
// a wide integer; its bytes are the literal.
constexpr std::uint64_t kWideIntegerSubtype = 0x57;

bool is_integer_literal(std::string_view literal) {
  if (literal.starts_with('-')) literal.remove_prefix(1);
  return !literal.empty() &&
         std::all_of(literal.begin(), literal.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The library's own tree builder, but an integer literal that it could only
// read as floating point (beyond both 64-bit ranges) becomes a wide integer.
class WideIntegerTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit WideIntegerTreeBuilder(Json& root) : json_sax_dom_parser(root) {}

  bool number_float(double value, const std::string& literal) {
    if (!is_integer_literal(literal)) return json_sax_dom_parser::number_float(value, literal);
    Json::binary_t kept(std::vector<std::uint8_t>(literal.begin(), literal.end()), kWideIntegerSubtype);
    return json_sax_dom_parser::binary(kept);
  }
};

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

template <class Read>
Result<Json> parse_checked(std::string_view text, Read read) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) return Error{nul_byte_error(text, nul)};
  if (nested_too_deep(text)) return Error{"recursion limit exceeded"};
  try {
    return read();
  } catch (const Json::exception& e) {
    return Error{without_exception_id(e.what())};
  }
}

void replace_wide_integers(Json& value) {
  if (wide_integer_text(value)) {
    value = wide_integer_value(value);
  } else if (value.is_array() || value.is_object()) {
    for (auto& element : value) replace_wide_integers(element);
  }
}

}  // namespace

Result<Json> parse(std::string_view text) {
  return parse_checked(text, [text]() -> Result<Json> { return Json::parse(text.begin(), text.end()); });
}

Result<Json> parse_request(std::string_view text) {
  return parse_checked(text, [text]() -> Result<Json> {
    Json root;
    WideIntegerTreeBuilder builder(root);
    // A syntax error throws, as in parse, with the same message; a false
    // answer without one is not expected.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Error{"parse error"};
    return root;
  });
}

std::optional<std::string_view> wide_integer_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWideIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json wide_integer(std::string_view literal) {
  return Json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), kWideIntegerSubtype);
}

double wide_integer_value(const Json& value) {
  const auto text = wide_integer_text(value);
  return text ? read_decimal_literal(*text) : 0.0;
}

Json without_wide_integers(Json value) {
  replace_wide_integers(value);
  return value;
}

}  // namespace mq::json
