// Number and label formats both layouts of the sale ticket share, so the
// printed and the HTML receipt never disagree.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/text/unicode_space.hpp"

namespace mq::ticket {

inline bool ticket_blank(std::string_view s) { return text::trim_unicode_space(s).empty(); }

inline std::string ticket_money(double x) { return fmt::format("${:.2f}", x); }

inline std::string ticket_quantity(double q) {
  if (q == std::trunc(q) && std::fabs(q) < 100000) return fmt::format("{:.0f}", q);
  return fmt::format("{:.2f}", q);
}

// A trimmed RUC of exactly ten digits is an identity card number.
inline bool ticket_ten_digit_id(std::string_view ruc) {
  const auto t = text::trim_unicode_space(ruc);
  return t.size() == 10 && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

inline double ticket_balance(double grand_total, double paid, double retention) {
  const double balance = grand_total - paid - retention;
  return balance > 0 ? balance : 0;
}

}  // namespace mq::ticket
