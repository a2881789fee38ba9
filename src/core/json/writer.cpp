/*
 * Turns a Json tree into text in one recursive walk, append_json, which switches on the type of
 * each value and appends to the caller's string. Two settings shape the walk, key order and
 * indent, and they are passed down unchanged to nested values. The public functions that take a
 * Json only choose these settings; the write_ ones start from an empty string, the append_ ones
 * add to what the buffer already holds. Object keys and string values share append_string, so both
 * are escaped alike.
 */
#include "core/json/writer.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json/number.hpp"
#include "core/text/utf8.hpp"

namespace mq::json {
namespace {

enum class KeyOrder { Stored, Sorted };

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Each pass of the outer loop takes a run of plain ASCII, one ASCII byte to escape, or one
// non-ASCII stretch. The three bytes a"b take three passes: a, then \" and then b.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of printable ASCII that needs no escape goes in at once.
    std::size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    // The run may have reached the end of the text, so `continue` returns to the bounds check
    // before text[i] is read again.
    if (plain > i) {
      out.append(text, i, plain - i);
      i = plain;
      continue;
    }
    // Where char is signed, 0xC3 would be -61 without the cast and would be taken for a control
    // character, not for the start of a UTF-8 sequence.
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch < 0x80) {
      switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (ch < 0x20) {
            out += "\\u00";
            out += kHex[ch >> 4];
            out += kHex[ch & 0xF];
          } else {
            out += static_cast<char>(ch);
          }
      }
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = mq::text::utf8_sequence(text, i, consumed);
    if (length != 0) {
      out.append(text, i, length);
    } else {
      out += kReplacement;
    }
    // Bytes replaced by U+FFFD are skipped here too; the loop ends only because `consumed` moves
    // `i` forward.
    i += consumed;
  }
  out += '"';
}

namespace {

// `indent` 0 writes the compact form; otherwise every member and element
// goes on its own line, `indent` spaces deeper per level, with ": " after a
// key, as Python's json.dumps(..., indent=n) lays a value out.
void append_json(std::string& out, const Json& v, KeyOrder order, int indent, int depth) {
  const auto new_line = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
  };
  switch (v.type()) {
    case Json::value_t::binary:
      // Only a wide integer of parse_request; written as parse reads it.
      if (wide_integer_text(v)) {
        append_number(out, wide_integer_value(v));
      } else {
        out += "null";
      }
      return;
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    // Kept apart from the signed case: values above 2^63 - 1 do not fit std::int64_t.
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      append_number(out, v.get<double>());
      return;
    case Json::value_t::string:
      append_string(out, v.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::array: {
      const auto& elements = v.get_ref<const Json::array_t&>();
      out += '[';
      bool first = true;
      for (const auto& element : elements) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) new_line(depth + 1);
        append_json(out, element, order, indent, depth + 1);
      }
      // The closing bracket lines up with the line that opened the array, one level above its
      // elements; an empty array stays "[]".
      if (indent > 0 && !elements.empty()) new_line(depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      const auto& members = v.get_ref<const Json::object_t&>();
      // Pointers are sorted, so the const object keeps its own order and no key or value is
      // copied.
      std::vector<const Json::object_t::value_type*> entries;
      entries.reserve(members.size());
      for (const auto& member : members) entries.push_back(&member);
      if (order == KeyOrder::Sorted) {
        // std::string compares as unsigned bytes.
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
      }
      out += '{';
      bool first = true;
      for (const auto* entry : entries) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) new_line(depth + 1);
        append_string(out, entry->first);
        out += indent > 0 ? ": " : ":";
        append_json(out, entry->second, order, indent, depth + 1);
      }
      if (indent > 0 && !entries.empty()) new_line(depth);
      out += '}';
      return;
    }
  }
  out += "null";
}

}  // namespace

void append_text(std::string& out, const Json& value) { append_json(out, value, KeyOrder::Stored, 0, 0); }

// {"b":1,"a":[2,1]} becomes {"a":[2,1],"b":1}: keys move, array elements do not.
void append_value(std::string& out, const Json& value) { append_json(out, value, KeyOrder::Sorted, 0, 0); }

std::string write_text_indented(const Json& value, int indent) {
  std::string out;
  append_json(out, value, KeyOrder::Stored, indent > 0 ? indent : 0, 0);
  return out;
}

std::string write_text(const Json& value) {
  std::string out;
  append_text(out, value);
  return out;
}

std::string write_value(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace mq::json
