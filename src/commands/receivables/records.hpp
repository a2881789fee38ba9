// The requests of payments on sales with a balance, one or a batch, and of
// the change of one sale payment, as the page and LAN terminals send them
// under the `request` argument. Keys are snake_case and matched exactly on
// both roads. What the values mean is the
// commands' to judge: decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::receivables {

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

// New values of one payment of a sale. `change` alone may be left out; the
// array form still needs every element, as `notes` follows it.
struct UpdateSalePaymentRequest {
  std::string payment_local_id;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  double amount = 0;
  double change = 0;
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
      field("change", &R::change).or_default(0.0),
      field("notes", &R::notes),
      field("nota_pago", &R::nota_pago));
}

}  // namespace mq::receivables
