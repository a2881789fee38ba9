/*
 * Checks parsed JSON values against the kind wanted, words each refusal in English, and rewords
 * such refusals in Spanish. The decode functions choose by the stored kind and return a value or
 * an InvalidArgs error, to which at_field and at_index add the path from the innermost key
 * outwards. refusal_problem recovers the parts of a refusal from its fixed heads and separators,
 * so the wording of the error builders and its parsing must change together. Wide integers are
 * stored as binary values, so wide_integer_text has to tell them apart from other binary data.
 */
#include "core/json/decode.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/json/number.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/utf8.hpp"

namespace mq::json::detail {
namespace {

constexpr std::size_t kLongestDescribedText = 64;

// Quotes text the way messages show found strings, on one line.
void append_quoted(std::string& out, std::string_view text) { text::append_debug_quoted(out, text); }

}  // namespace

// The first words of each result are matched again by found_value, and without_found_value
// searches for the whole text, so a changed name here must be changed there too.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + write_number(value.get<double>()) + "`";
    case Json::value_t::string: {
      // A megabyte sent where a number goes must not come back whole in
      // every message built on this one.
      const std::string_view text = value.get_ref<const Json::string_t&>();
      const std::string_view shown = text::first_chars(text, kLongestDescribedText);
      std::string out = "string ";
      // The shown part is a prefix of the text, so a smaller size means it was cut. Only then does
      // the ellipsis go in, inside the quotes.
      append_quoted(out, shown.size() < text.size() ? std::string(shown) + "…" : std::string(text));
      return out;
    }
    case Json::value_t::binary:
      if (const auto literal = wide_integer_text(value)) return "integer `" + std::string(*literal) + "`";
      return "sequence";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "null";
}

std::string describe_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::binary:
      return wide_integer_text(value) ? "integer" : "sequence";
    default:
      // Null, arrays and objects land here; describe() names them without any of their content.
      return describe(value);
  }
}

Error without_found_value(Error error, const Json& found) {
  const std::string shown = describe(found);
  // describe() gives the same text for the same value, so the description can be found again in
  // the message. "invalid type: integer `1234`, expected a string" becomes "invalid type: integer,
  // expected a string". A message that does not contain the description is returned unchanged.
  if (const auto at = error.message.find(shown); at != std::string::npos) {
    error.message.replace(at, shown.size(), describe_kind(found));
  }
  return error;
}

Error invalid_type(const Json& found, std::string_view expected) {
  return Error{"invalid type: " + describe(found) + ", expected " + std::string(expected),
               ErrorKind::InvalidArgs};
}

Error invalid_value(const Json& found, std::string_view expected) {
  return Error{"invalid value: " + describe(found) + ", expected " + std::string(expected),
               ErrorKind::InvalidArgs};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(expected),
               ErrorKind::InvalidArgs};
}

Error missing_field(std::string_view key) {
  return Error{"missing field `" + std::string(key) + "`", ErrorKind::InvalidArgs};
}

Error duplicate_field(std::string_view key) {
  return Error{"duplicate field `" + std::string(key) + "`", ErrorKind::InvalidArgs};
}

Error unknown_field(std::string_view key, std::string_view expected_keys) {
  return Error{"unknown field `" + std::string(key) + "`, expected one of " + std::string(expected_keys),
               ErrorKind::InvalidArgs};
}

// element_count reads the number back from between " with " and the next space.
std::string struct_with_count(std::string_view name, std::size_t count) {
  return "struct " + std::string(name) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

// Called from the innermost value outwards. For a bad price in the third line, "price" becomes
// "[2].price" through at_index and then "lines[2].price" here; no dot is put before a bracket.
Error at_field(Error error, std::string_view key) {
  std::string path(key);
  if (!error.field.empty() && error.field.front() != '[') path += '.';
  error.field = path + error.field;
  return error;
}

Error at_index(Error error, std::size_t index) {
  std::string path = "[" + std::to_string(index) + "]";
  if (!error.field.empty() && error.field.front() != '[') path += '.';
  error.field = path + error.field;
  return error;
}

Result<std::string> decode_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get_ref<const Json::string_t&>();
}

Result<bool> decode_bool(const Json& value) {
  // Nothing is converted: the number 1 and the text "true" are both refused.
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<double> decode_f64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::number_integer:
      // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::binary:
      // A wide integer is accepted as its nearest available double value; other binary data is a
      // wrong kind.
      if (wide_integer_text(value)) return wide_integer_value(value);
      return invalid_type(value, "f64");
    default:
      return invalid_type(value, "f64");
  }
}

// A number beyond the money bound, named as written.
Error beyond_amount_bound(const Json& value) {
  // Integers are printed from their own 64-bit type, because a detour through double could change
  // the digits shown.
  std::string number;
  if (const auto literal = wide_integer_text(value)) {
    number = std::string(*literal);
  } else if (value.type() == Json::value_t::number_integer) {
    number = std::to_string(value.get<std::int64_t>());
  } else if (value.type() == Json::value_t::number_unsigned) {
    number = std::to_string(value.get<std::uint64_t>());
  } else {
    number = write_number(value.get<double>());
  }
  return Error{"el importe " + number + " " + money::amount_bound_refusal(), ErrorKind::InvalidArgs};
}

