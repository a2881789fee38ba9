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

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// A record's keys as match_key finds them, for the text road, which meets
// every member's key: the field after the one matched last is tried first
// (a record's own writer and the page write the keys in declaration order),
// then every key and alias in byte order. A table that gives one key to two
// fields is left to match_key, which answers the first of them.
template <class Table>
class KeyIndex {
 public:
  explicit KeyIndex(const Table& table) {
    for_each_field(table, [&](auto index, const auto& f) {
      m_keys[index] = f.key;
      m_sorted.emplace_back(f.key, index);
      for (std::size_t i = 0; i < f.alias_count; ++i) m_sorted.emplace_back(f.aliases[i], index);
    });
    std::sort(m_sorted.begin(), m_sorted.end());
    m_distinct = std::adjacent_find(m_sorted.begin(), m_sorted.end(), [](const auto& a, const auto& b) {
                   return a.first == b.first;
                 }) == m_sorted.end();
  }

  // The field of `key` (its key or an alias), looked for first at `next`.
  std::optional<std::size_t> find(const Table& table, std::string_view key, std::size_t next) const {
    if (!m_distinct) return match_key(table, key);
    if (next < Table::kSize && m_keys[next] == key) return next;
    const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), key,
                                     [](const auto& entry, std::string_view k) { return entry.first < k; });
    if (it == m_sorted.end() || it->first != key) return std::nullopt;
    return it->second;
  }

 private:
  std::array<std::string_view, Table::kSize> m_keys{};
  std::vector<std::pair<std::string_view, std::size_t>> m_sorted;
  bool m_distinct = true;
};

// The table of record R and its key index, made once: the tables are
// constant, and building one field by field is a cost the text road would
// pay for every record it reads.
template <class R>
struct RecordTable {
  using Table = std::remove_cvref_t<decltype(json_record(static_cast<const R*>(nullptr)))>;
  Table table = json_record(static_cast<const R*>(nullptr));
  KeyIndex<Table> keys{table};
};

template <class R>
const RecordTable<R>& record_table() {
  static const RecordTable<R> kTable;
  return kTable;
}

// `keys` is the table's index, or null to match each key by scanning.
template <class R, class Table>
bool read_object_form(TextReader& r, const Table& table, R& out, const KeyIndex<Table>* keys) {
  std::array<bool, Table::kSize> filled{};
  if (!r.enter_object()) return false;
  bool first = true;
  bool more = false;
  std::string_view key;
  std::size_t next = 0;
  for (;;) {
    if (!r.next_key(first, more, key)) return false;
    if (!more) break;
    const auto index = keys != nullptr ? keys->find(table, key, next) : match_key(table, key);
    if (index) next = *index + 1;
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
bool read_record(TextReader& r, const Table& table, R& out, const KeyIndex<Table>* keys = nullptr) {
  const char next = r.peek();
  if (next == '{') return read_object_form(r, table, out, keys);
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
    const RecordTable<T>& record = record_table<T>();
    return read_record(r, record.table, out, &record.keys);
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
