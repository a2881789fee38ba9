// Decoding already parsed JSON values into typed values and records (the
// road of command arguments, LAN arguments and their request records; for
// reading straight from text see decode_text.hpp). Every failure is one
// English sentence, with no position, and the key path of the failing value
// in Error::field ("lines[2].price"; empty for the value itself). The roads
// answer in Spanish (refusal_problem below):
//   "invalid type: {found}, expected {kind}"    wrong JSON kind
//   "invalid value: integer `{n}`, expected {kind}"  integer out of range
//       (a wide integer of parse_request is out of every integer kind's
//       range and is named as written)
//   "invalid value: floating point `null`, expected an amount of money"
//       an amount that is not finite (a value built in code; JSON text has
//       no such numbers)
//   "el importe 1e300 supera el máximo de 999999999.99"  an amount beyond
//       the money bound (money::kMaxAmountCents), either way, named as sent
//   "missing field `{key}`"  "duplicate field `{key}`"
//   "unknown field `{key}`, expected one of `a`, `b`"  (tables refusing unknown)
//   "invalid length {n}, expected {what}"       short or long array
// The first failure ends decoding; the error kind is InvalidArgs. A missing,
// duplicate or unknown field's path names that field.
//
// Records: an object's entries are visited in ascending byte order of their
// keys (a repeated key's entries in text order; the first bad value in that
// order is reported), keys that match no field are skipped unexamined, then
// absent required fields are reported in declaration order. A field's key
// given twice (parse_request keeps both) or together with its alias is a
// duplicate. A free value (Json) keeps a repeated key's last value, as parse
// does. An array longer than the record fails with "fewer elements in array".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/kind_traits.hpp"
#include "core/json/lenient.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::json {

// Supported T: std::string ("a string"), std::int32_t ("i32"), std::int64_t
// ("i64"), std::uint8_t ("u8"), std::uint16_t ("u16"), std::uint32_t ("u32"), std::uint64_t ("u64"), double ("f64", integers
// accepted), money::Money (the numbers f64 takes, refused as "f64" by kind;
// rounded once to cents by the money rule, integers exactly, within the money
// bound), bool ("a boolean"), Json (never refused), std::vector<K>
// ("a sequence"), std::pair<K1, K2> ("a tuple of size 2"), std::optional<K>
// (null gives none, otherwise K's rules) and records ("struct " + name: a JSON
// object or array, see record.hpp).
template <class T>
Result<T> decode(const Json& value);