Result<money::Money> decode_money(const Json& value) {
  constexpr std::string_view kExpected = "an amount of money";
  // A whole number is its own cents times 100, without a trip through double.
  std::int64_t cents = 0;
  if (value.type() == Json::value_t::number_integer) {
    // The builtin reports an overflow instead of wrapping, and it is tested first so that a
    // wrapped product never reaches the bound check. A value of 12 gives 1200 cents.
    if (__builtin_mul_overflow(value.get<std::int64_t>(), std::int64_t{100}, &cents) ||
        !money::within_amount_bound(cents)) {
      return beyond_amount_bound(value);
    }
    return money::Money{cents};
  }
  if (value.type() == Json::value_t::number_unsigned) {
    const auto whole = value.get<std::uint64_t>();
    // Dividing the bound, rather than multiplying the value, keeps the test free of overflow. With
    // a maximum of 99999999999 cents the limit is 999999999: that amount passes and 1000000000 is
    // refused.
    if (whole > static_cast<std::uint64_t>(money::kMaxAmountCents / 100)) return beyond_amount_bound(value);
    return money::Money{static_cast<std::int64_t>(whole) * 100};
  }
  // This must come before decode_f64, which would accept a wide integer as a double.
  if (wide_integer_text(value)) return beyond_amount_bound(value);
  auto amount = decode_f64(value);
  if (!amount.ok()) return std::move(amount).error();
  // NaN and infinities are stopped before the rounding to cents, and are reported as a bad value
  // rather than as an amount beyond the bound.
  if (!std::isfinite(amount.value())) return invalid_value(value, kExpected);
  const auto money = money::money_of(amount.value());
  if (!money || !money::within_amount_bound(money->cents)) return beyond_amount_bound(value);
  return *money;
}

// The range must include zero: an unsigned value is compared with max alone, and max is cast to
// unsigned for that. decode_int passes the limits of its signed type, which meet this.
Result<std::int64_t> decode_signed(const Json& value, std::int64_t min, std::int64_t max,
                                   std::string_view expected) {
  // A wide integer is the right kind but out of range, so it is an invalid value, not an invalid
  // type. The Spanish text adds the allowed range only for the former.
  if (wide_integer_text(value)) return invalid_value(value, expected);
  // is_number_integer() is also true for unsigned numbers: test the exact type.
  if (value.type() == Json::value_t::number_unsigned) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max)) return invalid_value(value, expected);
    return static_cast<std::int64_t>(v);
  }
  if (value.type() == Json::value_t::number_integer) {
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) return invalid_value(value, expected);
    return v;
  }
  // Floating point numbers end here even when whole, so 5.0 is not taken as an integer.
  return invalid_type(value, expected);
}

Result<std::uint64_t> decode_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (wide_integer_text(value)) return invalid_value(value, expected);
  if (value.type() == Json::value_t::number_unsigned) {
    const auto v = value.get<std::uint64_t>();
    if (v > max) return invalid_value(value, expected);
    return v;
  }
  if (value.type() == Json::value_t::number_integer) {
    const auto v = value.get<std::int64_t>();
    // The sign is tested before the cast: -1 would turn into 18446744073709551615 and pass as a
    // u64.
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return invalid_value(value, expected);
    return static_cast<std::uint64_t>(v);
  }
  return invalid_type(value, expected);
}

// The pointers lead into the given object, so they hold only while it lives and its members are
// not changed. std::sort does not keep equal keys in order by itself, hence the second comparison.
std::vector<const Json::object_t::value_type*> sorted_entries(const Json& object) {
  const auto& members = object.get_ref<const Json::object_t&>();
  std::vector<const Json::object_t::value_type*> entries;
  entries.reserve(members.size());
  for (const auto& member : members) entries.push_back(&member);
  // std::string compares as unsigned bytes; the entries lie in text order in
  // one array, so their addresses order a repeated key's entries.
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    const int order = a->first.compare(b->first);
    return order < 0 || (order == 0 && std::less<>()(a, b));
  });
  return entries;
}

}  // namespace mq::json::detail

