// Encoding typed values and records. Both output forms write exactly the
// declared keys (an absent optional as null unless the field is left out when
// absent or empty) and differ only in key order:
//   record form (the page's answers): encode_text(v), the same text as
//     write_text(encode(v)), keys in declaration order;
//   value form (LAN answers, stored payloads): encode(v) as a JSON value,
//     written with write_value, keys in ascending byte order.
// Encoding cannot fail: a double that is not finite is written as null. An
// amount of money (money::Money) is written as the number from_cents(cents),
// the same text as the double of those cents.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "core/json/json.hpp"
#include "core/json/kind_traits.hpp"
#include "core/json/number.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"

namespace mq::json {

// Supports the kinds decode supports: an absent optional becomes null, a pair
// a two-element array, a list an array (empty: []).
template <class T>
Json encode(const T& value);

// The record form as text, written straight from the value without building
// a JSON value first.
template <class T>
std::string encode_text(const T& value);
template <class T>
void append_encoded(std::string& out, const T& value);

namespace detail {

template <class F, class M>
bool left_out(const F& f, const M& member) {
  if constexpr (kIsOptional<M>) {
    if (f.encode_rule == EncodeRule::LeftOutWhenAbsent && !member.has_value()) return true;
  }
  if constexpr (kIsVector<M>) {
    if (f.encode_rule == EncodeRule::LeftOutWhenEmpty && member.empty()) return true;
  }
  return false;
}

template <class I>
void append_integer(std::string& out, I value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

template <class Tuple, class F, std::size_t... I>
void for_each_encoded_field(const Tuple& fields, F&& f, std::index_sequence<I...>) {
  (f(field_at<I>(fields)), ...);
}

template <class R, class Table>
Json encode_record(const R& record, const Table& table) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  for_each_encoded_field(
      table.fields,
      [&](const auto& f) {
        const auto& member = f.access(record);
        if (left_out(f, member)) return;
        members.emplace(std::string(f.key), encode(member));
      },
      std::make_index_sequence<Table::kSize>{});
  return out;
}

template <class R, class Table>
void append_record(std::string& out, const R& record, const Table& table) {
  out += '{';
  bool first = true;
  for_each_encoded_field(
      table.fields,
      [&](const auto& f) {
        const auto& member = f.access(record);
        if (left_out(f, member)) return;
        if (!first) out += ',';
        first = false;
        append_string(out, f.key);
        out += ':';
        append_encoded(out, member);
      },
      std::make_index_sequence<Table::kSize>{});
  out += '}';
}

}  // namespace detail

template <class T>
void append_encoded(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    append_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    append_number(out, value);
  } else if constexpr (detail::kIsMoney<T>) {
    append_number(out, value.amount());
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    detail::append_integer(out, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    detail::append_integer(out, static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, Json>) {
    append_text(out, value);
  } else if constexpr (detail::kIsOptional<T>) {
    if (value.has_value()) {
      append_encoded(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (detail::kIsVector<T>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      append_encoded(out, static_cast<const typename T::value_type&>(element));
    }
    out += ']';
  } else if constexpr (detail::kIsPair<T>) {
    out += '[';
    append_encoded(out, value.first);
    out += ',';
    append_encoded(out, value.second);
    out += ']';
  } else if constexpr (Record<T>) {
    detail::append_record(out, value, json_record(static_cast<const T*>(nullptr)));
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no JSON encoding for this type");
  }
}

template <class T>
std::string encode_text(const T& value) {
  std::string out;
  append_encoded(out, value);
  return out;
}

template <class T>
Json encode(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                std::is_same_v<T, Json>) {
    return Json(value);
  } else if constexpr (detail::kIsMoney<T>) {
    return Json(value.amount());
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    return Json(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    return Json(static_cast<std::uint64_t>(value));
  } else if constexpr (detail::kIsOptional<T>) {
    if (!value.has_value()) return Json(nullptr);
    return encode(*value);
  } else if constexpr (detail::kIsVector<T>) {
    Json out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    elements.reserve(value.size());
    for (const auto& element : value) {
      elements.push_back(encode(static_cast<const typename T::value_type&>(element)));
    }
    return out;
  } else if constexpr (detail::kIsPair<T>) {
    Json out = Json::array();
    out.push_back(encode(value.first));
    out.push_back(encode(value.second));
    return out;
  } else if constexpr (Record<T>) {
    const auto& table = json_record(static_cast<const T*>(nullptr));
    return detail::encode_record(value, table);
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no JSON encoding for this type");
  }
}

}  // namespace mq::json
