// The records of a sale as the page and LAN terminals send them: the header,
// its lines and its payments, inside the request of a new sale. Keys are
// snake_case and matched exactly; the array form may leave off the trailing
// optional fields that older senders do not know. What each value means is
// the sale creation's to judge: decoding checks the JSON form only. Amounts
// are `Money`, rounded once to cents by the money rule as the request is
// read, so the creation's checks and sums work in cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::sales {

struct SaleItem {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::string receipt_type;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  double tax_rate = 0;
  money::Money discount;
  money::Money shipping;
  std::optional<std::string> notes;
  bool auto_invoice = false;
  std::string calculation_snapshot_json;
  std::optional<std::string> credit_type;
  std::optional<std::string> due_date;
  std::optional<std::int64_t> installments;
  std::optional<std::string> installment_period;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::string> work_order_local_id;
  std::optional<std::string> invoice_emission_mode;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
  std::optional<std::string> remote_ref;
  std::optional<std::string> quotation_local_id;
};
constexpr auto json_record(const SaleItem*) {
  using json::field;
  using R = SaleItem;
  return json::record_fields<R>(
      "SaleItem",
      field("local_id", &R::local_id),
      field("date", &R::date),
      field("warehouse_id", &R::warehouse_id),
      field("client_id", &R::client_id),
      field("receipt_type", &R::receipt_type),
      field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net),
      field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate),
      field("discount", &R::discount),
      field("shipping", &R::shipping),
      field("notes", &R::notes),
      field("auto_invoice", &R::auto_invoice),
      field("calculation_snapshot_json", &R::calculation_snapshot_json),
      field("credit_type", &R::credit_type, json::Presence::OptionalDefaulted),
      field("due_date", &R::due_date, json::Presence::OptionalDefaulted),
      field("installments", &R::installments, json::Presence::OptionalDefaulted),
      field("installment_period", &R::installment_period, json::Presence::OptionalDefaulted),
      field("client_local_id", &R::client_local_id, json::Presence::OptionalDefaulted),
      field("rucadicional_id", &R::rucadicional_id, json::Presence::OptionalDefaulted),
      field("work_order_local_id", &R::work_order_local_id, json::Presence::OptionalDefaulted),
      field("invoice_emission_mode", &R::invoice_emission_mode, json::Presence::OptionalDefaulted),
      field("establecimiento_id", &R::establecimiento_id, json::Presence::OptionalDefaulted),
      field("ptoemision_id", &R::ptoemision_id, json::Presence::OptionalDefaulted),
      field("establecimiento_code", &R::establecimiento_code, json::Presence::OptionalDefaulted),
      field("pto_emision_code", &R::pto_emision_code, json::Presence::OptionalDefaulted),
      field("dir_establecimiento", &R::dir_establecimiento, json::Presence::OptionalDefaulted),
      field("remote_ref", &R::remote_ref, json::Presence::OptionalDefaulted),
      field("quotation_local_id", &R::quotation_local_id, json::Presence::OptionalDefaulted));
}

struct SaleDetailItem {
  std::optional<double> line_cost;
  std::optional<bool> line_cost_includes_tax;
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double unit_price_for_backend = 0;
  std::optional<double> unit_cost;
  money::Money subtotal;
  money::Money taxe;
  money::Money total_price;
  money::Money discount_net;
  double discount = 0;
  std::string discount_method;
  double discount_distributed = 0;
  double individual_discount_on_subtotal = 0;
  double tax_percent = 0;
  std::string tax_method;
  std::optional<std::int64_t> tax_id;
  std::optional<std::string> type_product;
  std::optional<double> snapshot_base_original;
  std::optional<double> snapshot_discount_individual;
  std::optional<double> snapshot_discount_global;
  std::optional<double> snapshot_discount_total;
  std::optional<double> snapshot_subtotal;
  std::optional<double> snapshot_tax;
  std::optional<double> snapshot_line_total;
  std::optional<double> snapshot_net_unit_price;
  std::optional<std::string> snapshot_calculation_version;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  std::optional<std::string> custom_name;
  std::optional<std::string> custom_code;
  std::optional<std::string> pharmacy_split_parent_local_id;
  std::optional<std::string> product_date_local_id;
  std::optional<double> pvp;
  std::optional<std::string> promotion_local_id;
  std::optional<std::string> promotion_name;
};
// The cost and promotion keys are left out while they hold nothing, as the
// cloud and the terminals read a line's JSON.
constexpr auto json_record(const SaleDetailItem*) {
  using json::field;
  using R = SaleDetailItem;
  return json::record_fields<R>(
      "SaleDetailItem",
      field("line_cost", &R::line_cost, json::Presence::OptionalDefaulted).left_out_when_absent(),
      field("line_cost_includes_tax", &R::line_cost_includes_tax, json::Presence::OptionalDefaulted)
          .left_out_when_absent(),
      field("local_id", &R::local_id),
      field("product_id", &R::product_id),
      field("sale_unit_id", &R::sale_unit_id),
      field("quantity", &R::quantity),
      field("unit_price", &R::unit_price),
      field("unit_price_for_backend", &R::unit_price_for_backend),
      field("unit_cost", &R::unit_cost, json::Presence::OptionalDefaulted),
      field("subtotal", &R::subtotal),
      field("taxe", &R::taxe),
      field("total_price", &R::total_price),
      field("discount_net", &R::discount_net),
      field("discount", &R::discount),
      field("discount_method", &R::discount_method),
      field("discount_distributed", &R::discount_distributed),
      field("individual_discount_on_subtotal", &R::individual_discount_on_subtotal),
      field("tax_percent", &R::tax_percent),
      field("tax_method", &R::tax_method),
      field("tax_id", &R::tax_id),
      field("type_product", &R::type_product),
      field("snapshot_base_original", &R::snapshot_base_original),
      field("snapshot_discount_individual", &R::snapshot_discount_individual),
      field("snapshot_discount_global", &R::snapshot_discount_global),
      field("snapshot_discount_total", &R::snapshot_discount_total),
      field("snapshot_subtotal", &R::snapshot_subtotal),
      field("snapshot_tax", &R::snapshot_tax),
      field("snapshot_line_total", &R::snapshot_line_total),
      field("snapshot_net_unit_price", &R::snapshot_net_unit_price),
      field("snapshot_calculation_version", &R::snapshot_calculation_version),
      field("product_name", &R::product_name),
      field("product_code", &R::product_code),
      field("custom_name", &R::custom_name),
      field("custom_code", &R::custom_code),
      field("pharmacy_split_parent_local_id", &R::pharmacy_split_parent_local_id),
      field("product_date_local_id", &R::product_date_local_id),
      field("pvp", &R::pvp),
      field("promotion_local_id", &R::promotion_local_id, json::Presence::OptionalDefaulted).left_out_when_absent(),
      field("promotion_name", &R::promotion_name, json::Presence::OptionalDefaulted).left_out_when_absent());
}

