// The request of a cart put on hold, as the page and LAN terminals send it
// under the `request` argument. Keys are snake_case and matched exactly on
// both roads; the array form holds every value. What the values mean is the
// command's to judge: decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::held_orders {

// A cart put on hold; the client and cart are kept as the page's own JSON text.
struct HoldOrderRequest {
  std::optional<std::int64_t> id;
  std::int64_t warehouse_id = 0;
  std::optional<std::int64_t> client_id;
  std::optional<std::string> client_name;
  std::optional<std::string> client_json;
  std::string cart_json;
  double discount = 0;  // as the cart holds it, given back on resuming
  money::Money total;
  std::int64_t item_count = 0;
  bool is_quotation_mode = false;
};
constexpr auto json_record(const HoldOrderRequest*) {
  using R = HoldOrderRequest;
  return json::record_of<R>("HoldOrderRequest", json::member<&R::id>(json::Presence::OptionalDefaulted));
}

// One held order as the list shows it; also the answer of a hold.
struct HeldOrderSummary {
  std::int64_t id = 0;
  std::optional<std::string> client_name;
  std::int64_t item_count = 0;
  double total = 0;
  std::string held_at;
  bool is_quotation_mode = false;
};
constexpr auto json_record(const HeldOrderSummary*) { return json::record_of<HeldOrderSummary>("HeldOrderSummary"); }

// What resuming gives back to the sale screen: the page's texts as stored.
struct HeldOrderCart {
  std::string cart_json;
  std::optional<std::int64_t> client_id;
  std::optional<std::string> client_name;
  std::optional<std::string> client_json;
  std::int64_t warehouse_id = 0;
  double discount = 0;
  bool is_quotation_mode = false;
};
constexpr auto json_record(const HeldOrderCart*) { return json::record_of<HeldOrderCart>("HeldOrderCart"); }

}  // namespace mq::held_orders
