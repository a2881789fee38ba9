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

// The head a sale and its return are both sent with: the document, its
// warehouse and client, its receipt type and its figures. Each adds its own
// fields around it.
struct SaleHeadItem {
  std::string local_id;
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::string receipt_type;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  double tax_rate = 0;
  money::Money shipping;
  std::optional<std::string> notes;
};
constexpr auto json_record(const SaleHeadItem*) { return json::record_of<SaleHeadItem>("SaleHeadItem"); }

struct SaleItem : SaleHeadItem {
  money::Money discount;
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
// The fields after the head's may be left off the array form.
constexpr auto json_record(const SaleItem*) {
  using json::member;
  using R = SaleItem;
  constexpr auto kTrailing = json::Presence::OptionalDefaulted;
  return json::record_extending<R, SaleHeadItem>(
      "SaleItem", json::after<&R::tax_rate>(member<&R::discount>()), member<&R::auto_invoice>(),
      member<&R::calculation_snapshot_json>(), member<&R::credit_type>(kTrailing), member<&R::due_date>(kTrailing),
      member<&R::installments>(kTrailing), member<&R::installment_period>(kTrailing),
      member<&R::client_local_id>(kTrailing), member<&R::rucadicional_id>(kTrailing),
      member<&R::work_order_local_id>(kTrailing), member<&R::invoice_emission_mode>(kTrailing),
      member<&R::establecimiento_id>(kTrailing), member<&R::ptoemision_id>(kTrailing),
      member<&R::establecimiento_code>(kTrailing), member<&R::pto_emision_code>(kTrailing),
      member<&R::dir_establecimiento>(kTrailing), member<&R::remote_ref>(kTrailing),
      member<&R::quotation_local_id>(kTrailing));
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
  using R = SaleDetailItem;
  return json::record_of<R>(
      "SaleDetailItem", json::member<&R::line_cost>(json::Presence::OptionalDefaulted).left_out_when_absent(),
      json::member<&R::line_cost_includes_tax>(json::Presence::OptionalDefaulted).left_out_when_absent(),
      json::member<&R::unit_cost>(json::Presence::OptionalDefaulted),
      json::member<&R::promotion_local_id>(json::Presence::OptionalDefaulted).left_out_when_absent(),
      json::member<&R::promotion_name>(json::Presence::OptionalDefaulted).left_out_when_absent());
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
  using R = PaymentItem;
  return json::record_of<R>("PaymentItem", json::member<&R::user_id>(json::Presence::OptionalDefaulted));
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
  using R = CreateSaleRequest;
  return json::record_of<R>("CreateSaleRequest", json::member<&R::acting_user_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::terminal_device_id>(json::Presence::OptionalDefaulted));
}

// Why one correction of a payment is not allowed.
struct PaymentCorrectionBlock {
  std::string code;
  std::string message;
};
constexpr auto json_record(const PaymentCorrectionBlock*) {
  return json::record_of<PaymentCorrectionBlock>("PaymentCorrectionBlock");
}

// What may still be corrected on a payment: each block absent when allowed.
struct PaymentCorrection {
  std::optional<PaymentCorrectionBlock> edit;
  std::optional<PaymentCorrectionBlock> delete_;
  bool note_only = false;
};
constexpr auto json_record(const PaymentCorrection*) {
  using R = PaymentCorrection;
  return json::record_of<R>("PaymentCorrection", json::member<&R::delete_>().keyed("delete"));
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
constexpr auto json_record(const SaleDetailPayment*) { return json::record_of<SaleDetailPayment>("SaleDetailPayment"); }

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
