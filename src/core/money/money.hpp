// The one money rule. An amount counts as a whole number of cents: its
// shortest decimal form (the fewest digits that read back as the same double)
// rounded to two decimals, halves away from zero. So 2.675 is 2.68 and 1.005
// is 1.01, although neither double is a half above its lower cent. Sums and
// comparisons of amounts are made on these cents, and every printed figure is
// written from them, so one stored amount never reads two ways.
#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace mq::money {

// The cents of an amount. None for NaN, the infinities and amounts whose
// cents do not fit a signed 64-bit integer (magnitudes from about 9.2e16):
// the caller refuses them with its own sentence.
std::optional<std::int64_t> to_cents(double amount);

// The double nearest to cents / 100. Exact round trip with to_cents for
// magnitudes up to 2^53 cents (about 9e13).
double from_cents(std::int64_t cents);

// The amount rounded to cents, as the double nearest to them; zero is +0.0.
// NaN and the infinities come back unchanged, as do finite amounts beyond the
// cents range, which are whole numbers already.
double round_money(double amount);

// The sum of the amounts, each rounded to cents first. None when an amount has
// no cents or the sum leaves the 64-bit range.
std::optional<std::int64_t> sum_cents(std::span<const double> amounts);
std::optional<std::int64_t> sum_cents(std::initializer_list<double> amounts);

// Cents written with two decimals and a leading '-' when negative:
// "10.13", "-0.50", "0.00". No currency sign and no thousands separator.
std::string format_cents(std::int64_t cents);

// An amount written with two decimals by the rule, the form every printed
// figure uses ("10.13"; a figure that rounds to zero is "0.00", never
// "-0.00"). NaN and the infinities are written "nan", "inf" and "-inf".
std::string format_money(double amount);

// The same rule at another number of decimals (0 to 9; outside, clamped),
// for the figures printed with the company's price decimals.
std::string format_decimal(double value, int places);

// The largest amount, either way, that an amount of money may carry:
// 999999999.99. A shop means nothing beyond it, every amount up to it reads
// exactly as a double, and sums of it over some 90 million rows still fit
// the cents' 64 bits, so no figure of realistic rows overflows.
inline constexpr std::int64_t kMaxAmountCents = 99'999'999'999;
constexpr bool within_amount_bound(std::int64_t cents) {
  return cents >= -kMaxAmountCents && cents <= kMaxAmountCents;
}
// The refusal of an amount beyond the bound, which it names.
std::string amount_bound_refusal();

// The one allowance of money checked against a limit: an amount may pass the
// figure it is checked against by one cent, the rounding of the parts that
// figure was split into. Every such check uses it.
inline constexpr std::int64_t kCentOverAllowance = 1;
// Whether two amounts in cents are at most `slack` cents apart; a difference
// beyond 64 bits is not.
constexpr bool cents_within(std::int64_t a, std::int64_t b, std::int64_t slack) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return false;
  return difference >= -slack && difference <= slack;
}
// Whether `amount` is at most `limit`, allowance included.
constexpr bool at_most_with_allowance(std::int64_t amount, std::int64_t limit) {
  return amount <= limit || cents_within(amount, limit, kCentOverAllowance);
}

// An amount a person pays, receives, records or owes, as whole cents. It is
// made from cents or by the rule, never from a bare double, so an amount that
// has been accepted is rounded once and reads one way everywhere.
struct Money {
  std::int64_t cents = 0;
  // from_cents(cents): the REAL stored in the amount columns and the figure
  // the number writer writes.
  double amount() const { return from_cents(cents); }
  friend constexpr auto operator<=>(const Money&, const Money&) = default;
};

constexpr Money money_of_cents(std::int64_t cents) { return Money{cents}; }

// The amount by the rule; none when it has no cents (see to_cents).
std::optional<Money> money_of(double amount);

// Two decimals, as format_cents.
std::string format_money(Money amount);

}  // namespace mq::money