namespace detail {

// How a found value is named in messages: "null", "boolean `true`",
// "integer `-5`", "floating point `5.0`", "string \"a\\\"b\"", "sequence", "map";
// a wide integer (json.hpp) as "integer `{literal}`".
std::string describe(const Json& value);

// What was found without the value itself ("integer", "string", ...), for
// the failures of secret fields.
std::string describe_kind(const Json& value);
// The failure with the found value's description replaced by its kind.
Error without_found_value(Error error, const Json& found);

Error invalid_type(const Json& found, std::string_view expected);
Error invalid_value(const Json& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_field(std::string_view key, std::string_view expected_keys);
std::string struct_with_count(std::string_view name, std::size_t count);

// The failure placed under a record field's key or a list's index.
Error at_field(Error error, std::string_view key);
Error at_index(Error error, std::size_t index);

Result<std::string> decode_string(const Json& value);
Result<bool> decode_bool(const Json& value);
Result<double> decode_f64(const Json& value);
Result<money::Money> decode_money(const Json& value);
Result<std::int64_t> decode_signed(const Json& value, std::int64_t min, std::int64_t max,
                                   std::string_view expected);
Result<std::uint64_t> decode_unsigned(const Json& value, std::uint64_t max, std::string_view expected);

// The entries of an object in ascending byte order of their keys; the entries
// of a repeated key in text order.
std::vector<const Json::object_t::value_type*> sorted_entries(const Json& object);

template <class M>
Result<M> read_lenient(const Json& value) {
  if (wide_integer_text(value)) return read_lenient<M>(Json(wide_integer_value(value)));
  if constexpr (std::is_same_v<M, std::optional<double>>) {
    return lenient_opt_f64(value);
  } else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
    return lenient_opt_i64(value);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return lenient_i32(value);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return lenient_i64(value);
  } else {
    static_assert(std::is_same_v<M, bool>);
    return lenient_bool(value);
  }
}

// The member's value by the field's reader: lenient when declared so,
// otherwise the strict kind of the member type.
template <class F>
Result<typename F::member_type> read_field_value(const F& f, const Json& value) {
  using M = typename F::member_type;
  if constexpr (kHasLenientReader<M>) {
    if (f.lenient) return read_lenient<M>(value);
  }
  return decode<M>(value);
}

template <class R, class F>
std::optional<Error> decode_into(const F& f, const Json& value, R& out) {
  auto decoded = read_field_value(f, value);
  if (!decoded.ok()) {
    if (f.secret) return at_field(without_found_value(std::move(decoded).error(), value), f.key);
    return at_field(std::move(decoded).error(), f.key);
  }
  f.access(out) = std::move(decoded).value();
  return std::nullopt;
}

template <class R, class F>
void fill_default(const F& f, R& out) {
  using M = typename F::member_type;
  if constexpr (F::kHasDefault) {
    f.access(out) = f.default_value;
  } else {
    f.access(out) = M{};
  }
}

template <class R, class Table>
Result<R> decode_object(const Json& value, const Table& table) {
  constexpr std::size_t kCount = Table::kSize;
  R out{};
  std::array<bool, kCount> filled{};
  for (const auto* entry : sorted_entries(value)) {
    const std::string& key = entry->first;
    std::optional<Error> failure;
    bool matched = false;
    for_each_field(table, [&](auto index, const auto& f) {
      if (matched || !f.matches(key)) return;
      matched = true;
      if (filled[index]) {
        failure = at_field(duplicate_field(f.key), f.key);
        return;
      }
      failure = decode_into(f, entry->second, out);
      filled[index] = true;
    });
    if (!matched && table.refuses_unknown) failure = at_field(unknown_field(key, field_key_list(table)), key);
    if (failure) return std::move(*failure);
  }
  std::optional<Error> failure;
  for_each_field(table, [&](auto index, const auto& f) {
    if (failure || filled[index]) return;
    switch (f.presence) {
      case Presence::Required:
        failure = at_field(missing_field(f.key), f.key);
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
  if (failure) return std::move(*failure);
  return out;
}

template <class R, class Table>
Result<R> decode_array(const Json& value, const Table& table) {
  constexpr std::size_t kCount = Table::kSize;
  const auto& elements = value.get_ref<const Json::array_t&>();
  R out{};
  std::optional<Error> failure;
  for_each_field(table, [&](auto index, const auto& f) {
    if (failure) return;
    if (index < elements.size()) {
      failure = decode_into(f, elements[index], out);
    } else if (f.may_be_left_off()) {
      fill_default(f, out);
    } else {
      failure = invalid_length(index, struct_with_count(table.name, kCount));
    }
  });
  if (failure) return std::move(*failure);
  if (elements.size() > kCount) return invalid_length(elements.size(), "fewer elements in array");
  return out;
}

template <class T>
Result<T> decode_int(const Json& value, std::string_view expected) {
  if constexpr (std::is_signed_v<T>) {
    auto v = decode_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expected);
    if (!v.ok()) return std::move(v).error();
    return static_cast<T>(v.value());
  } else {
    auto v = decode_unsigned(value, std::numeric_limits<T>::max(), expected);
    if (!v.ok()) return std::move(v).error();
    return static_cast<T>(v.value());
  }
}

}  // namespace detail

// Decodes a record by an explicit table: an object by the object form, an
// array by the array form, anything else refused with "struct " + name. Used
// for records without json_record, such as an operation's argument tuple.
template <class Table>
Result<typename Table::record_type> decode_record(const Json& value, const Table& table) {
  using R = typename Table::record_type;
  if (value.is_object()) return detail::decode_object<R>(value, table);
  if (value.is_array() && !table.keyed_only) return detail::decode_array<R>(value, table);
  return detail::invalid_type(value, std::string("struct ").append(table.name));
}

// decode<T>, with the caller's prefix before the message of a failure. The
// prefix is the caller's: decoding itself never adds one.
template <class T>
Result<T> decode_prefixed(const Json& value, std::string_view prefix) {
  auto decoded = decode<T>(value);
  if (decoded.ok()) return decoded;
  Error error = std::move(decoded).error();
  error.message.insert(0, prefix);
  return error;
}

// A decoding failure's problem as a Spanish clause for a cashier, without the
// field ("se esperaba un número y llegó un texto"): the value found is named
// by its kind alone, never quoted; `hide_value` also drops the figure of an
// amount beyond its bound.
// Messages outside the English grammar above are already Spanish and kept.
std::string refusal_problem(std::string_view message, bool hide_value);

template <class T>
Result<T> decode(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return detail::decode_string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::decode_bool(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return detail::decode_f64(value);
  } else if constexpr (detail::kIsMoney<T>) {
    return detail::decode_money(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return detail::decode_int<T>(value, "i32");
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return detail::decode_int<T>(value, "i64");
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return detail::decode_int<T>(value, "u8");
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return detail::decode_int<T>(value, "u16");
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return detail::decode_int<T>(value, "u32");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return detail::decode_int<T>(value, "u64");
  } else if constexpr (std::is_same_v<T, Json>) {
    return as_parsed(value);
  } else if constexpr (detail::kIsOptional<T>) {
    if (value.is_null()) return T{};
    auto inner = decode<typename T::value_type>(value);
    if (!inner.ok()) return std::move(inner).error();
    return T{std::move(inner).value()};
  } else if constexpr (detail::kIsVector<T>) {
    if (!value.is_array()) return detail::invalid_type(value, "a sequence");
    const auto& elements = value.get_ref<const Json::array_t&>();
    T out;
    out.reserve(elements.size());
    for (const auto& element : elements) {
      auto decoded = decode<typename T::value_type>(element);
      if (!decoded.ok()) return detail::at_index(std::move(decoded).error(), out.size());
      out.push_back(std::move(decoded).value());
    }
    return out;
  } else if constexpr (detail::kIsPair<T>) {
    constexpr std::string_view kExpected = "a tuple of size 2";
    if (!value.is_array()) return detail::invalid_type(value, kExpected);
    const auto& elements = value.get_ref<const Json::array_t&>();
    if (elements.empty()) return detail::invalid_length(0, kExpected);
    auto first = decode<typename T::first_type>(elements[0]);
    if (!first.ok()) return detail::at_index(std::move(first).error(), 0);
    if (elements.size() < 2) return detail::invalid_length(1, kExpected);
    auto second = decode<typename T::second_type>(elements[1]);
    if (!second.ok()) return detail::at_index(std::move(second).error(), 1);
    if (elements.size() > 2) return detail::invalid_length(elements.size(), "fewer elements in array");
    return T{std::move(first).value(), std::move(second).value()};
  } else if constexpr (Record<T>) {
    const auto& table = json_record(static_cast<const T*>(nullptr));
    return decode_record(value, table);
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no JSON decoding for this type");
  }
}

}  // namespace mq::json
