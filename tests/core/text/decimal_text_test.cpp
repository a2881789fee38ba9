/*
 * Checks is_decimal_text against a table: an optional sign, digits with at most one point, then an
 * optional exponent with digits of its own. Only the form counts, so 1e999 passes although a
 * double cannot hold it.
 */
#include "core/text/decimal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(DecimalText, SignDigitsPointAndExponentOnly) {
  struct Case { std::string in; bool decimal; };
  const Case cases[] = {
      {"0", true},      {"-12.50", true}, {"+.5", true},   {"5.", true},      {"1e3", true},
      {"2.5E-06", true}, {"1e999", true},  {"", false},     {".", false},      {"-", false},
      {"e5", false},    {"1e", false},    {"1e+", false},  {" 1", false},     {"1 ", false},
      {"1,5", false},   {"inf", false},   {"nan", false},  {"0x1A", false},   {"1.2.3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(is_decimal_text(c.in), c.decimal);
  }
}

}  // namespace
}  // namespace mq::text
