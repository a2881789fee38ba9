// The records of sale returns. The requests (a new return, a refund payment)
// come under the commands' `request` argument: keys are snake_case and matched
// exactly on both roads, and decoding checks the JSON form only, what the
// values mean being the commands' to judge. The answers of the return screen
// and of refund payments are only ever written: every key is always present,
// an absent value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::returns {

// A payment on a sale return.
struct AddSaleReturnPaymentRequest {
  std::string sale_return_local_id;
  money::Money amount;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  std::optional<std::string> date;
  std::optional<std::string> notes;
};
constexpr auto json_record(const AddSaleReturnPaymentRequest*) {
  using json::field;
  using R = AddSaleReturnPaymentRequest;
  return json::record_fields<R>(
      "AddSaleReturnPaymentRequest",
      field("sale_return_local_id", &R::sale_return_local_id),
      field("amount", &R::amount),
      field("payment_method_id", &R::payment_method_id),
      field("bank_account_id", &R::bank_account_id),
      field("date", &R::date),
      field("notes", &R::notes));
}

// The header of a sale return, also the stored return a creation answers.
// The refund and state fields at the end may be left off the array form.
struct SaleReturnItem {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::string sale_local_id;
  std::int64_t client_id = 0;
  std::string receipt_type;
  std::string doc_mod_kind;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  double tax_rate = 0;
  double discount = 0;
  money::Money shipping;
  std::optional<std::string> notes;
  std::string statut;
  std::string type_return;
  std::optional<std::string> sri_state;
  std::optional<bool> restock_inventory;
  std::optional<std::string> return_condition;
  std::optional<std::int64_t> refund_payment_method_id;
  std::optional<std::int64_t> refund_bank_account_id;
  std::optional<money::Money> refund_amount;
  std::optional<money::Money> paid_amount;
  std::optional<std::string> payment_statut;
};
constexpr auto json_record(const SaleReturnItem*) {
  using json::field;
  using R = SaleReturnItem;
  return json::record_fields<R>(
      "SaleReturnItem",
      field("local_id", &R::local_id),
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("sale_local_id", &R::sale_local_id),
      field("client_id", &R::client_id),
      field("receipt_type", &R::receipt_type),
      field("doc_mod_kind", &R::doc_mod_kind),
      field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate),
      field("discount", &R::discount),
      field("shipping", &R::shipping),
      field("notes", &R::notes),
      field("statut", &R::statut),
      field("type_return", &R::type_return),
      field("sri_state", &R::sri_state, json::Presence::OptionalDefaulted),
      field("restock_inventory", &R::restock_inventory, json::Presence::OptionalDefaulted),
      field("return_condition", &R::return_condition, json::Presence::OptionalDefaulted),
      field("refund_payment_method_id", &R::refund_payment_method_id, json::Presence::OptionalDefaulted),
      field("refund_bank_account_id", &R::refund_bank_account_id, json::Presence::OptionalDefaulted),
      field("refund_amount", &R::refund_amount, json::Presence::OptionalDefaulted),
      field("paid_amount", &R::paid_amount, json::Presence::OptionalDefaulted),
      field("payment_statut", &R::payment_statut, json::Presence::OptionalDefaulted));
}

// One returned line; a line sold without a sale unit is returned without one.
struct SaleReturnDetailItem {
  std::string local_id;
  std::string sale_detail_local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  money::Money total;
  double tax_net = 0;  // the line's rate
  std::string tax_method;
  double discount = 0;
  std::string discount_method;
};
constexpr auto json_record(const SaleReturnDetailItem*) {
  using json::field;
  using R = SaleReturnDetailItem;
  return json::record_fields<R>(
      "SaleReturnDetailItem",
      field("local_id", &R::local_id),
      field("sale_detail_local_id", &R::sale_detail_local_id),
      field("product_id", &R::product_id),
      field("sale_unit_id", &R::sale_unit_id),
      field("quantity", &R::quantity),
      field("unit_price", &R::unit_price),
      field("total", &R::total),
      field("tax_net", &R::tax_net),
      field("tax_method", &R::tax_method),
      field("discount", &R::discount),
      field("discount_method", &R::discount_method));
}

struct CreateSaleReturnRequest {
  SaleReturnItem sale_return;
  std::vector<SaleReturnDetailItem> details;
  bool is_total = false;
  std::string device_id;
  std::optional<bool> restock_inventory;
  std::optional<std::string> return_condition;
  std::optional<money::Money> refund_amount;
};
constexpr auto json_record(const CreateSaleReturnRequest*) {
  using json::field;
  using R = CreateSaleReturnRequest;
  return json::record_fields<R>(
      "CreateSaleReturnRequest",
      field("sale_return", &R::sale_return),
      field("details", &R::details),
      field("is_total", &R::is_total),
      field("device_id", &R::device_id),
      field("restock_inventory", &R::restock_inventory, json::Presence::OptionalDefaulted),
      field("return_condition", &R::return_condition, json::Presence::OptionalDefaulted),
      field("refund_amount", &R::refund_amount, json::Presence::OptionalDefaulted));
}

