// Record declarations: one field table per record drives decoding (object and
// array forms) and encoding (both output forms).
//
// A record is a plain struct plus one function, found by argument-dependent
// lookup from the struct's own namespace, that answers its table:
//
//   struct CashMove {
//     std::int64_t id = 0;
//     std::string kind;
//     double amount = 0;
//     std::optional<std::string> note;
//   };
//   constexpr auto json_record(const CashMove*) {
//     using json::field;
//     return json::record_fields<CashMove>("CashMove",
//         field("id", &CashMove::id), field("kind", &CashMove::kind),
//         field("amount", &CashMove::amount).or_default(1.0),
//         field("note", &CashMove::note, json::Presence::Optional));
//   }
//
// A table written this way states each key beside its member; most tables
// take the keys from the members' own names instead and state only what
// differs (json::record_of, json::record_extending: record_reflect.hpp).
//
// The pointer argument is never dereferenced; it only selects the overload.
// The field order is the array-form order, the record-form key order and the
// order in which missing keys are reported. The kind of each field follows its
// member type: std::string, std::int32_t, std::int64_t, std::uint8_t,
// std::uint32_t, double, money::Money (an amount of money, decoded to cents
// once by the money rule), bool, Json, std::vector<K>, std::pair<K1, K2>,
// std::optional<K> and other records. Unit prices, costs, quantities and
// rates stay double and keep their decimals.
//
// An operation's argument list is a record too: a std::tuple whose fields are
// element<I, Tuple>(key), decoded with decode_record(value, table).
//
// Two decoding roads share the declaration (decode.hpp and decode_text.hpp):
// from an already parsed value, and straight from JSON text.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json/json.hpp"
#include "core/json/kind_traits.hpp"

namespace mq::json {

// What an absent key, a null and a short array mean for a field:
//   Required:          absent -> "missing field"; null refused unless the kind
//                      takes null (Json, std::optional); the array element must be there.
//   Optional:          absent or null -> none; the array element must be there.
//   Defaulted:         absent -> default; null refused; may be left off the array's end.
//   OptionalDefaulted: absent -> default (none unless stated); null -> none;
//                      may be left off the array's end.
// Optional presences need a std::optional member.
enum class Presence { Required, Optional, Defaulted, OptionalDefaulted };

// How encoding writes a field. Always writes the key (an absent optional as
// null); the other two leave the key out when the optional holds nothing or
// the list is empty.
enum class EncodeRule { Always, LeftOutWhenAbsent, LeftOutWhenEmpty };

struct NoDefault {};

inline constexpr std::size_t kMaxAliases = 2;

namespace detail {
// Member types that have a lenient reader (lenient.hpp).
template <class M>
inline constexpr bool kHasLenientReader =
    std::is_same_v<M, std::optional<double>> || std::is_same_v<M, std::optional<std::int64_t>> ||
    std::is_same_v<M, std::int32_t> || std::is_same_v<M, std::int64_t> || std::is_same_v<M, bool>;
}  // namespace detail

// Where a field lives: a data member of a struct, or an element of a
// std::tuple (an operation's argument list decoded as one record).
template <class R, class M>
struct MemberAccess {
  using record_type = R;
  using member_type = M;
  M R::*member;
  constexpr M& operator()(R& record) const { return record.*member; }
  constexpr const M& operator()(const R& record) const { return record.*member; }
};

template <class Tuple, std::size_t I>
struct ElementAccess {
  using record_type = Tuple;
  using member_type = std::tuple_element_t<I, Tuple>;
  constexpr member_type& operator()(Tuple& record) const { return std::get<I>(record); }
  constexpr const member_type& operator()(const Tuple& record) const { return std::get<I>(record); }
};

template <class Access, class D = NoDefault>
struct Field {
  using record_type = typename Access::record_type;
  using member_type = typename Access::member_type;
  using M = member_type;
  static constexpr bool kHasDefault = !std::is_same_v<D, NoDefault>;

