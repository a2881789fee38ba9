// The money rule against figures worked out by hand from each amount's
// shortest decimal form; the sweep's oracle reads decimal text, never the
// rule's own code.
#include "core/money/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mq::money {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Money, CentsOfTheShortestDecimalForm) {
  struct Case {
    const char* label;
    double amount;
    std::optional<std::int64_t> cents;
    const char* text;  // format_money
  };
  const Case cases[] = {
      {"half a cent", 0.005, 1, "0.01"},
      {"1.5 cents, a double below", 0.015, 2, "0.02"},
      {"1.005, a double below", 1.005, 101, "1.01"},
      {"2.675, a double below", 2.675, 268, "2.68"},
      {"10.125, exact in binary", 10.125, 1013, "10.13"},
      {"a million and a half cent", 1000000.005, 100000001, "1000000.01"},
      {"a negative half", -2.675, -268, "-2.68"},
      {"negative half a cent", -0.005, -1, "-0.01"},
      {"just under half a cent", 0.0049999, 0, "0.00"},
      {"0.1 + 0.2", 0.1 + 0.2, 30, "0.30"},
      {"0.3 - 0.1", 0.3 - 0.1, 20, "0.20"},
      {"a carry through the nines", 9.995, 1000, "10.00"},
      {"a carry into a new digit", 99.999, 10000, "100.00"},
      {"negative zero", -0.0, 0, "0.00"},
      {"a hair below zero", -0.001, 0, "0.00"},
      {"the smallest double", 5e-324, 0, "0.00"},
      {"whole", 42.0, 4200, "42.00"},
      {"1e15", 1e15, 100000000000000000, "1000000000000000.00"},
      {"near 1e15, shortest .9", 999999999999999.9, 99999999999999990, "999999999999999.90"},
      // Above 2^53 a double is a whole number with more digits than its
      // shortest form: the cents come from the shortest form, as the number
      // writer writes it (9.205277655813325e16).
      {"whole above 2^53", 92052776558133248.0, 9205277655813325000, "92052776558133250.00"},
      {"the largest with cents", 92233720368547744.0, 9223372036854774000, "92233720368547740.00"},
      {"the cents limit", 92233720368547760.0, std::nullopt, "92233720368547760.00"},
      {"1e300", 1e300, std::nullopt, nullptr},
      {"NaN", kNaN, std::nullopt, "nan"},
      {"infinity", kInf, std::nullopt, "inf"},
      {"minus infinity", -kInf, std::nullopt, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_cents(c.amount), c.cents);
    if (c.text) {
      EXPECT_EQ(format_money(c.amount), c.text);
    }
    if (c.cents) {
      EXPECT_EQ(format_cents(*c.cents), c.text);
      EXPECT_EQ(to_cents(from_cents(*c.cents)), c.cents);
    }
  }
  EXPECT_EQ(format_money(1e300).size(), 304u);  // 301 digits, a point, two zeros
}

TEST(Money, RoundedDoublesAndSums) {
  EXPECT_EQ(round_money(2.675), 2.68);
  EXPECT_EQ(round_money(1.005), 1.01);
  EXPECT_EQ(round_money(-10.125), -10.13);
  EXPECT_FALSE(std::signbit(round_money(-0.001)));
  EXPECT_TRUE(std::isnan(round_money(kNaN)));
  EXPECT_EQ(round_money(-kInf), -kInf);
  EXPECT_EQ(round_money(1e300), 1e300);
  EXPECT_EQ(from_cents(-1), -0.01);
  EXPECT_EQ(from_cents(std::numeric_limits<std::int64_t>::min()), -92233720368547758.08);
  EXPECT_EQ(format_cents(std::numeric_limits<std::int64_t>::min()), "-92233720368547758.08");
  EXPECT_EQ(format_cents(-5), "-0.05");

  // Each amount rounded, then added: 2.68 + 2.68, not 5.35.
  EXPECT_EQ(sum_cents({2.675, 2.675}), 536);
  EXPECT_EQ(sum_cents({10.125, -0.005, 0.0}), 1012);
  EXPECT_EQ(sum_cents({}), 0);
  EXPECT_EQ(sum_cents({1.0, kNaN}), std::nullopt);
  EXPECT_EQ(sum_cents({92233720368547744.0, 92233720368547744.0}), std::nullopt);
}

