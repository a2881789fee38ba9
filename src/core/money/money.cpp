#include "core/money/money.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace mq::money {

namespace {

constexpr int kMaxPlaces = 9;

// A finite value rounded to `places` decimals: the sign and every digit, the
// last `places` of them after the point; at least one digit before it.
struct RoundedDigits {
  bool negative = false;
  std::string digits;
};

RoundedDigits round_shortest(double value, int places) {
  // The shortest digits that read back as the same double come from the
  // scientific form: the fixed one writes every digit of a whole value above
  // 2^53 (92052776558133248 where the shortest is 9205277655813325 and a 0).
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view text(buffer.data(), ec == std::errc() ? static_cast<std::size_t>(end - buffer.data()) : 0);
  RoundedDigits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string significant;
  for (const char c : text.substr(0, e)) {
    if (c != '.') significant += c;
  }
  std::string_view exponent_text = e == std::string_view::npos ? std::string_view("0") : text.substr(e + 1);
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // The point stands after exponent + 1 of the digits.
  const long point = long(exponent) + 1;
  const long count = static_cast<long>(significant.size());
  std::string whole;
  std::string fraction;
  if (point <= 0) {
    whole = "0";
    fraction = std::string(static_cast<std::size_t>(-point), '0') + significant;
  } else if (point >= count) {
    whole = significant + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    whole = significant.substr(0, static_cast<std::size_t>(point));
    fraction = significant.substr(static_cast<std::size_t>(point));
  }
  const auto kept = std::min(fraction.size(), static_cast<std::size_t>(places));
  out.digits.reserve(whole.size() + static_cast<std::size_t>(places) + 1);
  out.digits.append(whole);
  out.digits.append(fraction.substr(0, kept));
  out.digits.append(static_cast<std::size_t>(places) - kept, '0');
  // The shortest form is the decimal the amount stands for: a first dropped
  // digit of 5 or more is at least half a unit, and the half goes away from zero.
  if (fraction.size() > kept && fraction[kept] >= '5') {
    std::size_t i = out.digits.size();
    while (i > 0 && out.digits[i - 1] == '9') out.digits[--i] = '0';
    if (i == 0) {
      out.digits.insert(out.digits.begin(), '1');
    } else {
      ++out.digits[i - 1];
    }
  }
  const auto first = out.digits.find_first_not_of('0');
  const std::size_t keep_from = std::min(first == std::string::npos ? out.digits.size() : first,
                                         out.digits.size() - static_cast<std::size_t>(places) - 1);
  out.digits.erase(0, keep_from);
  if (first == std::string::npos) out.negative = false;  // rounds to zero: no sign
  return out;
}

std::string write_rounded(const RoundedDigits& r, int places) {
  std::string out;
  out.reserve(r.digits.size() + 2);
  if (r.negative) out += '-';
  const std::size_t whole = r.digits.size() - static_cast<std::size_t>(places);
  out.append(r.digits, 0, whole);
  if (places > 0) {
    out += '.';
    out.append(r.digits, whole, std::string::npos);
  }
  return out;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::optional<std::int64_t> to_cents(double amount) {
  if (!std::isfinite(amount)) return std::nullopt;
  // Nearly every stored amount is a whole number of cents, and the reports
  // round one per row. Below 10^12 neighbouring doubles lie far less than a
  // cent apart, so when the nearest whole cents read back as the amount
  // itself its shortest form is those cents: no text is needed.
  if (std::fabs(amount) < 1e12) {
    const double cents = std::round(amount * 100.0);
    if (cents / 100.0 == amount) return static_cast<std::int64_t>(cents);
  }
  const RoundedDigits r = round_shortest(amount, 2);
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(r.digits.data(), r.digits.data() + r.digits.size(), magnitude);
  if (ec != std::errc() || end != r.digits.data() + r.digits.size()) return std::nullopt;
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  const auto cents = static_cast<std::int64_t>(magnitude);
  return r.negative ? -cents : cents;
}

double from_cents(std::int64_t cents) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  // Below 2^53 both operands are exact and the one division rounds once.
  if (cents > -kExact && cents < kExact) return static_cast<double>(cents) / 100.0;
  const std::string text = format_cents(cents);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double round_money(double amount) {
  const auto cents = to_cents(amount);
  return cents ? from_cents(*cents) : amount;
}

std::optional<std::int64_t> sum_cents(std::span<const double> amounts) {
  std::int64_t sum = 0;
  for (const double amount : amounts) {
    const auto cents = to_cents(amount);
    if (!cents || __builtin_add_overflow(sum, *cents, &sum)) return std::nullopt;
  }
  return sum;
}

std::optional<std::int64_t> sum_cents(std::initializer_list<double> amounts) {
  return sum_cents(std::span<const double>(amounts.begin(), amounts.size()));
}

std::string format_cents(std::int64_t cents) {
  const bool negative = cents < 0;
  // Through the unsigned magnitude: the most negative value has no positive.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  RoundedDigits r{negative, std::move(digits)};
  return write_rounded(r, 2);
}

std::string format_money(double amount) { return format_decimal(amount, 2); }

std::optional<Money> money_of(double amount) {
  const auto cents = to_cents(amount);
  if (!cents) return std::nullopt;
  return Money{*cents};
}

std::string format_money(Money amount) { return format_cents(amount.cents); }

std::string amount_bound_refusal() {
  return "supera el máximo de " + format_cents(kMaxAmountCents);
}

std::string format_decimal(double value, int places) {
  if (!std::isfinite(value)) return non_finite_text(value);
  places = std::clamp(places, 0, kMaxPlaces);
  return write_rounded(round_shortest(value, places), places);
}

}  // namespace mq::money
