// Decoding typed values and records straight from JSON text, in one pass and
// without a parsed value in between (the road of cloud answers and of the
// LAN request bodies). The kinds, presences, defaults, aliases, lenient
// readers and messages are those of decode.hpp, with these differences:
//   - an object's members are read in text order, so the first bad member in
//     the text is the one reported;
//   - a field key given twice in one object (even with equal values), or
//     together with its alias, fails with "duplicate field `{key}`";
//   - an array longer than its record or pair, and anything but white space
//     after the top value, fail with "trailing characters";
//   - malformed JSON and nesting beyond kMaxDepth fail with the reader's own
//     messages ("expected value", "recursion limit exceeded", ...);
//   - every message ends with " at line {} column {}" (text_reader.hpp).
// Keys that match no field are skipped, their values checked for syntax only,
// unless the table refuses unknown members.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json/decode.hpp"
#include "core/json/json.hpp"
#include "core/json/kind_traits.hpp"
#include "core/json/record.hpp"
#include "core/json/text_reader.hpp"
#include "core/result.hpp"

namespace mq::json {

// One JSON text as T; the kinds decode<T> supports.
template <class T>
Result<T> decode_text(std::string_view text);

// One JSON text as a record of an explicit table (see decode_record).
template <class Table>
Result<typename Table::record_type> decode_record_text(std::string_view text, const Table& table);

// What decode_member_text found of one key of an object's text: its value
// (then in `out`); that the whole text is an object without the key; or
// anything else (no object, the key given twice, a value or a byte that
// does not read), which the caller reads its other way, with its sentences.
enum class MemberRead { Read, Absent, Other };
template <class T>
MemberRead decode_member_text(std::string_view text, std::string_view key, std::optional<T>& out);

namespace detail {

template <class T>
bool read_value(TextReader& r, T& out);

// Reads the value at the cursor only to name it, then fails with the
// invalid-type message for `expected`.
inline bool fail_invalid_type(TextReader& r, std::string_view expected) {
  Json found;
  if (!r.read_scalar(found)) return false;
  return r.fail_here(invalid_type(found, expected).message);
}

template <class T>
bool read_scalar_kind(TextReader& r, T& out) {
  Json found;
  if (!r.read_scalar(found)) return false;
  auto decoded = decode<T>(found);
  if (!decoded.ok()) return r.fail_here(decoded.error().message);
  out = std::move(decoded).value();
  return true;
}

template <class R, class F>
bool read_field(TextReader& r, const F& f, R& out) {
  using M = typename F::member_type;
  if (f.secret) {
    Json value;
    if (!r.read_json(value)) return false;
    auto decoded = read_field_value(f, value);
    if (!decoded.ok()) return r.fail_here(without_found_value(std::move(decoded).error(), value).message);
    f.access(out) = std::move(decoded).value();
    return true;
  }
  if constexpr (kHasLenientReader<M>) {
    if (f.lenient) {
      Json value;
      if (!r.read_json(value)) return false;
      auto decoded = read_lenient<M>(value);
      if (!decoded.ok()) return r.fail_here(decoded.error().message);
      f.access(out) = std::move(decoded).value();
      return true;
    }
  }
  return read_value(r, f.access(out));
}

template <class R, class Table>
bool read_object_form(TextReader& r, const Table& table, R& out) {
  std::array<bool, Table::kSize> filled{};
  if (!r.enter_object()) return false;
  bool first = true;
  bool more = false;
  std::string_view key;
  for (;;) {
    if (!r.next_key(first, more, key)) return false;
    if (!more) break;
    const auto index = match_key(table, key);
    if (!index) {
      if (table.refuses_unknown) return r.fail_here(unknown_field(key, field_key_list(table)).message);
      if (!r.skip_value()) return false;
      continue;
    }
    if (filled[*index]) {
      return with_field(table, *index, [&](const auto& f) { return r.fail_here(duplicate_field(f.key).message); });
    }
    filled[*index] = true;
    if (!with_field(table, *index, [&](const auto& f) { return read_field(r, f, out); })) return false;
  }
  bool ok = true;
  for_each_field(table, [&](auto index, const auto& f) {
    if (!ok || filled[index]) return;
    switch (f.presence) {
      case Presence::Required:
        ok = r.fail_here(missing_field(f.key).message);
        return;
      case Presence::Optional:
        f.access(out) = typename std::decay_t<decltype(f)>::member_type{};
        return;
      case Presence::Defaulted:
      case Presence::OptionalDefaulted:
        fill_default(f, out);
        return;
    }
  });
  return ok;
}

template <class R, class Table>
bool read_array_form(TextReader& r, const Table& table, R& out) {
  if (!r.enter_array()) return false;
  bool first = true;
  bool more = true;
  bool ok = true;
  for_each_field(table, [&](auto index, const auto& f) {
    if (!ok) return;
    if (more && !r.next_element(first, more)) {
      ok = false;
      return;
    }
    if (more) {
      ok = read_field(r, f, out);
    } else if (f.may_be_left_off()) {
      fill_default(f, out);
    } else {
      ok = r.fail_here(invalid_length(index, struct_with_count(table.name, Table::kSize)).message);
    }
  });
  if (!ok) return false;
  if (!more) return true;
  if (!r.next_element(first, more)) return false;
  if (more) return r.fail_next("trailing characters");
  return true;
}

template <class R, class Table>
bool read_record(TextReader& r, const Table& table, R& out) {
  const char next = r.peek();
  if (next == '{') return read_object_form(r, table, out);
  if (next == '[' && !table.keyed_only) return read_array_form(r, table, out);
  return fail_invalid_type(r, std::string("struct ").append(table.name));
}

template <class T>
bool read_value(TextReader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (r.peek() != '"') return fail_invalid_type(r, "a string");
    return r.read_string(out);
  } else if constexpr (std::is_same_v<T, Json>) {
    return r.read_json(out);
  } else if constexpr (kIsOptional<T>) {
    if (r.peek() == 'n') {
      Json null;
      if (!r.read_scalar(null)) return false;
      out.reset();
      return true;
    }
    if (!out.has_value()) out.emplace();
    return read_value(r, *out);
  } else if constexpr (kIsVector<T>) {
    if (r.peek() != '[') return fail_invalid_type(r, "a sequence");
    if (!r.enter_array()) return false;
    out.clear();
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.next_element(first, more)) return false;
      if (!more) return true;
      typename T::value_type element{};
      if (!read_value(r, element)) return false;
      out.push_back(std::move(element));
    }
  } else if constexpr (kIsPair<T>) {
    constexpr std::string_view kExpected = "a tuple of size 2";
    if (r.peek() != '[') return fail_invalid_type(r, kExpected);
    if (!r.enter_array()) return false;
    bool first = true;
    bool more = false;
    if (!r.next_element(first, more)) return false;
    if (!more) return r.fail_here(invalid_length(0, kExpected).message);
    if (!read_value(r, out.first)) return false;
    if (!r.next_element(first, more)) return false;
    if (!more) return r.fail_here(invalid_length(1, kExpected).message);
    if (!read_value(r, out.second)) return false;
    if (!r.next_element(first, more)) return false;
    if (more) return r.fail_next("trailing characters");
    return true;
  } else if constexpr (Record<T>) {
    return read_record(r, json_record(static_cast<const T*>(nullptr)), out);
  } else {
    return read_scalar_kind(r, out);
  }
}

}  // namespace detail

