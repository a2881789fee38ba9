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
constexpr auto json_record(const SalePaymentRecord*) { return json::record_of<SalePaymentRecord>("SalePaymentRecord"); }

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
  using R = UpdateSalePaymentRequest;
  return json::record_of<R>("UpdateSalePaymentRequest", json::member<&R::change>().or_default(money::Money{}));
}


// What a correction left on the payment's sale.
struct SalePaymentCorrectionResult {
  std::string payment_local_id;
  std::string sale_local_id;
  double new_paid = 0;
  std::string new_statut;
};
constexpr auto json_record(const SalePaymentCorrectionResult*) {
  return json::record_of<SalePaymentCorrectionResult>("SalePaymentCorrectionResult");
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
  return json::record_of<PaymentCorrectionNotice>("PaymentCorrectionNotice");
}

}  // namespace mq::payment_corrections
