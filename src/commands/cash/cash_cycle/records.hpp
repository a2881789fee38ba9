// The counted denominations a close takes, and the fixed answers of the
// cash-turn commands of this edition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::cash_cycle {

// One counted denomination of a close, the box's or the turn's; which values
// are allowed is each close's count check, not the decoder's.
struct CashCount {
  double denomination = 0;
  std::int32_t quantity = 0;
};
constexpr auto json_record(const CashCount*) {
  using json::field;
  using R = CashCount;
  return json::record_fields<R>("CashCount", field("denomination", &R::denomination),
                                field("quantity", &R::quantity));
}

// "legacy": the ordinary box open and close apply. The turn's other mode is
// never answered here.
struct CashCycleModeAnswer {
  std::string mode = "legacy";
  bool strict = false;
  json::Json reservation = nullptr;
};
constexpr auto json_record(const CashCycleModeAnswer*) {
  using json::field;
  using R = CashCycleModeAnswer;
  return json::record_fields<R>("CashCycleModeAnswer", field("mode", &R::mode), field("strict", &R::strict),
                                field("reservation", &R::reservation));
}

// Cash movements never need a counterpart account here.
struct MovementAccountsAnswer {
  std::vector<json::Json> accounts;
  bool required = false;
};
constexpr auto json_record(const MovementAccountsAnswer*) {
  using json::field;
  using R = MovementAccountsAnswer;
  return json::record_fields<R>("MovementAccountsAnswer", field("accounts", &R::accounts),
                                field("required", &R::required));
}

}  // namespace mq::cash_cycle