TEST(Money, OtherNumbersOfDecimals) {
  struct Case {
    double value;
    int places;
    const char* text;
  };
  const Case cases[] = {
      {2.675, 2, "2.68"},  {1.23455, 4, "1.2346"}, {2.5, 0, "3"},      {-2.5, 0, "-3"},
      {0.4, 0, "0"},       {-0.00001, 4, "0.0000"}, {1.0005, 3, "1.001"}, {7.1, 4, "7.1000"},
      {1.25, -1, "1"},     {0.123456789012, 12, "0.123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_decimal(c.value, c.places), c.text);
  }
}

// Every half cent from 0.005 to 999.995: the double read from the decimal
// text "N.NN5" has that text as its shortest form, so it rounds up.
TEST(Money, EveryHalfCentRoundsAwayFromZero) {
  int wrong = 0;
  for (std::int64_t cents = 0; cents < 100000; ++cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld5", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    const double amount = std::strtod(text, nullptr);
    if (to_cents(amount) != cents + 1 || to_cents(-amount) != -(cents + 1)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// The cents summed are those of the printed figure, so one amount never
// reads two ways: a whole number of cents, a hair off one (a product, a sum
// of binary fractions, the next double either side) or far from one, on
// both sides of 10^12 and of zero.
TEST(Money, CentsAreThoseOfTheWrittenFigure) {
  const auto written_cents = [](double amount) -> std::optional<std::int64_t> {
    const std::string text = format_money(amount);
    std::string digits;
    for (const char ch : text) {
      if (ch != '.' && ch != '-') digits += ch;
    }
    const auto magnitude = std::stoll(digits);
    return text.starts_with('-') ? -magnitude : magnitude;
  };
  std::vector<double> amounts;
  for (const double base : {0.0, 0.01, 0.1, 1.1, 2.675, 3.3, 19.99, 1234.56, 99999.99, 123456789.01,
                            999999999999.99, 1e12, 1000000000000.01, 5e13 + 0.25}) {
    for (const double scale : {1.0, 3.0, 0.1, 1.15, -1.0}) {
      const double amount = base * scale;
      amounts.push_back(amount);
      amounts.push_back(std::nextafter(amount, kInf));
      amounts.push_back(std::nextafter(amount, -kInf));
    }
  }
  for (std::int64_t cents = -100000; cents <= 100000; cents += 31) {
    amounts.push_back(from_cents(cents));
    amounts.push_back(from_cents(cents) * 3);
    amounts.push_back(static_cast<double>(cents) * 0.001);
  }
  amounts.push_back(0.1 + 0.2);
  amounts.push_back(-0.0);
  int wrong = 0;
  for (const double amount : amounts) {
    if (to_cents(amount) != written_cents(amount)) {
      char shown[40];
      std::snprintf(shown, sizeof shown, "%.17g", amount);
      ADD_FAILURE() << shown << " reads " << to_cents(amount).value_or(-1) << " cents, written " << format_money(amount);
      if (++wrong > 5) break;
    }
  }
}

}  // namespace
}  // namespace mq::money

namespace mq::money {
namespace {

// The one allowance every money limit check uses: a cent over passes, two do
// not, and limits near the ends of 64 bits neither overflow nor wrap.
TEST(Money, TheOneCentAllowanceAndTheAmountBound) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kBottom = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t amount, limit;
    bool passes;
  };
  const Case cases[] = {
      {1000, 1000, true}, {1001, 1000, true}, {1002, 1000, false}, {-5, 0, true},
      {1, 0, true},       {2, 0, false},      {kTop, kBottom, false}, {kBottom, kTop, true},
      {kTop, kTop - 1, true}, {kTop, kTop - 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.amount << " against " << c.limit);
    EXPECT_EQ(at_most_with_allowance(c.amount, c.limit), c.passes);
  }
  EXPECT_TRUE(cents_within(5, 7, 2));
  EXPECT_FALSE(cents_within(5, 8, 2));
  EXPECT_FALSE(cents_within(kTop, -1, 5));
  EXPECT_TRUE(within_amount_bound(99'999'999'999));
  EXPECT_FALSE(within_amount_bound(100'000'000'000));
  EXPECT_FALSE(within_amount_bound(-100'000'000'000));
  EXPECT_EQ(amount_bound_refusal(), "supera el máximo de 999999999.99");
}

}  // namespace
}  // namespace mq::money
