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
constexpr auto json_record(const QuotationListRow*) {
  using json::field;
  using R = QuotationListRow;
  return json::record_fields<R>(
      "QuotationListRow", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_name", &R::client_name),
      field("grand_total", &R::grand_total), field("statut", &R::statut), field("sync_status", &R::sync_status),
      field("doc", &R::doc), field("item_count", &R::item_count), field("created_by", &R::created_by),
      field("ref", &R::ref), field("sale_local_id", &R::sale_local_id));
}

struct QuotationsPage {
  std::vector<QuotationListRow> quotations;
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const QuotationsPage*) {
  using json::field;
  using R = QuotationsPage;
  return json::record_fields<R>("QuotationsPage", field("quotations", &R::quotations), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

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
constexpr auto json_record(const QuotationLine*) {
  using json::field;
  using R = QuotationLine;
  return json::record_fields<R>(
      "QuotationLine", field("product_id", &R::product_id), field("product_name", &R::product_name),
      field("product_code", &R::product_code), field("sale_unit_id", &R::sale_unit_id),
      field("quantity", &R::quantity), field("unit_price", &R::unit_price), field("total", &R::total),
      field("tax_net", &R::tax_net), field("tax_method", &R::tax_method), field("discount", &R::discount),
      field("discount_method", &R::discount_method));
}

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
constexpr auto json_record(const QuotationDetail*) {
  using json::field;
  using R = QuotationDetail;
  return json::record_fields<R>(
      "QuotationDetail", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_local_id", &R::client_local_id),
      field("client_name", &R::client_name), field("warehouse_id", &R::warehouse_id),
      field("sub_total", &R::sub_total), field("tax_net", &R::tax_net), field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate), field("discount", &R::discount), field("shipping", &R::shipping),
      field("notes", &R::notes), field("statut", &R::statut), field("sync_status", &R::sync_status),
      field("doc", &R::doc), field("created_by", &R::created_by), field("client_dni", &R::client_dni),
      field("client_phone", &R::client_phone), field("client_email", &R::client_email),
      field("client_address", &R::client_address), field("lines", &R::lines), field("ref", &R::ref),
      field("sale_local_id", &R::sale_local_id));
}

// One sale return of the list, with its credit note's state and its refund.
struct SaleReturnListRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  double grand_total = 0;
  std::string type_return;
  std::string doc_mod_kind;
  std::string statut;
  std::string sync_status;
  std::string doc;
  std::optional<std::string> created_by;
  std::optional<std::string> sri_state;
  std::optional<std::string> nc_doc_name;
  std::optional<std::string> clave_acceso;
  bool has_ride = false;
  std::optional<std::string> infofactura;
  std::optional<std::string> refund_method_name;
  double paid_amount = 0;
  std::string payment_statut;
  std::optional<std::string> return_condition;
  bool restock_inventory = true;
};
constexpr auto json_record(const SaleReturnListRow*) {
  using json::field;
  using R = SaleReturnListRow;
  return json::record_fields<R>(
      "SaleReturnListRow", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_name", &R::client_name),
      field("grand_total", &R::grand_total), field("type_return", &R::type_return),
      field("doc_mod_kind", &R::doc_mod_kind), field("statut", &R::statut), field("sync_status", &R::sync_status),
      field("doc", &R::doc), field("created_by", &R::created_by), field("sri_state", &R::sri_state),
      field("nc_doc_name", &R::nc_doc_name), field("clave_acceso", &R::clave_acceso),
      field("has_ride", &R::has_ride), field("infofactura", &R::infofactura),
      field("refund_method_name", &R::refund_method_name), field("paid_amount", &R::paid_amount),
      field("payment_statut", &R::payment_statut), field("return_condition", &R::return_condition),
      field("restock_inventory", &R::restock_inventory));
}

struct SaleReturnsPage {
  std::vector<SaleReturnListRow> returns;
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const SaleReturnsPage*) {
  using json::field;
  using R = SaleReturnsPage;
  return json::record_fields<R>("SaleReturnsPage", field("returns", &R::returns), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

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
constexpr auto json_record(const SaleReturnLine*) {
  using json::field;
  using R = SaleReturnLine;
  return json::record_fields<R>(
      "SaleReturnLine", field("product_id", &R::product_id), field("product_name", &R::product_name),
      field("product_code", &R::product_code), field("quantity", &R::quantity), field("unit_price", &R::unit_price),
      field("total", &R::total), field("tax_net", &R::tax_net), field("discount", &R::discount));
}

// A return as its row is read: the stored header with its client, creator
// and refund method, and its stored ref.
struct SaleReturnDetailRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  std::string sale_local_id;
  std::string doc_mod_kind;
  std::string type_return;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double discount = 0;
  std::optional<std::string> notes;
  std::string statut;
  std::string sync_status;
  std::optional<std::string> ref;
  std::optional<std::string> created_by;
  std::optional<std::string> refund_method_name;
  double paid_amount = 0;
  std::string payment_statut;
  std::optional<std::string> return_condition;
  bool restock_inventory = true;
};
constexpr auto json_record(const SaleReturnDetailRow*) {
  using json::field;
  using R = SaleReturnDetailRow;
  return json::record_fields<R>(
      "SaleReturnDetailRow", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_name", &R::client_name),
      field("sale_local_id", &R::sale_local_id), field("doc_mod_kind", &R::doc_mod_kind),
      field("type_return", &R::type_return), field("sub_total", &R::sub_total), field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total), field("discount", &R::discount), field("notes", &R::notes),
      field("statut", &R::statut), field("sync_status", &R::sync_status), field("ref", &R::ref),
      field("created_by", &R::created_by), field("refund_method_name", &R::refund_method_name),
      field("paid_amount", &R::paid_amount), field("payment_statut", &R::payment_statut),
      field("return_condition", &R::return_condition), field("restock_inventory", &R::restock_inventory));
}

// One return with its number, lines and refund payments; its ref is not
// answered.
struct SaleReturnDetail : SaleReturnDetailRow {
  std::string doc;
  std::vector<SaleReturnLine> lines;
  std::vector<returns::SaleReturnPaymentRow> payments;
};
constexpr auto json_record(const SaleReturnDetail*) {
  using json::field;
  using R = SaleReturnDetail;
  return json::record_fields<R>(
      "SaleReturnDetail", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_name", &R::client_name),
      field("sale_local_id", &R::sale_local_id), field("doc_mod_kind", &R::doc_mod_kind),
      field("type_return", &R::type_return), field("sub_total", &R::sub_total), field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total), field("discount", &R::discount), field("notes", &R::notes),
      field("statut", &R::statut), field("sync_status", &R::sync_status), field("doc", &R::doc),
      field("created_by", &R::created_by), field("lines", &R::lines),
      field("refund_method_name", &R::refund_method_name), field("paid_amount", &R::paid_amount),
      field("payment_statut", &R::payment_statut), field("return_condition", &R::return_condition),
      field("restock_inventory", &R::restock_inventory), field("payments", &R::payments));
}

}  // namespace mq::quotation_return_screens
