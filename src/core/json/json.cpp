#include "core/json/json.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/number_text.hpp"
#include "core/json/parse_error.hpp"

namespace mq::json {

std::optional<std::int64_t> exact_int64(const Json& value) {
  if (value.type() == Json::value_t::number_integer) return value.get<std::int64_t>();
  if (value.type() == Json::value_t::number_unsigned) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

namespace {

// No JSON text holds a binary value, so a binary of this subtype can only be
// a wide integer; its bytes are the literal.
constexpr std::uint64_t kWideIntegerSubtype = 0x57;

bool is_integer_literal(std::string_view literal) {
  if (literal.starts_with('-')) literal.remove_prefix(1);
  return !literal.empty() &&
         std::all_of(literal.begin(), literal.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// How a tree builder reads what the library reads one way.
enum class Reading {
  // As the library's own builder: a key given twice keeps its first place
  // and its last value.
  AsLibrary,
  // A request: an integer literal that the library could only read as
  // floating point (beyond both 64-bit ranges) becomes a wide integer, and
  // every member is appended as read, so a key given twice stays twice for
  // the decoders to refuse.
  Request,
};

// Appends a member holding null and answers its value. A full member list
// grows by moving its values: grown by itself it would copy each one, a
// whole nested tree at a time, since its pairs have const keys and so
// cannot move.
Json& append_member(Json::object_t& members, Json::string_t&& key) {
  if (members.size() == members.capacity()) {
    Json::object_t grown;
    grown.reserve(std::max<std::size_t>(4, 2 * members.size()));
    for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
    members.swap(grown);
  }
  members.emplace_back(std::move(key), nullptr);
  return members.back().second;
}

// The tree of a text, built as the library builds it but for its Reading.
class TreeBuilder {
 public:
  TreeBuilder(Json& root, Reading reading) : m_root(root), m_reading(reading) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& literal) {
    if (m_reading != Reading::Request || !is_integer_literal(literal)) return place(value);
    return place(wide_integer(literal));
  }
  bool string(Json::string_t& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(std::move(value)); }

  bool start_object(std::size_t) {
    m_open.push_back(slot_for(Json::value_t::object));
    return true;
  }
  bool key(Json::string_t& key) {
    auto& members = *m_open.back()->get_ptr<Json::object_t*>();
    if (m_reading == Reading::AsLibrary) {
      const auto found = std::find_if(members.begin(), members.end(),
                                      [&key](const auto& member) { return member.first == key; });
      if (found != members.end()) {
        m_member = &found->second;
        return true;
      }
    }
    m_member = &append_member(members, std::move(key));
    return true;
  }
  bool end_object() {
    m_open.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    m_open.push_back(slot_for(Json::value_t::array));
    return true;
  }
  bool end_array() {
    m_open.pop_back();
    return true;
  }

  // A syntax error throws, as in the library's parse, with the same message.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  template <class V>
  bool place(V&& value) {
    slot_for(std::forward<V>(value));
    return true;
  }

  // Puts the value where the text has it and answers where it now lives: the
  // pointers of the open containers stay valid, since only the innermost one
  // grows.
  template <class V>
  Json* slot_for(V&& value) {
    if (m_open.empty()) {
      m_root = Json(std::forward<V>(value));
      return &m_root;
    }
    if (auto* elements = m_open.back()->get_ptr<Json::array_t*>()) {
      elements->emplace_back(std::forward<V>(value));
      return &elements->back();
    }
    *m_member = Json(std::forward<V>(value));
    return m_member;
  }

  Json& m_root;
  Reading m_reading;
  std::vector<Json*> m_open;
  Json* m_member = nullptr;
};

// The tree of a text by the builder; a false answer without an exception is
// not expected.
Result<Json> build_tree(std::string_view text, Reading reading) {
  Json root;
  TreeBuilder builder(root, reading);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Error{"parse error"};
  return root;
}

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

// A text that does not read, said with the line and column of the byte at
// `at` (0-based); the reader's English goes with it for the log.
Error unread_text(std::string_view text, std::size_t at, std::string english) {
  const std::string_view before = text.substr(0, std::min(at, text.size()));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  Error error{"el texto recibido no es JSON válido (línea " + std::to_string(line) + ", columna " +
              std::to_string(before.size() - line_start + 1) + ")."};
  // The bytes the reader read last may be a password's: never kept.
  error.detail = std::string(without_read_bytes(english));
  return error;
}

template <class Read>
Result<Json> parse_checked(std::string_view text, Read read) {
  // The library takes a NUL byte for the end of the text and would drop
  // what follows it unread; no JSON text holds one outside a string either.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return unread_text(text, nul, "syntax error - unexpected NUL byte");
  }
  if (nested_too_deep(text)) {
    Error error{"el JSON recibido tiene demasiados niveles anidados."};
    error.detail = "recursion limit exceeded";
    return error;
  }
  try {
    return read();
  } catch (const Json::parse_error& e) {
    return unread_text(text, e.byte > 0 ? e.byte - 1 : 0, without_exception_id(e.what()));
  } catch (const Json::exception& e) {
    Error error{"el texto recibido no es JSON válido."};
    error.detail = without_exception_id(e.what());
    return error;
  }
}

bool has_repeated_key(const Json::object_t& members) {
  // Request objects are small: pairwise below a few keys, sorted above.
  constexpr std::size_t kPairwiseLimit = 16;
  if (members.size() <= kPairwiseLimit) {
    for (auto a = members.begin(); a != members.end(); ++a) {
      for (auto b = std::next(a); b != members.end(); ++b) {
        if (a->first == b->first) return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> keys;
  keys.reserve(members.size());
  for (const auto& member : members) keys.push_back(member.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

void make_as_parsed(Json& value) {
  if (wide_integer_text(value)) {
    value = wide_integer_value(value);
    return;
  }
  if (value.is_array()) {
    for (auto& element : value.get_ref<Json::array_t&>()) make_as_parsed(element);
    return;
  }
  if (!value.is_object()) return;
  auto& members = value.get_ref<Json::object_t&>();
  for (auto& member : members) make_as_parsed(member.second);
  if (!has_repeated_key(members)) return;
  // The library's own map keeps a key's first place and takes its last value.
  Json::object_t kept;
  for (auto& member : members) kept[member.first] = std::move(member.second);
  members = std::move(kept);
}

}  // namespace

Result<Json> parse(std::string_view text) {
  return parse_checked(text, [text] { return build_tree(text, Reading::AsLibrary); });
}

Result<Json> parse_request(std::string_view text) {
  return parse_checked(text, [text] { return build_tree(text, Reading::Request); });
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

Member find_member(const Json& object, std::string_view key) {
  Member found;
  if (!object.is_object()) return found;
  for (const auto& member : object.get_ref<const Json::object_t&>()) {
    if (member.first != key) continue;
    if (found.value != nullptr) {
      found.repeated = true;
      break;
    }
    found.value = &member.second;
  }
  return found;
}

Json as_parsed(Json value) {
  make_as_parsed(value);
  return value;
}

}  // namespace mq::json
