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
  using json::field;
  using R = QuotationItem;
  return json::record_fields<R>(
      "QuotationItem",
      field("local_id", &R::local_id),
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id, json::Presence::OptionalDefaulted),
      field("receipt_type", &R::receipt_type),
      field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate),
      field("discount", &R::discount),
      field("shipping", &R::shipping),
      field("notes", &R::notes),
      field("statut", &R::statut),
      field("ref", &R::ref, json::Presence::OptionalDefaulted));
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
  using json::field;
  using R = QuotationDetailItem;
  return json::record_fields<R>(
      "QuotationDetailItem",
      field("local_id", &R::local_id),
      field("product_id", &R::product_id),
      field("sale_unit_id", &R::sale_unit_id),
      field("quantity", &R::quantity),
      field("unit_price", &R::unit_price),
      field("total", &R::total),
      field("tax_net", &R::tax_net),
      field("tax_method", &R::tax_method),
      field("discount", &R::discount),
      field("discount_method", &R::discount_method),
      field("product_name", &R::product_name),
      field("product_code", &R::product_code),
      field("type_product", &R::type_product));
}

struct CreateQuotationRequest {
  QuotationItem quotation;
  std::vector<QuotationDetailItem> details;
  std::string device_id;
};
constexpr auto json_record(const CreateQuotationRequest*) {
  using json::field;
  using R = CreateQuotationRequest;
  return json::record_fields<R>(
      "CreateQuotationRequest",
      field("quotation", &R::quotation),
      field("details", &R::details),
      field("device_id", &R::device_id));
}

}  // namespace mq::quotations
