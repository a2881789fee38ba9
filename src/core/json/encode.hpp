// Encoding typed values and records into JSON values. Records become objects
// with their keys in declaration order; write_text of the result is the record
// form and write_value the value form. Encoding cannot fail: a double that is
// not finite is kept as is and written as null.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "core/json/json.hpp"
#include "core/json/kind_traits.hpp"
#include "core/json/record.hpp"

namespace mq::json {

// Supports the kinds decode supports: an absent optional becomes null, a pair
// a two-element array, a list an array (empty: []).
template <class T>
Json encode(const T& value);

namespace detail {

template <class Tuple, class F, std::size_t... I>
void for_each_encoded_field(const Tuple& fields, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(fields)), ...);
}

template <class R, class Table>
Json encode_record(const R& record, const Table& table) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  for_each_encoded_field(
      table.fields,
      [&](const auto& f) {
        const auto& member = f.access(record);
        using M = std::decay_t<decltype(member)>;
        if constexpr (kIsOptional<M>) {
          if (f.encode_rule == EncodeRule::LeftOutWhenAbsent && !member.has_value()) return;
        }
        if constexpr (kIsVector<M>) {
          if (f.encode_rule == EncodeRule::LeftOutWhenEmpty && member.empty()) return;
        }
        members.emplace(std::string(f.key), encode(member));
      },
      std::make_index_sequence<Table::kSize>{});
  return out;
}

}  // namespace detail

template <class T>
Json encode(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                std::is_same_v<T, Json>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    return Json(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t>) {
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
