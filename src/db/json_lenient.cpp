/*
 * Turns loosely typed JSON values into integers or flags, choosing by JSON type and answering
 * nullopt where no reading applies. Integers in text go through a strict whole-text parse first
 * and a floating parse second, whose result is clamped to the signed 64-bit range like a JSON
 * float. Flags in text are matched against fixed words and never reach the number parsers.
 */
#include "db/json_lenient.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text/unicode_space.hpp"

namespace mq::db {

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Casting a double outside the target range, or NaN, is undefined behaviour, so the three tests
// must stay ahead of the cast. For example 1e19 gives kMax, and -2.9 gives -2.
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is the first double above the signed range; -2^63 is in it.
  if (v >= 9223372036854775808.0) return kMax;
  if (v < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(v);  // truncates toward zero
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Only A to Z change, whatever the locale; the bytes of a UTF-8 accented letter pass through
// untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::optional<std::int64_t> parse_integer(std::string_view s) {
  // from_chars takes a leading minus but no plus, so the plus is removed here; a second sign after
  // it is refused, or "+-5" would read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  }
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses trailing text such as "12abc". Overflow is refused too, which sends the
  // caller on to parse_floating: "9223372036854775808" then ends as kMax.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Sign, digits with an optional point, optional exponent; or inf, infinity,
// nan. Locale-independent: the program may run under a comma locale.
std::optional<double> parse_floating(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const std::string word = ascii_lower(s);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "e5" do
  // not. A second sign, as in "--5", also stops here with no digits.
  if (digits == 0) return std::nullopt;
  bool negative_exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
    const std::size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    v = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<std::int64_t> json_as_i64_lenient(const json::Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Tested before is_number_integer, which also holds for unsigned values; reading a large one as
  // signed would lose its clamp to kMax.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return saturate(value.get<double>());
  if (value.is_string()) {
    const auto text = text::trim_unicode_space(value.get_ref<const std::string&>());
    // The integer reading comes first because a double is exact only up to 2^53:
    // "9007199254740993" would otherwise lose its last unit. "12.9" fails here and gives 12
    // through the floating reading.
    if (auto v = parse_integer(text)) return v;
    if (auto f = parse_floating(text)) return saturate(*f);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bool> json_as_bool_lenient(const json::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;  // NaN is not 0
  if (value.is_string()) {
    const std::string word = ascii_lower(text::trim_unicode_space(value.get_ref<const std::string&>()));
    if (word == "1" || word == "t" || word == "y" || word == "si" || word == "s\xc3\xad" || word == "yes" ||
        word == "true") {
      return true;
    }
    // Blank text is false here, while json_as_i64_lenient gives nullopt for it. Text numbers other
    // than "0" and "1" are unknown: "2" gives nullopt, though the JSON number 2 is true.
    if (word.empty() || word == "0" || word == "f" || word == "n" || word == "no" || word == "false") return false;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mq::db
