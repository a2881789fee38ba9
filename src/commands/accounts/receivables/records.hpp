// The requests of payments on sales with a balance, one or a batch, as the
// page and LAN terminals send them under the `request` argument, and the
// answers of the receivables commands. Keys are snake_case and matched exactly on
// both roads. What the values mean is the
// commands' to judge: decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/sales/records.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::receivables {

// One payment on a sale with a balance.
struct ReceivablePaymentRequest {
  std::string sale_local_id;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  money::Money amount;
  money::Money change;
  std::optional<std::string> notes;
  std::optional<std::string> nota_pago;
  std::optional<std::string> payment_group;
  std::optional<std::string> payphone_client_transaction_id;
  std::string date;
  std::string device_id;
};
constexpr auto json_record(const ReceivablePaymentRequest*) {
  return json::record_of<ReceivablePaymentRequest>("ReceivablePaymentRequest");
}

struct BatchPaymentRequest {
  std::vector<ReceivablePaymentRequest> payments;
  std::string device_id;
};
constexpr auto json_record(const BatchPaymentRequest*) {
  return json::record_of<BatchPaymentRequest>("BatchPaymentRequest");
}

// One sale with an open balance, as both receivable lists answer it. The
// client members come from the matched client row, none when no row matched.
struct ReceivableRow : sales::SaleRowHead {
  std::optional<std::string> doc_name;
  std::string sri_state;
  std::string sync_status;
  std::optional<std::string> due_date;
  std::optional<std::string> client_local_id;
  std::optional<std::string> client_phone;
};
constexpr auto json_record(const ReceivableRow*) {
  using R = ReceivableRow;
  return json::record_extending_members<R, sales::SaleRowHead>(
      "ReceivableRow", json::member<&R::doc_name>(), json::member<&R::sri_state>(), json::member<&R::sync_status>(),
      json::member<&R::due_date>(), json::member<&R::client_local_id>(), json::member<&R::client_phone>());
}

struct ReceivablesPage {
  std::vector<ReceivableRow> receivables;
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const ReceivablesPage*) { return json::record_of<ReceivablesPage>("ReceivablesPage"); }

// What one recorded payment changed on its sale.
struct ReceivablePaymentResult {
  std::string payment_local_id;
  std::string sale_local_id;
  std::string client_name;
  std::string date;
  double amount = 0;
  double change = 0;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  double new_paid = 0;
  double grand_total = 0;
  double retention_amount = 0;
  std::string new_statut;
  std::optional<std::string> remote_ref;
};
constexpr auto json_record(const ReceivablePaymentResult*) {
  return json::record_of<ReceivablePaymentResult>("ReceivablePaymentResult");
}

}  // namespace mq::receivables
