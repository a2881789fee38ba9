// The request of a store-credit deposit, as the page and LAN terminals send
// it under the `request` argument. Keys are snake_case and matched exactly;
// which entity kinds and amounts are accepted is the command's to judge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::advances {

struct AddAdvanceRequest {
  std::string entity_type;  // "client" or "supplier"
  std::string entity_local_id;
  std::int64_t payment_method_id = 0;
  money::Money amount;
  std::optional<std::string> notes;
};
constexpr auto json_record(const AddAdvanceRequest*) { return json::record_of<AddAdvanceRequest>("AddAdvanceRequest"); }


// One holder's balance, under the id as the page gave it.
struct AdvanceBalanceItem {
  std::string local_id;
  double balance = 0;
};
constexpr auto json_record(const AdvanceBalanceItem*) {
  return json::record_of<AdvanceBalanceItem>("AdvanceBalanceItem");
}

// One movement of a holder, with the name of the method a deposit came in by.
struct AdvanceMovement {
  std::string local_id;
  std::string kind;
  double amount = 0;
  std::string date;
  std::optional<std::string> method_name;
  std::optional<std::string> reference_kind;
  std::optional<std::string> reference_local_id;
  std::optional<std::string> notes;
  std::string created_at;
};
constexpr auto json_record(const AdvanceMovement*) { return json::record_of<AdvanceMovement>("AdvanceMovement"); }

// The balance over every movement, and the newest movements.
struct AdvanceHistory {
  double balance = 0;
  std::vector<AdvanceMovement> transactions;
};
constexpr auto json_record(const AdvanceHistory*) { return json::record_of<AdvanceHistory>("AdvanceHistory"); }

struct AddAdvanceResult {
  std::string local_id;
  double new_balance = 0;
};
constexpr auto json_record(const AddAdvanceResult*) { return json::record_of<AddAdvanceResult>("AddAdvanceResult"); }

}  // namespace mq::advances
