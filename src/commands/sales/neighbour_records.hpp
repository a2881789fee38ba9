// The request records that the commands beside the sale take under their
// `request` argument (returns, held carts, quotations, receivable payments,
// expenses), and the cloud's accounting answer on a pushed sale. Keys are
// snake_case and matched exactly on both roads; the array form may leave off
// only the trailing fields that older senders do not know. What the values
// mean is each command's to judge: decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::sales {


// A payment on a sale return.
struct AddSaleReturnPaymentRequest {
  std::string sale_return_local_id;
  double amount = 0;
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
// The return records take every position in their array form, the optional
// ones included (null there means absent).
struct SaleReturnItem {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::string sale_local_id;
  std::int64_t client_id = 0;
  std::string receipt_type;
  std::string doc_mod_kind;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  double shipping = 0;
  std::optional<std::string> notes;
  std::string statut;
  std::string type_return;
  std::optional<std::string> sri_state;
  std::optional<bool> restock_inventory;
  std::optional<std::string> return_condition;
  std::optional<std::int64_t> refund_payment_method_id;
  std::optional<std::int64_t> refund_bank_account_id;
  std::optional<double> refund_amount;
  std::optional<double> paid_amount;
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
      field("sri_state", &R::sri_state),
      field("restock_inventory", &R::restock_inventory),
      field("return_condition", &R::return_condition),
      field("refund_payment_method_id", &R::refund_payment_method_id),
      field("refund_bank_account_id", &R::refund_bank_account_id),
      field("refund_amount", &R::refund_amount),
      field("paid_amount", &R::paid_amount),
      field("payment_statut", &R::payment_statut));
}

// One returned line; a line sold without a sale unit is returned without one.
struct SaleReturnDetailItem {
  std::string local_id;
  std::string sale_detail_local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
  double tax_net = 0;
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
  std::optional<double> refund_amount;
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
      field("restock_inventory", &R::restock_inventory),
      field("return_condition", &R::return_condition),
      field("refund_amount", &R::refund_amount));
}

// A cart put on hold; the client and cart are kept as the page's own JSON text.
struct HoldOrderRequest {
  std::optional<std::int64_t> id;
  std::int64_t warehouse_id = 0;
  std::optional<std::int64_t> client_id;
  std::optional<std::string> client_name;
  std::optional<std::string> client_json;
  std::string cart_json;
  double discount = 0;
  double total = 0;
  std::int64_t item_count = 0;
  bool is_quotation_mode = false;
};
constexpr auto json_record(const HoldOrderRequest*) {
  using json::field;
  using R = HoldOrderRequest;
  return json::record_fields<R>(
      "HoldOrderRequest",
      field("id", &R::id, json::Presence::OptionalDefaulted),
      field("warehouse_id", &R::warehouse_id),
      field("client_id", &R::client_id),
      field("client_name", &R::client_name),
      field("client_json", &R::client_json),
      field("cart_json", &R::cart_json),
      field("discount", &R::discount),
      field("total", &R::total),
      field("item_count", &R::item_count),
      field("is_quotation_mode", &R::is_quotation_mode));
}

// The header of a quotation.
struct QuotationItem {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string receipt_type;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  double shipping = 0;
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
      field("client_local_id", &R::client_local_id),
      field("receipt_type", &R::receipt_type),
      field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate),
      field("discount", &R::discount),
      field("shipping", &R::shipping),
      field("notes", &R::notes),
      field("statut", &R::statut),
      field("ref", &R::ref));
}

// One quotation line; like a sale line, it may have no sale unit.
struct QuotationDetailItem {
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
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

// One payment on a sale with a balance.
struct ReceivablePaymentRequest {
  std::string sale_local_id;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  double amount = 0;
  double change = 0;
  std::optional<std::string> notes;
  std::optional<std::string> nota_pago;
  std::optional<std::string> payment_group;
  std::optional<std::string> payphone_client_transaction_id;
  std::string date;
  std::string device_id;
};
constexpr auto json_record(const ReceivablePaymentRequest*) {
  using json::field;
  using R = ReceivablePaymentRequest;
  return json::record_fields<R>(
      "ReceivablePaymentRequest",
      field("sale_local_id", &R::sale_local_id),
      field("payment_method_id", &R::payment_method_id),
      field("bank_account_id", &R::bank_account_id),
      field("amount", &R::amount),
      field("change", &R::change),
      field("notes", &R::notes),
      field("nota_pago", &R::nota_pago),
      field("payment_group", &R::payment_group),
      field("payphone_client_transaction_id", &R::payphone_client_transaction_id),
      field("date", &R::date),
      field("device_id", &R::device_id));
}

struct BatchPaymentRequest {
  std::vector<ReceivablePaymentRequest> payments;
  std::string device_id;
};
constexpr auto json_record(const BatchPaymentRequest*) {
  using json::field;
  using R = BatchPaymentRequest;
  return json::record_fields<R>(
      "BatchPaymentRequest",
      field("payments", &R::payments),
      field("device_id", &R::device_id));
}

// An expense as the page enters it.
struct CreateExpenseRequest {
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t expense_category_id = 0;
  std::string details;
  double amount = 0;
  std::optional<std::string> metodo_pago;
  std::optional<std::int64_t> metodo_pago_id;
  std::optional<std::int64_t> bank_account_id;
};
constexpr auto json_record(const CreateExpenseRequest*) {
  using json::field;
  using R = CreateExpenseRequest;
  return json::record_fields<R>(
      "CreateExpenseRequest",
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("expense_category_id", &R::expense_category_id),
      field("details", &R::details),
      field("amount", &R::amount),
      field("metodo_pago", &R::metodo_pago),
      field("metodo_pago_id", &R::metodo_pago_id),
      field("bank_account_id", &R::bank_account_id));
}

struct UpdateExpenseRequest {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t expense_category_id = 0;
  std::string details;
  double amount = 0;
  std::optional<std::string> metodo_pago;
  std::optional<std::int64_t> metodo_pago_id;
  std::optional<std::int64_t> bank_account_id;
};
constexpr auto json_record(const UpdateExpenseRequest*) {
  using json::field;
  using R = UpdateExpenseRequest;
  return json::record_fields<R>(
      "UpdateExpenseRequest",
      field("local_id", &R::local_id),
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("expense_category_id", &R::expense_category_id),
      field("details", &R::details),
      field("amount", &R::amount),
      field("metodo_pago", &R::metodo_pago),
      field("metodo_pago_id", &R::metodo_pago_id),
      field("bank_account_id", &R::bank_account_id));
}

struct DeleteExpenseRequest {
  std::string local_id;
};
constexpr auto json_record(const DeleteExpenseRequest*) {
  using json::field;
  using R = DeleteExpenseRequest;
  return json::record_fields<R>(
      "DeleteExpenseRequest",
      field("local_id", &R::local_id));
}

// The cloud's answer on the accounting of a pushed sale; its diagnostics are kept
// as sent, whatever their shape.
struct AccountingSyncResponse {
  std::string status;
  std::optional<std::int64_t> error_id;
  std::optional<std::string> message;
  std::optional<json::Json> diagnostics;
};
constexpr auto json_record(const AccountingSyncResponse*) {
  using json::field;
  using R = AccountingSyncResponse;
  return json::record_fields<R>(
      "AccountingSyncResponse",
      field("status", &R::status),
      field("error_id", &R::error_id),
      field("message", &R::message),
      field("diagnostics", &R::diagnostics));
}

}  // namespace mq::sales