namespace mq::json {
namespace {

// substr shortens the count to what is there, so a text shorter than the head simply compares
// unequal.
bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// A found value as describe() or describe_kind() names it, by its kind alone
// in Spanish: the value may be a secret or a megabyte of text, and echoed
// back it would fill the answer and the log.
std::string found_value(std::string_view found) {
  if (found == "null") return "un valor nulo";
  if (found == "sequence") return "una lista";
  if (found == "map") return "un objeto";
  if (starts_with(found, "boolean")) return "un valor lógico";
  // Must stay ahead of the "floating point" prefix test below, which would also match this text
  // and call it an ordinary number.
  if (found == "floating point `null`") return "un número no finito";
  if (starts_with(found, "integer") || starts_with(found, "floating point")) return "un número";
  if (starts_with(found, "string")) return "un texto";
  return "otro tipo de dato";
}

struct IntegerKind {
  std::string_view name;
  std::string_view range;
};
// The names must equal the kind names that decode<T> passes as expected. A kind without a row here
// would reach the user under its English name through expected_value.
constexpr IntegerKind kIntegerKinds[] = {
    {"i32", "de -2147483648 a 2147483647"},
    {"i64", "de -9223372036854775808 a 9223372036854775807"},
    {"u8", "de 0 a 255"},
    {"u16", "de 0 a 65535"},
    {"u32", "de 0 a 4294967295"},
    {"u64", "de 0 a 18446744073709551615"},
};

// The count of a "struct {name} with {n} elements" text.
std::string_view element_count(std::string_view expected) {
  // The last " with " is taken because the record's name could hold one as well. "struct Punto
  // with 3 elements" gives "3"; a text without a count gives an empty view.
  const auto with = expected.rfind(" with ");
  if (with == std::string_view::npos) return {};
  std::string_view count = expected.substr(with + 6);
  return count.substr(0, count.find(' '));
}

// What was expected, in Spanish; `range` adds an integer kind's bounds.
std::string expected_value(std::string_view expected, bool range) {
  if (expected == "a string") return "un texto";
  if (expected == "a boolean") return "un valor lógico (true o false)";
  if (expected == "f64") return "un número";
  if (expected == "an amount of money") return "un importe";
  if (expected == "a sequence") return "una lista";
  if (expected == "a tuple of size 2") return "una lista de 2 elementos";
  for (const auto& kind : kIntegerKinds) {
    if (expected == kind.name) return range ? "un número entero " + std::string(kind.range) : "un número entero";
  }
  if (starts_with(expected, "struct ")) {
    // A count is present when an array was too short for the record, so a list is what was
    // expected. The bare "struct " and name come from a value of the wrong kind.
    const auto count = element_count(expected);
    if (!count.empty()) return "una lista de " + std::string(count) + (count == "1" ? " elemento" : " elementos");
    return "un objeto";
  }
  return std::string(expected);
}

// The declared keys "`a`, `b`" as "«a», «b»".
std::string key_list(std::string_view keys) {
  std::string out;
  bool open = true;
  for (const char c : keys) {
    if (c == '`') {
      // The marks are appended as strings because each takes two bytes in UTF-8.
      out += open ? "«" : "»";
      open = !open;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Heads are matched at the very start, so a message with a caller's prefix before it comes back
// unchanged. Field names are left out of the clauses; the path in Error::field carries them.
std::string refusal_problem(std::string_view message, bool hide_value) {
  constexpr std::string_view kExpected = ", expected ";
  for (const std::string_view head : {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
    if (!starts_with(message, head)) continue;
    // The last separator is the real one, since a quoted text found in the request may itself
    // contain ", expected ".
    const auto split = message.rfind(kExpected);
    if (split == std::string_view::npos || split < head.size()) break;
    const std::string_view found = message.substr(head.size(), split - head.size());
    const std::string_view expected = message.substr(split + kExpected.size());
    // Only an invalid value gets the range: "invalid value: integer `300`, expected u8" becomes
    // "se esperaba un número entero de 0 a 255 y llegó un número".
    return "se esperaba " + expected_value(expected, head == "invalid value: ") + " y llegó " + found_value(found);
  }
  if (starts_with(message, "invalid length ")) {
    const auto split = message.find(kExpected);
    // 15 is the length of "invalid length ". From "invalid length 1, expected struct Punto with 2
    // elements" this takes "1", and the answer is "se esperaba una lista de 2 elementos y llegó
    // una de 1".
    const std::string_view length = message.substr(15, split == std::string_view::npos ? 0 : split - 15);
    const std::string_view expected = split == std::string_view::npos ? "" : message.substr(split + kExpected.size());
    // This refusal says that the list is too long without giving the size allowed, so it needs a
    // sentence of its own.
    if (expected == "fewer elements in array") return "la lista trae " + std::string(length) + " elementos, más de los esperados";
    return "se esperaba " + expected_value(expected, false) + " y llegó una de " + std::string(length);
  }
  if (starts_with(message, "missing field ")) return "es obligatorio y no llegó";
  if (starts_with(message, "duplicate field ")) return "llegó repetido";
  if (starts_with(message, "unknown field ")) {
    const auto split = message.find(", expected one of ");
    if (split == std::string_view::npos) return "no es un dato conocido";
    // 18 is the length of ", expected one of "; what follows is the list of keys in backticks.
    return "no es un dato conocido; se aceptan " + key_list(message.substr(split + 18));
  }
  if (hide_value && starts_with(message, "el importe ")) {
    // Keeping the text from the verb on drops the figure: "el importe 1e300 supera el máximo de
    // 999999999.99" becomes "el importe supera el máximo de 999999999.99".
    if (const auto verb = message.find(" supera "); verb != std::string_view::npos) {
      return "el importe" + std::string(message.substr(verb));
    }
  }
  return std::string(message);
}

}  // namespace mq::json
