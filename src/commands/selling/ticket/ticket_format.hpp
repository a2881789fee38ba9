// Number and label formats both layouts of the sale ticket share, so the
// printed and the HTML receipt never disagree.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/selling/ticket/ticket.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::ticket {

inline bool ticket_blank(std::string_view s) { return text::trim_unicode_space(s).empty(); }

// Every amount on the ticket is written by the money rule.
inline std::string ticket_money(double x) { return fmt::format("${}", money::format_money(x)); }

// An amount in cents for the ticket's conditions; one without cents counts as
// none.
inline std::int64_t ticket_cents(double x) { return money::to_cents(x).value_or(0); }

inline std::string ticket_quantity(double q) {
  if (q == std::trunc(q) && std::fabs(q) < 100000) return fmt::format("{:.0f}", q);
  return fmt::format("{:.2f}", q);
}

// A trimmed RUC of exactly ten digits is an identity card number.
inline bool ticket_ten_digit_id(std::string_view ruc) {
  const auto t = text::trim_unicode_space(ruc);
  return t.size() == 10 && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// What is left to pay, in cents, never below zero.
inline std::int64_t ticket_balance_cents(double grand_total, double paid, double retention) {
  const auto balance = money::sum_cents({grand_total, -paid, -retention});
  return balance && *balance > 0 ? *balance : 0;
}

// What the payments handed over and the change given back, in cents.
struct TicketChange {
  std::int64_t received = 0;
  std::int64_t change = 0;
};
inline TicketChange ticket_change(const std::vector<SaleTicketPayment>& payments) {
  std::vector<double> handed;
  std::vector<double> change;
  for (const auto& p : payments) {
    handed.push_back(p.amount);
    handed.push_back(p.change_amount);
    change.push_back(p.change_amount);
  }
  return {money::sum_cents(handed).value_or(0), money::sum_cents(change).value_or(0)};
}

}  // namespace mq::ticket
