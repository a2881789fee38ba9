// A sale payment as the correction rules read it, deleted rows included,
// what the rules need of its sale, and the request and answer of a
// correction. The request's keys are snake_case and matched exactly on both
// roads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::payment_corrections {

struct SalePaymentRecord {
  std::string local_id;
  std::string sale_local_id;
  std::optional<std::int64_t> remote_id;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string date;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  double montant = 0;
  double change_amount = 0;
  std::optional<std::string> notes;
  std::optional<std::string> nota_pago;
  std::optional<std::string> payment_group;
  std::optional<std::string> payphone_client_transaction_id;
  std::optional<std::string> box_id;
  std::optional<std::string> deleted_at;
};
constexpr auto json_record(const SalePaymentRecord*) {
  using json::field;
  using R = SalePaymentRecord;
  return json::record_fields<R>(
      "SalePaymentRecord", field("local_id", &R::local_id), field("sale_local_id", &R::sale_local_id),
      field("remote_id", &R::remote_id), field("empresa_id", &R::empresa_id), field("user_id", &R::user_id),
      field("date", &R::date), field("payment_method_id", &R::payment_method_id),
      field("bank_account_id", &R::bank_account_id), field("montant", &R::montant),
      field("change_amount", &R::change_amount), field("notes", &R::notes), field("nota_pago", &R::nota_pago),
      field("payment_group", &R::payment_group),
      field("payphone_client_transaction_id", &R::payphone_client_transaction_id), field("box_id", &R::box_id),
      field("deleted_at", &R::deleted_at));
}

struct SaleCorrectionFacts {
  double grand_total = 0;
  double paid_amount = 0;
  double retention_amount = 0;
  std::string sri_state;
  std::string receipt_type;
  std::int64_t returns_count = 0;
  double returns_total = 0;
  bool deleted = false;
  bool cancelled = false;
};

// New values of one payment of a sale. `change` alone may be left out; the
// array form still needs every element, as `notes` follows it.
struct UpdateSalePaymentRequest {
  std::string payment_local_id;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  money::Money amount;
  money::Money change;
  std::optional<std::string> notes;
  std::optional<std::string> nota_pago;
};
constexpr auto json_record(const UpdateSalePaymentRequest*) {
  using json::field;
  using R = UpdateSalePaymentRequest;
  return json::record_fields<R>(
      "UpdateSalePaymentRequest",
      field("payment_local_id", &R::payment_local_id),
      field("payment_method_id", &R::payment_method_id),
      field("bank_account_id", &R::bank_account_id),
      field("amount", &R::amount),
      field("change", &R::change).or_default(money::Money{}),
      field("notes", &R::notes),
      field("nota_pago", &R::nota_pago));
}


// What a correction left on the payment's sale.
struct SalePaymentCorrectionResult {
  std::string payment_local_id;
  std::string sale_local_id;
  double new_paid = 0;
  std::string new_statut;
};
constexpr auto json_record(const SalePaymentCorrectionResult*) {
  using json::field;
  using R = SalePaymentCorrectionResult;
  return json::record_fields<R>("SalePaymentCorrectionResult", field("payment_local_id", &R::payment_local_id),
                                field("sale_local_id", &R::sale_local_id), field("new_paid", &R::new_paid),
                                field("new_statut", &R::new_statut));
}

// A correction the cloud refused for good, as the page shows it until the
// user dismisses it.
struct PaymentCorrectionNotice {
  std::string event_id;
  std::string kind;
  bool reverted = false;
  double amount = 0;
  std::optional<std::string> sale_ref;
  std::string message;
  std::string occurred_at;
};
constexpr auto json_record(const PaymentCorrectionNotice*) {
  using json::field;
  using R = PaymentCorrectionNotice;
  return json::record_fields<R>("PaymentCorrectionNotice", field("event_id", &R::event_id), field("kind", &R::kind),
                                field("reverted", &R::reverted), field("amount", &R::amount),
                                field("sale_ref", &R::sale_ref), field("message", &R::message),
                                field("occurred_at", &R::occurred_at));
}

}  // namespace mq::payment_corrections