  std::string_view key;
  Access access;
  Presence presence = Presence::Required;
  std::array<std::string_view, kMaxAliases> aliases{};
  std::size_t alias_count = 0;
  EncodeRule encode_rule = EncodeRule::Always;
  bool lenient = false;
  bool secret = false;
  [[no_unique_address]] D default_value{};

  // One more accepted key. Giving it together with the key (or another alias)
  // fails with "duplicate field `key`".
  constexpr Field alias(std::string_view other) const {
    assert(alias_count < kMaxAliases);
    Field copy = *this;
    copy.aliases[copy.alias_count++] = other;
    return copy;
  }

  // A key other than the member's own name (a reflected table's default).
  constexpr Field keyed(std::string_view other) const {
    Field copy = *this;
    copy.key = other;
    return copy;
  }

  // The value an absent key (or a short array) gives; makes the field
  // Defaulted, or OptionalDefaulted when it was Optional.
  template <class V>
  constexpr Field<Access, M> or_default(V&& value) const {
    // Money(1.5) would be one cent: a money default is written as Money.
    static_assert(!detail::kHoldsMoney<M> || !std::is_arithmetic_v<std::remove_cvref_t<V>>,
                  "a money field's default is a money::Money, not a number");
    Field<Access, M> out{key,         access,      presence, aliases, alias_count,
                         encode_rule, lenient,     secret,   M(std::forward<V>(value))};
    if (presence == Presence::Required) out.presence = Presence::Defaulted;
    if (presence == Presence::Optional) out.presence = Presence::OptionalDefaulted;
    return out;
  }

  constexpr Field left_out_when_absent() const
    requires detail::kIsOptional<M>
  {
    Field copy = *this;
    copy.encode_rule = EncodeRule::LeftOutWhenAbsent;
    return copy;
  }

  constexpr Field left_out_when_empty() const
    requires detail::kIsVector<M>
  {
    Field copy = *this;
    copy.encode_rule = EncodeRule::LeftOutWhenEmpty;
    return copy;
  }

  // Reads the value with the lenient reader of the member type instead of
  // the strict kind: numbers from text, switches from numbers and words,
  // null and other unreadable values as none, 0 or false (lenient.hpp). The
  // key's presence rules still apply when it is absent.
  constexpr Field as_lenient() const
    requires detail::kHasLenientReader<M>
  {
    Field copy = *this;
    copy.lenient = true;
    return copy;
  }

  // A PIN, pass phrase or key: a decoding failure names the kind of value
  // found but never the value, so it stays out of answers and log lines.
  constexpr Field as_secret() const {
    Field copy = *this;
    copy.secret = true;
    return copy;
  }

  constexpr bool matches(std::string_view k) const {
    if (k == key) return true;
    for (std::size_t i = 0; i < alias_count; ++i) {
      if (k == aliases[i]) return true;
    }
    return false;
  }

  constexpr bool may_be_left_off() const {
    return presence == Presence::Defaulted || presence == Presence::OptionalDefaulted;
  }
};

namespace detail {
template <class M>
constexpr Presence presence_of_type() {
  return kIsOptional<M> ? Presence::Optional : Presence::Required;
}
constexpr bool presence_fits(bool optional_member, Presence presence) {
  return optional_member || (presence != Presence::Optional && presence != Presence::OptionalDefaulted);
}
}  // namespace detail

// A field whose presence follows its member type: Optional for a
// std::optional member, Required otherwise.
template <class R, class M>
constexpr Field<MemberAccess<R, M>> field(std::string_view key, M R::*member) {
  return {key, {member}, detail::presence_of_type<M>()};
}

// A field with a stated presence. A Defaulted field without or_default takes
// the member type's empty value (0, false, "", [], none).
template <class R, class M>
constexpr Field<MemberAccess<R, M>> field(std::string_view key, M R::*member, Presence presence) {
  assert(detail::presence_fits(detail::kIsOptional<M>, presence));
  return {key, {member}, presence};
}

// A field held in element I of a std::tuple record, presence by type as above:
//   record_fields<std::tuple<std::int64_t, std::optional<std::string>>>("Args",
//       element<0, Tuple>("warehouseId"), element<1, Tuple>("note"))
template <std::size_t I, class Tuple>
constexpr Field<ElementAccess<Tuple, I>> element(std::string_view key) {
  return {key, {}, detail::presence_of_type<std::tuple_element_t<I, Tuple>>()};
}

namespace detail {
// The fields of a table, one base per field. Lighter to instantiate than a
// std::tuple, whose constructors' constraints were a large share of the
// compile time of every file that declares or reads records.
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};
template <class Indices, class... Fs>
struct FieldListOf;
template <std::size_t... I, class... Fs>
struct FieldListOf<std::index_sequence<I...>, Fs...> : FieldSlot<I, Fs>... {};
template <class... Fs>
using FieldList = FieldListOf<std::index_sequence_for<Fs...>, Fs...>;
}  // namespace detail