template <class T>
Result<T> decode_text(std::string_view text) {
  TextReader reader(text);
  T out{};
  if (!detail::read_value(reader, out) || !reader.finish()) return reader.error();
  return out;
}

template <class T>
MemberRead decode_member_text(std::string_view text, std::string_view key, std::optional<T>& out) {
  TextReader reader(text);
  if (reader.peek() != '{' || !reader.enter_object()) return MemberRead::Other;
  std::optional<T> found;
  bool first = true;
  bool more = false;
  std::string_view member;
  for (;;) {
    if (!reader.next_key(first, more, member)) return MemberRead::Other;
    if (!more) break;
    if (member != key) {
      if (!reader.skip_value()) return MemberRead::Other;
      continue;
    }
    if (found) return MemberRead::Other;
    T value{};
    if (!detail::read_value(reader, value)) return MemberRead::Other;
    found.emplace(std::move(value));
  }
  if (!reader.finish()) return MemberRead::Other;
  if (!found) return MemberRead::Absent;
  out = std::move(found);
  return MemberRead::Read;
}

template <class Table>
Result<typename Table::record_type> decode_record_text(std::string_view text, const Table& table) {
  TextReader reader(text);
  typename Table::record_type out{};
  if (!detail::read_record(reader, table, out) || !reader.finish()) return reader.error();
  return out;
}

}  // namespace mq::json
