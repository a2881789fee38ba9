// The value form written straight from typed values, without building a JSON
// value first: append_value_encoded(out, v) writes the same bytes as
// append_value(out, encode(v)), keys of every object in ascending byte order.
// Stored payloads are hashed over these bytes, so the two must never differ.
//
// A record may be written with some fields erased by key and members of the
// caller's set (a member whose key is a field's replaces it, others are
// added): the bytes of encoding the record, erasing those keys, setting those
// members on the value, then writing it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json/encode.hpp"

namespace mq::json {

template <class T>
void append_value_encoded(std::string& out, const T& value);

// One member set on a record as it is written.
template <class V>
struct SetMember {
  std::string_view key;
  V value;
};
template <class V>
SetMember<std::decay_t<V>> set_member(std::string_view key, V&& value) {
  return {key, std::forward<V>(value)};
}

namespace detail {

// The record's field indices in ascending key order, found once per record.
template <class Table>
struct SortedFields {
  std::array<std::string_view, Table::kSize> keys{};
  std::array<std::size_t, Table::kSize> order{};
};

template <class Table>
const SortedFields<Table>& sorted_fields(const Table& table) {
  static const SortedFields<Table> sorted = [&] {
    SortedFields<Table> s;
    for_each_field(table, [&](auto index, const auto& f) { s.keys[index] = f.key; });
    std::iota(s.order.begin(), s.order.end(), std::size_t{0});
    // Stable: of two fields under one key the first is the one encoded.
    std::stable_sort(s.order.begin(), s.order.end(),
                     [&](std::size_t a, std::size_t b) { return s.keys[a] < s.keys[b]; });
    return s;
  }();
  return sorted;
}

template <class Tuple, class F, std::size_t... I>
void with_member(const Tuple& members, std::size_t index, F&& f, std::index_sequence<I...>) {
  (void)((index == I ? (f(std::get<I>(members)), true) : false) || ...);
}

template <class R, class Table, class... Vs>
void append_value_record(std::string& out, const R& record, const Table& table,
                         std::initializer_list<std::string_view> erased, const std::tuple<SetMember<Vs>...>& members) {
  constexpr std::size_t kMembers = sizeof...(Vs);
  std::array<std::string_view, kMembers> member_keys{};
  std::array<std::size_t, kMembers> member_order{};
  if constexpr (kMembers > 0) {
    std::apply([&](const auto&... m) { member_keys = {m.key...}; }, members);
    std::iota(member_order.begin(), member_order.end(), std::size_t{0});
    // Of two members under one key the last set is the one written.
    std::stable_sort(member_order.begin(), member_order.end(),
                     [&](std::size_t a, std::size_t b) { return member_keys[a] < member_keys[b]; });
  }
  const auto& fields = sorted_fields(table);
  const auto is_erased = [&](std::string_view key) {
    return std::find(erased.begin(), erased.end(), key) != erased.end();
  };
  out += '{';
  bool first = true;
  const auto write_key = [&](std::string_view key) {
    if (!first) out += ',';
    first = false;
    append_string(out, key);
    out += ':';
  };
  std::size_t fi = 0;
  std::size_t mi = 0;
  std::string_view last_key;
  bool wrote_any = false;
  while (fi < Table::kSize || mi < kMembers) {
    if (mi < kMembers && (fi == Table::kSize || member_keys[member_order[mi]] <= fields.keys[fields.order[fi]])) {
      const std::string_view key = member_keys[member_order[mi]];
      // Only the last member under a key is written; a field under it is replaced.
      while (mi + 1 < kMembers && member_keys[member_order[mi + 1]] == key) ++mi;
      while (fi < Table::kSize && fields.keys[fields.order[fi]] == key) ++fi;
      write_key(key);
      with_member(members, member_order[mi], [&](const auto& m) { append_value_encoded(out, m.value); },
                  std::index_sequence_for<Vs...>{});
      ++mi;
      continue;
    }
    const std::size_t index = fields.order[fi++];
    const std::string_view key = fields.keys[index];
    if ((wrote_any && key == last_key) || is_erased(key)) continue;
    const bool wrote = with_field(table, index, [&](const auto& f) {
      const auto& value = f.access(record);
      if (left_out(f, value)) return false;
      write_key(key);
      append_value_encoded(out, value);
      return true;
    });
    if (wrote) {
      last_key = key;
      wrote_any = true;
    }
  }
  out += '}';
}

}  // namespace detail

// A record with members set and keys erased, as described above.
template <class R, class... Vs>
void append_value_record(std::string& out, const R& record, std::initializer_list<std::string_view> erased,
                         const SetMember<Vs>&... members) {
  detail::append_value_record(out, record, json_record(static_cast<const R*>(nullptr)), erased,
                              std::tuple<SetMember<Vs>...>(members...));
}

template <class T>
void append_value_encoded(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    append_value(out, value);
  } else if constexpr (detail::kIsOptional<T>) {
    if (!value.has_value()) {
      out += "null";
      return;
    }
    append_value_encoded(out, *value);
  } else if constexpr (detail::kIsVector<T> || detail::kIsPair<T>) {
    out += '[';
    if constexpr (detail::kIsPair<T>) {
      append_value_encoded(out, value.first);
      out += ',';
      append_value_encoded(out, value.second);
    } else {
      // A vector<bool> element is a proxy: read it as its value type.
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        append_value_encoded(out, static_cast<const typename T::value_type&>(value[i]));
      }
    }
    out += ']';
  } else if constexpr (Record<T>) {
    detail::append_value_record(out, value, json_record(static_cast<const T*>(nullptr)), {}, std::tuple<>{});
  } else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, std::string>) {
    append_string(out, std::string_view(value));
  } else {
    // Scalars are written alike in both forms.
    append_encoded(out, value);
  }
}

}  // namespace mq::json