struct PaymentItem {
  std::string local_id;
  std::string date;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  money::Money amount;
  money::Money change;
  std::optional<std::string> notes;
  std::optional<std::string> nota_pago;
  std::optional<std::string> payment_group;
  std::optional<std::string> payphone_client_transaction_id;
  std::optional<std::int64_t> user_id;
};
constexpr auto json_record(const PaymentItem*) {
  using json::field;
  using R = PaymentItem;
  return json::record_fields<R>(
      "PaymentItem",
      field("local_id", &R::local_id),
      field("date", &R::date),
      field("payment_method_id", &R::payment_method_id),
      field("bank_account_id", &R::bank_account_id),
      field("amount", &R::amount),
      field("change", &R::change),
      field("notes", &R::notes),
      field("nota_pago", &R::nota_pago),
      field("payment_group", &R::payment_group),
      field("payphone_client_transaction_id", &R::payphone_client_transaction_id),
      field("user_id", &R::user_id, json::Presence::OptionalDefaulted));
}

struct CreateSaleRequest {
  SaleItem sale;
  std::vector<SaleDetailItem> details;
  std::vector<PaymentItem> payments;
  std::string device_id;
  std::optional<std::int64_t> acting_user_id;
  std::optional<std::string> terminal_device_id;
};
constexpr auto json_record(const CreateSaleRequest*) {
  using json::field;
  using R = CreateSaleRequest;
  return json::record_fields<R>(
      "CreateSaleRequest", field("sale", &R::sale), field("details", &R::details),
      field("payments", &R::payments), field("device_id", &R::device_id),
      field("acting_user_id", &R::acting_user_id, json::Presence::OptionalDefaulted),
      field("terminal_device_id", &R::terminal_device_id, json::Presence::OptionalDefaulted));
}

// Why one correction of a payment is not allowed.
struct PaymentCorrectionBlock {
  std::string code;
  std::string message;
};
constexpr auto json_record(const PaymentCorrectionBlock*) {
  using json::field;
  using R = PaymentCorrectionBlock;
  return json::record_fields<R>("PaymentCorrectionBlock", field("code", &R::code), field("message", &R::message));
}

// What may still be corrected on a payment: each block absent when allowed.
struct PaymentCorrection {
  std::optional<PaymentCorrectionBlock> edit;
  std::optional<PaymentCorrectionBlock> delete_;
  bool note_only = false;
};
constexpr auto json_record(const PaymentCorrection*) {
  using json::field;
  using R = PaymentCorrection;
  return json::record_fields<R>("PaymentCorrection", field("edit", &R::edit), field("delete", &R::delete_),
                                field("note_only", &R::note_only));
}

struct SaleDetailPayment {
  std::string local_id;
  std::string date;
  std::string payment_method_name;
  std::optional<std::string> bank_name;
  double montant = 0;
  double change_amount = 0;
  std::optional<std::string> notes;
  std::optional<std::int64_t> payment_method_id;
  std::optional<std::int64_t> bank_account_id;
  std::optional<std::string> nota_pago;
  // Null only in a row read without the correction rules; the sale detail
  // and the payment list always fill it. Never an invented "allowed".
  std::optional<PaymentCorrection> correction;
};
constexpr auto json_record(const SaleDetailPayment*) {
  using json::field;
  using R = SaleDetailPayment;
  return json::record_fields<R>(
      "SaleDetailPayment", field("local_id", &R::local_id), field("date", &R::date),
      field("payment_method_name", &R::payment_method_name), field("bank_name", &R::bank_name),
      field("montant", &R::montant), field("change_amount", &R::change_amount), field("notes", &R::notes),
      field("payment_method_id", &R::payment_method_id), field("bank_account_id", &R::bank_account_id),
      field("nota_pago", &R::nota_pago), field("correction", &R::correction));
}

// How every list of sales opens its row: the sale, its client and what is
// owed on it. The sales list and the receivables lists build their rows on
// it, each with its own field table.
struct SaleRowHead {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  std::string receipt_type;
  double grand_total = 0;
  double paid_amount = 0;
  double retention_amount = 0;
  double balance = 0;
  std::string payment_statut;
  std::optional<std::string> remote_ref;
};

}  // namespace mq::sales
