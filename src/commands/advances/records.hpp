// The request of a store-credit deposit, as the page and LAN terminals send
// it under the `request` argument. Keys are snake_case and matched exactly;
// which entity kinds and amounts are accepted is the command's to judge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::advances {

struct AddAdvanceRequest {
  std::string entity_type;  // "client" or "supplier"
  std::string entity_local_id;
  std::int64_t payment_method_id = 0;
  double amount = 0;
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

}  // namespace mq::advances
