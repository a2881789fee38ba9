// The answers of the quotation and return screens: the paged lists, one
// quotation with its client's contact data and its lines, one return with
// its lines and refund payments. Written with every key, an absent
// value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/returns/records.hpp"
#include "core/json/record.hpp"

namespace mq::quotation_return_screens {

// One quotation of the list, with its client's name and its line count.
struct QuotationListRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  double grand_total = 0;
  std::string statut;
  std::string sync_status;
  std::string doc;
  std::int64_t item_count = 0;
  std::optional<std::string> created_by;
  std::optional<std::string> ref;
  std::optional<std::string> sale_local_id;
};
constexpr auto json_record(const QuotationListRow*) { return json::record_of<QuotationListRow>("QuotationListRow"); }

struct QuotationsPage {
  std::vector<QuotationListRow> quotations;
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const QuotationsPage*) { return json::record_of<QuotationsPage>("QuotationsPage"); }

// One stored quotation line.
struct QuotationLine {
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
  double tax_net = 0;
  std::string tax_method;
  double discount = 0;
  std::string discount_method;
};
constexpr auto json_record(const QuotationLine*) { return json::record_of<QuotationLine>("QuotationLine"); }

struct QuotationDetail {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string client_name;
  std::int64_t warehouse_id = 0;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  double shipping = 0;
  std::optional<std::string> notes;
  std::string statut;
  std::string sync_status;
  std::string doc;
  std::optional<std::string> created_by;
  std::optional<std::string> client_dni;
  std::optional<std::string> client_phone;
  std::optional<std::string> client_email;
  std::optional<std::string> client_address;
  std::vector<QuotationLine> lines;
  std::optional<std::string> ref;
  std::optional<std::string> sale_local_id;
};
constexpr auto json_record(const QuotationDetail*) { return json::record_of<QuotationDetail>("QuotationDetail"); }

// What a return's list row and its detail share: the return, its client,
// its state and author, and its refund.
struct SaleReturnRowHead {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  std::string statut;
  std::string sync_status;
  std::optional<std::string> created_by;
  std::optional<std::string> refund_method_name;
  double paid_amount = 0;
  std::string payment_statut;
  std::optional<std::string> return_condition;
  bool restock_inventory = true;
};
constexpr auto json_record(const SaleReturnRowHead*) { return json::record_of<SaleReturnRowHead>("SaleReturnRowHead"); }

// One sale return of the list, with its credit note's state and its refund.
struct SaleReturnListRow : SaleReturnRowHead {
  double grand_total = 0;
  std::string type_return;
  std::string doc_mod_kind;
  std::string doc;
  std::optional<std::string> sri_state;
  std::optional<std::string> nc_doc_name;
  std::optional<std::string> clave_acceso;
  bool has_ride = false;
  std::optional<std::string> infofactura;
};
constexpr auto json_record(const SaleReturnListRow*) {
  using json::after;
  using json::member;
  using R = SaleReturnListRow;
  return json::record_extending<R, SaleReturnRowHead>(
      "SaleReturnListRow", after<&R::client_name>(member<&R::grand_total>()),
      after<&R::client_name>(member<&R::type_return>()), after<&R::client_name>(member<&R::doc_mod_kind>()),
      after<&R::sync_status>(member<&R::doc>()), after<&R::created_by>(member<&R::sri_state>()),
      after<&R::created_by>(member<&R::nc_doc_name>()), after<&R::created_by>(member<&R::clave_acceso>()),
      after<&R::created_by>(member<&R::has_ride>()), after<&R::created_by>(member<&R::infofactura>()));
}

struct SaleReturnsPage {
  std::vector<SaleReturnListRow> returns;
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const SaleReturnsPage*) { return json::record_of<SaleReturnsPage>("SaleReturnsPage"); }

// One returned line with its product's name and code.
struct SaleReturnLine {
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
  double tax_net = 0;
  double discount = 0;
};
constexpr auto json_record(const SaleReturnLine*) { return json::record_of<SaleReturnLine>("SaleReturnLine"); }

// A return as its row is read: the stored header with its client, creator
// and refund method, and its stored ref.
struct SaleReturnDetailRow : SaleReturnRowHead {
  std::string sale_local_id;
  std::string doc_mod_kind;
  std::string type_return;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double discount = 0;
  std::optional<std::string> notes;
  std::optional<std::string> ref;
};
constexpr auto json_record(const SaleReturnDetailRow*) {
  using json::after;
  using json::member;
  using R = SaleReturnDetailRow;
  return json::record_extending<R, SaleReturnRowHead>(
      "SaleReturnDetailRow", after<&R::client_name>(member<&R::sale_local_id>()),
      after<&R::client_name>(member<&R::doc_mod_kind>()), after<&R::client_name>(member<&R::type_return>()),
      after<&R::client_name>(member<&R::sub_total>()), after<&R::client_name>(member<&R::tax_net>()),
      after<&R::client_name>(member<&R::grand_total>()), after<&R::client_name>(member<&R::discount>()),
      after<&R::client_name>(member<&R::notes>()), after<&R::sync_status>(member<&R::ref>()));
}

// One return with its number, lines and refund payments; its ref is not
// answered.
struct SaleReturnDetail : SaleReturnDetailRow {
  std::string doc;
  std::vector<SaleReturnLine> lines;
  std::vector<returns::SaleReturnPaymentRow> payments;
};
constexpr auto json_record(const SaleReturnDetail*) {
  using json::after;
  using json::member;
  using R = SaleReturnDetail;
  return json::record_extending<R, SaleReturnDetailRow>(
      "SaleReturnDetail", json::leaving_out<&R::ref>(), after<&R::sync_status>(member<&R::doc>()),
      after<&R::created_by>(member<&R::lines>()), member<&R::payments>());
}

}  // namespace mq::quotation_return_screens
