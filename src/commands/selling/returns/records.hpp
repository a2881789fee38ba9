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

#include "commands/selling/sales/records.hpp"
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
  return json::record_of<AddSaleReturnPaymentRequest>("AddSaleReturnPaymentRequest");
}

// The header of a sale return, also the stored return a creation answers:
// the sale's head with the sale returned and what kind of document it
// amends. The refund and state fields at the end may be left off the array
// form.
struct SaleReturnItem : sales::SaleHeadItem {
  std::string sale_local_id;
  std::string doc_mod_kind;
  double discount = 0;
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
  using json::after;
  using json::member;
  using R = SaleReturnItem;
  constexpr auto kTrailing = json::Presence::OptionalDefaulted;
  return json::record_extending<R, sales::SaleHeadItem>(
      "SaleReturnItem", after<&R::warehouse_id>(member<&R::sale_local_id>()),
      after<&R::receipt_type>(member<&R::doc_mod_kind>()), after<&R::tax_rate>(member<&R::discount>()),
      member<&R::statut>(), member<&R::type_return>(), member<&R::sri_state>(kTrailing),
      member<&R::restock_inventory>(kTrailing), member<&R::return_condition>(kTrailing),
      member<&R::refund_payment_method_id>(kTrailing), member<&R::refund_bank_account_id>(kTrailing),
      member<&R::refund_amount>(kTrailing), member<&R::paid_amount>(kTrailing),
      member<&R::payment_statut>(kTrailing));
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
  return json::record_of<SaleReturnDetailItem>("SaleReturnDetailItem");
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
  using R = CreateSaleReturnRequest;
  return json::record_of<R>("CreateSaleReturnRequest",
                            json::member<&R::restock_inventory>(json::Presence::OptionalDefaulted),
                            json::member<&R::return_condition>(json::Presence::OptionalDefaulted),
                            json::member<&R::refund_amount>(json::Presence::OptionalDefaulted));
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
constexpr auto json_record(const ReturnableSaleRow*) { return json::record_of<ReturnableSaleRow>("ReturnableSaleRow"); }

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
  return json::record_of<ReturnableSaleLine>("ReturnableSaleLine");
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
constexpr auto json_record(const SaleForReturn*) { return json::record_of<SaleForReturn>("SaleForReturn"); }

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
  using R = SaleReturnPaymentRow;
  return json::record_of<R>("SaleReturnPaymentRow", json::member<&R::ref>().keyed("ref_"));
}

}  // namespace mq::returns
