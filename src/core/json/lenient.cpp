/*
 * Turns loosely typed JSON values into numbers and switches. The integer and boolean readers
 * branch on the value's JSON kind and answer none when nothing fits; the thin field readers after
 * them only choose what none becomes: none, 0, false or an error. Numeric text that is not a plain
 * integer goes through parse_decimal_text, which the double reader shares, and from_double brings
 * doubles into the integer range. No state is kept between calls.
 */
#include "core/json/lenient.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/json/number_text.hpp"
#include "core/json/writer.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::json {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// `lower` must already be lower case, since only `text` is folded. The comparison is by byte, so
// UTF-8 letters beyond ASCII must match exactly.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != lower[i]) return false;
  }
  return true;
}

// Casting a NaN or an out-of-range double to an integer is undefined, so those cases are answered
// before the cast. NaN goes first because it fails both range comparisons.
std::int64_t from_double(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; everything at or above it saturates.
  if (value >= 9223372036854775808.0) return kMax;
  if (value <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<double> parse_decimal_text(std::string_view text) {
  text = mq::text::trim_unicode_space(text);
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // The sign is already taken off and this check accepts none, so "+-5" is refused, as is empty
  // text.
  if (!is_decimal_literal(body)) return std::nullopt;
  return sign * read_decimal_literal(body);
}

std::optional<std::int64_t> as_i64_lenient(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto v = value.get<std::uint64_t>();
      return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
    }
    case Json::value_t::number_float:
      return from_double(value.get<double>());
    case Json::value_t::string: {
      const std::string_view text = mq::text::trim_unicode_space(value.get_ref<const Json::string_t&>());
      // The exact integer reading comes first because a double would round beyond 2^53:
      // "9007199254740993" would end in 992. Text such as "12.9" falls through to the double and
      // gives 12.
      if (auto exact = mq::text::parse_int64(text)) return exact;
      if (auto number = parse_decimal_text(text)) return from_double(*number);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<bool> as_bool_lenient(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    // NaN compares unequal to zero, so it reads as true here, although the integer reader gives 0
    // for it.
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string: {
      const std::string_view text = mq::text::trim_unicode_space(value.get_ref<const Json::string_t&>());
      for (std::string_view word : {"", "0", "f", "n", "no", "false"}) {
        if (equals_ignoring_ascii_case(text, word)) return false;
      }
      // Only ASCII letters fold: "SÍ" is not "sí".
      for (std::string_view word : {"1", "t", "y", "si", "s\xc3\xad", "yes", "true"}) {
        if (equals_ignoring_ascii_case(text, word)) return true;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> lenient_opt_f64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return parse_decimal_text(value.get_ref<const Json::string_t&>());
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> lenient_opt_i64(const Json& value) { return as_i64_lenient(value); }

std::int32_t lenient_i32(const Json& value) {
  const auto v = as_i64_lenient(value);
  if (!v) return 0;
  // The unsigned casts keep the low 32 bits: 2147483648 becomes -2147483648, and a value saturated
  // at the 64-bit maximum becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
}

Result<std::int64_t> lenient_i64(const Json& value) {
  if (auto v = as_i64_lenient(value)) return *v;
  return Error{"no se pudo interpretar " + write_text(value) + " como entero", ErrorKind::InvalidArgs};
}

bool lenient_bool(const Json& value) { return as_bool_lenient(value).value_or(false); }

}  // namespace mq::json
