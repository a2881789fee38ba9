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
constexpr auto json_record(const AddAdvanceRequest*) {
  using json::field;
  using R = AddAdvanceRequest;
  return json::record_fields<R>("AddAdvanceRequest", field("entity_type", &R::entity_type),
                                field("entity_local_id", &R::entity_local_id),
                                field("payment_method_id", &R::payment_method_id), field("amount", &R::amount),
                                field("notes", &R::notes));
}


// One holder's balance, under the id as the page gave it.
struct AdvanceBalanceItem {
  std::string local_id;
  double balance = 0;
};
constexpr auto json_record(const AdvanceBalanceItem*) {
  using json::field;
  using R = AdvanceBalanceItem;
  return json::record_fields<R>("AdvanceBalanceItem", field("local_id", &R::local_id), field("balance", &R::balance));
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
constexpr auto json_record(const AdvanceMovement*) {
  using json::field;
  using R = AdvanceMovement;
  return json::record_fields<R>("AdvanceMovement", field("local_id", &R::local_id), field("kind", &R::kind),
                                field("amount", &R::amount), field("date", &R::date),
                                field("method_name", &R::method_name), field("reference_kind", &R::reference_kind),
                                field("reference_local_id", &R::reference_local_id), field("notes", &R::notes),
                                field("created_at", &R::created_at));
}

// The balance over every movement, and the newest movements.
struct AdvanceHistory {
  double balance = 0;
  std::vector<AdvanceMovement> transactions;
};
constexpr auto json_record(const AdvanceHistory*) {
  using json::field;
  using R = AdvanceHistory;
  return json::record_fields<R>("AdvanceHistory", field("balance", &R::balance),
                                field("transactions", &R::transactions));
}

struct AddAdvanceResult {
  std::string local_id;
  double new_balance = 0;
};
constexpr auto json_record(const AddAdvanceResult*) {
  using json::field;
  using R = AddAdvanceResult;
  return json::record_fields<R>("AddAdvanceResult", field("local_id", &R::local_id),
                                field("new_balance", &R::new_balance));
}

}  // namespace mq::advances
