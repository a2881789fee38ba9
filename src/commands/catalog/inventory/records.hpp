// Requests and answers of the stock and lot commands. Request keys are
// snake_case; answers keep their declared member order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::inventory {

struct AdjustStockRequest {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  // "set" replaces the quantity; any other text adds.
  std::string mode;
  double value = 0;
  std::optional<std::string> reason;
  std::optional<std::string> lote;
  std::optional<std::string> expiration_date;
  // The lot a decrease is taken from; absent: chosen automatically.
  std::optional<std::string> date_local_id;
};
constexpr auto json_record(const AdjustStockRequest*) {
  using R = AdjustStockRequest;
  return json::record_of<R>("AdjustStockRequest", json::member<&R::lote>(json::Presence::OptionalDefaulted),
                            json::member<&R::expiration_date>(json::Presence::OptionalDefaulted),
                            json::member<&R::date_local_id>(json::Presence::OptionalDefaulted));
}

struct StockAdjustmentResult {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  double previous_qty = 0;
  double new_qty = 0;
  double delta = 0;
  // Set when the new stock is below what open orders hold of it; left out
  // of the answer otherwise.
  std::optional<std::string> warning;
};
constexpr auto json_record(const StockAdjustmentResult*) {
  using R = StockAdjustmentResult;
  return json::record_of<R>("StockAdjustmentResult",
                            json::member<&R::warning>(json::Presence::OptionalDefaulted).left_out_when_absent());
}

// A lot of a product as the page lists it.
struct ProductLotEntry {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::int64_t product_id = 0;
  std::string lote;
  std::string expiration_date;
  double qty = 0;  // a stored value that is not finite is written null
};
constexpr auto json_record(const ProductLotEntry*) { return json::record_of<ProductLotEntry>("ProductLotEntry"); }

}  // namespace mq::inventory
