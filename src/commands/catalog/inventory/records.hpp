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
  using json::field;
  using R = AdjustStockRequest;
  return json::record_fields<R>("AdjustStockRequest", field("product_id", &R::product_id),
                                field("warehouse_id", &R::warehouse_id), field("mode", &R::mode),
                                field("value", &R::value), field("reason", &R::reason),
                                field("lote", &R::lote, json::Presence::OptionalDefaulted),
                                field("expiration_date", &R::expiration_date, json::Presence::OptionalDefaulted),
                                field("date_local_id", &R::date_local_id, json::Presence::OptionalDefaulted));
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
  using json::field;
  using R = StockAdjustmentResult;
  return json::record_fields<R>(
      "StockAdjustmentResult", field("product_id", &R::product_id), field("warehouse_id", &R::warehouse_id),
      field("previous_qty", &R::previous_qty), field("new_qty", &R::new_qty), field("delta", &R::delta),
      field("warning", &R::warning, json::Presence::OptionalDefaulted).left_out_when_absent());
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
constexpr auto json_record(const ProductLotEntry*) {
  using json::field;
  using R = ProductLotEntry;
  return json::record_fields<R>("ProductLotEntry", field("local_id", &R::local_id),
                                field("remote_id", &R::remote_id), field("product_id", &R::product_id),
                                field("lote", &R::lote), field("expiration_date", &R::expiration_date),
                                field("qty", &R::qty));
}

}  // namespace mq::inventory
