// The request of a new quotation as the page and LAN terminals send it under
// the `request` argument: the header and its lines. Keys are snake_case and
// matched exactly on both roads; the array form may leave off only the
// header's trailing `ref`. What the values mean is the creation's to judge:
// decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::quotations {

// The header of a quotation.
struct QuotationItem {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string receipt_type;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  double tax_rate = 0;
  money::Money discount;
  money::Money shipping;
  std::optional<std::string> notes;
  std::string statut;
  std::optional<std::string> ref;
};
constexpr auto json_record(const QuotationItem*) {
  using R = QuotationItem;
  return json::record_of<R>("QuotationItem", json::member<&R::client_local_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::ref>(json::Presence::OptionalDefaulted));
}

// One quotation line; like a sale line, it may have no sale unit.
struct QuotationDetailItem {
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  money::Money total;
  double tax_net = 0;
  std::string tax_method;
  double discount = 0;
  std::string discount_method;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  std::optional<std::string> type_product;
};
constexpr auto json_record(const QuotationDetailItem*) {
  return json::record_of<QuotationDetailItem>("QuotationDetailItem");
}

struct CreateQuotationRequest {
  QuotationItem quotation;
  std::vector<QuotationDetailItem> details;
  std::string device_id;
};
constexpr auto json_record(const CreateQuotationRequest*) {
  return json::record_of<CreateQuotationRequest>("CreateQuotationRequest");
}

}  // namespace mq::quotations
