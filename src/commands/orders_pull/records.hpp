// The answer of the restaurant orders pull.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::orders_pull {

// What one run applied: the orders written, the ones held back by their
// local copy, the codes of an early stop and the orders to announce (each
// the alert inbox's record).
struct OrdersPullResult {
  std::int64_t orders = 0;
  std::int64_t skipped_local_edits = 0;
  std::vector<std::string> warnings;
  std::vector<json::Json> new_orders;
};
constexpr auto json_record(const OrdersPullResult*) {
  using json::field;
  using R = OrdersPullResult;
  return json::record_fields<R>("OrdersPullResult", field("orders", &R::orders),
                                field("skipped_local_edits", &R::skipped_local_edits),
                                field("warnings", &R::warnings), field("new_orders", &R::new_orders));
}

}  // namespace mq::orders_pull