// One sale found by the return search. `ref_` keeps its trailing underscore:
// the page reads that key.
struct ReturnableSaleRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> ref_;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  std::string receipt_type;
  double grand_total = 0;
  double paid_amount = 0;
  std::string payment_statut;
  std::optional<std::string> type_return;
  bool has_pending_return = false;
};
constexpr auto json_record(const ReturnableSaleRow*) {
  using json::field;
  using R = ReturnableSaleRow;
  return json::record_fields<R>(
      "ReturnableSaleRow",
      field("local_id", &R::local_id),
      field("remote_id", &R::remote_id),
      field("ref_", &R::ref_),
      field("date", &R::date),
      field("client_id", &R::client_id),
      field("client_name", &R::client_name),
      field("receipt_type", &R::receipt_type),
      field("grand_total", &R::grand_total),
      field("paid_amount", &R::paid_amount),
      field("payment_statut", &R::payment_statut),
      field("type_return", &R::type_return),
      field("has_pending_return", &R::has_pending_return));
}

// One sold line with what of it is already back and what may still be.
struct ReturnableSaleLine {
  std::string local_id;
  std::int64_t product_id = 0;
  std::string product_name;
  std::optional<std::string> product_code;
  std::optional<std::int64_t> sale_unit_id;
  double original_quantity = 0;
  double unit_price = 0;
  double total = 0;
  double tax_net = 0;
  std::string tax_method;
  double tax_percent = 0;
  double discount = 0;
  std::string discount_method;
  double already_returned = 0;
  double returnable_quantity = 0;
};
constexpr auto json_record(const ReturnableSaleLine*) {
  using json::field;
  using R = ReturnableSaleLine;
  return json::record_fields<R>(
      "ReturnableSaleLine",
      field("local_id", &R::local_id),
      field("product_id", &R::product_id),
      field("product_name", &R::product_name),
      field("product_code", &R::product_code),
      field("sale_unit_id", &R::sale_unit_id),
      field("original_quantity", &R::original_quantity),
      field("unit_price", &R::unit_price),
      field("total", &R::total),
      field("tax_net", &R::tax_net),
      field("tax_method", &R::tax_method),
      field("tax_percent", &R::tax_percent),
      field("discount", &R::discount),
      field("discount_method", &R::discount_method),
      field("already_returned", &R::already_returned),
      field("returnable_quantity", &R::returnable_quantity));
}

struct SaleForReturn {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> ref_;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  std::string receipt_type;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  double shipping = 0;
  double paid_amount = 0;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> type_return;
  std::vector<ReturnableSaleLine> details;
};
constexpr auto json_record(const SaleForReturn*) {
  using json::field;
  using R = SaleForReturn;
  return json::record_fields<R>(
      "SaleForReturn",
      field("local_id", &R::local_id),
      field("remote_id", &R::remote_id),
      field("ref_", &R::ref_),
      field("date", &R::date),
      field("client_id", &R::client_id),
      field("client_name", &R::client_name),
      field("receipt_type", &R::receipt_type),
      field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate),
      field("discount", &R::discount),
      field("shipping", &R::shipping),
      field("paid_amount", &R::paid_amount),
      field("warehouse_id", &R::warehouse_id),
      field("type_return", &R::type_return),
      field("details", &R::details));
}

// One refund payment of a return, with the names of its method, bank account
// and user looked up for the page. Its reference is written as `ref_`, with
// the trailing underscore terminals read.
struct SaleReturnPaymentRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string sale_return_local_id;
  std::string date;
  std::optional<std::string> ref;
  std::int64_t payment_method_id = 0;
  std::optional<std::string> payment_method_name;
  std::optional<std::int64_t> bank_account_id;
  std::optional<std::string> bank_account_name;
  double montant = 0;
  double change = 0;
  std::optional<std::string> notes;
  std::optional<std::string> user_name;
  std::optional<std::string> box_id;
  std::string sync_status;
  std::string created_at;
};
constexpr auto json_record(const SaleReturnPaymentRow*) {
  using json::field;
  using R = SaleReturnPaymentRow;
  return json::record_fields<R>(
      "SaleReturnPaymentRow",
      field("local_id", &R::local_id),
      field("remote_id", &R::remote_id),
      field("sale_return_local_id", &R::sale_return_local_id),
      field("date", &R::date),
      field("ref_", &R::ref),
      field("payment_method_id", &R::payment_method_id),
      field("payment_method_name", &R::payment_method_name),
      field("bank_account_id", &R::bank_account_id),
      field("bank_account_name", &R::bank_account_name),
      field("montant", &R::montant),
      field("change", &R::change),
      field("notes", &R::notes),
      field("user_name", &R::user_name),
      field("box_id", &R::box_id),
      field("sync_status", &R::sync_status),
      field("created_at", &R::created_at));
}

}  // namespace mq::returns