// Field I of a table's field list.
template <std::size_t I, class F>
constexpr const F& field_at(const detail::FieldSlot<I, F>& slot) {
  return slot.field;
}

template <class R, class... Fs>
struct RecordFields {
  using record_type = R;
  static constexpr std::size_t kSize = sizeof...(Fs);

  // "struct " + name is the expected text of decoding messages ("Args" for
  // command arguments).
  std::string_view name;
  detail::FieldList<Fs...> fields;
  // Stored records that must be read back exactly refuse a member they do
  // not declare instead of skipping it.
  bool refuses_unknown = false;
  // Records that have no array form: an array is refused like any other
  // value that is not an object.
  bool keyed_only = false;

  constexpr RecordFields refusing_unknown() const {
    RecordFields copy = *this;
    copy.refuses_unknown = true;
    return copy;
  }
  constexpr RecordFields without_array_form() const {
    RecordFields copy = *this;
    copy.keyed_only = true;
    return copy;
  }
};

template <class R, class... Fs>
constexpr RecordFields<R, Fs...> record_fields(std::string_view name, Fs... fields) {
  static_assert(((std::is_same_v<typename Fs::record_type, R> || std::is_base_of_v<typename Fs::record_type, R>) && ...),
                "every field must be a member of the record");
  return RecordFields<R, Fs...>{name, detail::FieldList<Fs...>{{std::move(fields)}...}, false, false};
}

// A type is a record when json_record(const T*) is found for it.
template <class T>
concept Record = requires(const T* p) { json_record(p); };

namespace detail {

template <class Tuple, class F, std::size_t... I>
constexpr void for_each_field_impl(const Tuple& fields, F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<std::size_t, I>{}, field_at<I>(fields)), ...);
}

// Calls f(index, field) for every field in declaration order.
template <class Table, class F>
constexpr void for_each_field(const Table& table, F&& f) {
  for_each_field_impl(table.fields, f, std::make_index_sequence<Table::kSize>{});
}

template <class Table, class F, std::size_t... I>
constexpr bool with_field_impl(const Table& table, std::size_t index, F&& f, std::index_sequence<I...>) {
  bool result = false;
  (void)((index == I ? (result = f(field_at<I>(table.fields)), true) : false) || ...);
  return result;
}

// Calls f(field) for the field at a run-time index; answers what f answers.
template <class Table, class F>
constexpr bool with_field(const Table& table, std::size_t index, F&& f) {
  return with_field_impl(table, index, f, std::make_index_sequence<Table::kSize>{});
}

}  // namespace detail

// The declared keys as "`a`, `b`", for the unknown-member message.
template <class Table>
std::string field_key_list(const Table& table) {
  std::string out;
  detail::for_each_field(table, [&](auto, const auto& f) {
    if (!out.empty()) out += ", ";
    out.append("`").append(f.key).append("`");
  });
  return out;
}

// The key matcher of a record: the index of the field that a member key
// fills (its key or one of its aliases, compared byte for byte), or none
// when the member is to be skipped.
template <class Table>
constexpr std::optional<std::size_t> match_key(const Table& table, std::string_view key) {
  std::optional<std::size_t> found;
  detail::for_each_field(table, [&](auto index, const auto& f) {
    if (!found && f.matches(key)) found = index;
  });
  return found;
}

}  // namespace mq::json

#include "core/json/record_reflect.hpp"
