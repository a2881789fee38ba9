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
constexpr auto json_record(const CashCount*) { return json::record_of<CashCount>("CashCount"); }

// "legacy": the ordinary box open and close apply. The turn's other mode is
// never answered here.
struct CashCycleModeAnswer {
  std::string mode = "legacy";
  bool strict = false;
  json::Json reservation = nullptr;
};
constexpr auto json_record(const CashCycleModeAnswer*) {
  return json::record_of<CashCycleModeAnswer>("CashCycleModeAnswer");
}

// Cash movements never need a counterpart account here.
struct MovementAccountsAnswer {
  std::vector<json::Json> accounts;
  bool required = false;
};
constexpr auto json_record(const MovementAccountsAnswer*) {
  return json::record_of<MovementAccountsAnswer>("MovementAccountsAnswer");
}

}  // namespace mq::cash_cycle
