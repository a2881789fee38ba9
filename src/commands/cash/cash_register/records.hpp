// Requests and answers of the cash-box commands. Keys inside the records are
// snake_case on the page's road and the LAN road alike; answers keep their
// declared member order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/cash/cash_cycle/records.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::cash_register {

// ---- requests ----

struct OpenBoxRequest {
  money::Money opening_amount;
  std::int64_t warehouse_id = 0;
  // None lets the opening choose the warehouse's cash management.
  std::optional<std::int64_t> cash_management_id;
};
constexpr auto json_record(const OpenBoxRequest*) {
  using R = OpenBoxRequest;
  return json::record_of<R>("OpenBoxRequest", json::member<&R::cash_management_id>(json::Presence::OptionalDefaulted));
}

struct CreateCashMovementRequest {
  // Accepted and not used. Defaulted though it comes first, so an empty
  // array still fails, naming `movement_type`.
  std::optional<std::int64_t> counterpart_account_id;
  std::string movement_type;
  money::Money amount;
  std::optional<std::string> description;
};
constexpr auto json_record(const CreateCashMovementRequest*) {
  using R = CreateCashMovementRequest;
  return json::record_of<R>("CreateCashMovementRequest",
                            json::member<&R::counterpart_account_id>(json::Presence::OptionalDefaulted));
}

struct ReopenBoxRequest {
  std::string box_local_id;
  money::Money additional_amount;
};
constexpr auto json_record(const ReopenBoxRequest*) { return json::record_of<ReopenBoxRequest>("ReopenBoxRequest"); }

struct DeleteBoxRequest {
  std::string box_local_id;
};
constexpr auto json_record(const DeleteBoxRequest*) { return json::record_of<DeleteBoxRequest>("DeleteBoxRequest"); }

struct DeleteBoxesRequest {
  std::vector<std::string> box_local_ids;
};
constexpr auto json_record(const DeleteBoxesRequest*) {
  return json::record_of<DeleteBoxesRequest>("DeleteBoxesRequest");
}

// ---- answers ----

struct CashRegisterState {
  // Always none here: the cloud cash turn is not offered in this edition.
  std::optional<std::string> cash_cycle_state;
  bool control_enabled = false;
  bool is_open = false;
  std::optional<std::string> local_box_id;
  std::optional<std::int64_t> remote_box_id;
  std::optional<std::string> opened_at;
  std::optional<double> opening_amount;
  std::optional<std::int64_t> cash_management_id;
};
constexpr auto json_record(const CashRegisterState*) { return json::record_of<CashRegisterState>("CashRegisterState"); }

struct CashMovementInfo {
  std::string local_id;
  std::string movement_type;
  double amount = 0;
  std::optional<std::string> description;
  std::string created_at;
};
constexpr auto json_record(const CashMovementInfo*) { return json::record_of<CashMovementInfo>("CashMovementInfo"); }

struct CashMovementTotals {
  double total_ingresos = 0;
  double total_retiros = 0;
};
constexpr auto json_record(const CashMovementTotals*) {
  return json::record_of<CashMovementTotals>("CashMovementTotals");
}

// The live figures of the open box, each rounded to cents.
struct CashRegisterSummary {
  std::int32_t sales_count = 0;
  double total_sales = 0;
  double cash_sales = 0;
  double transfer_sales = 0;
  double card_sales = 0;
  double total_ingresos = 0;
  double total_retiros = 0;
  double cash_expenses = 0;
  double cash_purchase_payments = 0;
  double cash_refunds = 0;
  double cash_advance_deposits = 0;
  double prior_sales_cash_collections = 0;
  double credit_sales = 0;
};
constexpr auto json_record(const CashRegisterSummary*) {
  return json::record_of<CashRegisterSummary>("CashRegisterSummary");
}

// One line sold by the box's owner while the box was open.
struct BoxProductSale {
  std::string date;
  std::string product_name;
  std::string category_name;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
};
constexpr auto json_record(const BoxProductSale*) { return json::record_of<BoxProductSale>("BoxProductSale"); }

// One box of the list with its figures, computed in the list's own statement.
struct BoxListItem {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::int64_t user_id = 0;
  std::int64_t warehouse_id = 0;
  double opening_amount = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int32_t status = 0;
  std::string sync_status;
  std::string created_at;
  std::optional<std::string> deleted_at;
  double total_sales = 0;
  double cash_sales = 0;
  double total_movements = 0;
  double total_expenses = 0;
  double total_purchase_payments = 0;
  double total_refunds = 0;
  double total_close = 0;
  std::optional<double> closing_amount;
  std::optional<std::string> user_name;
};
constexpr auto json_record(const BoxListItem*) { return json::record_of<BoxListItem>("BoxListItem"); }

struct BoxesPage {
  std::vector<BoxListItem> boxes;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 20;
};
constexpr auto json_record(const BoxesPage*) { return json::record_of<BoxesPage>("BoxesPage"); }

// The figures of one box for the page, recomputed from the rows at every
// request. Sums and expected_close are rounded to cents; opening_amount and
// closing_amount come unrounded; closing_amount and difference are both
// null or both set.
struct BoxReport {
  std::string box_id;
  std::optional<std::int64_t> remote_id;
  double opening_amount = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int32_t sales_count = 0;
  double total_sales = 0;
  double cash_sales = 0;
  double transfer_sales = 0;
  double card_sales = 0;
  double total_ingresos = 0;
  double total_retiros = 0;
  double cash_expenses = 0;
  double cash_purchase_payments = 0;
  double cash_refunds = 0;
  double cash_advance_deposits = 0;
  double prior_sales_cash_collections = 0;
  double credit_sales = 0;
  double expected_close = 0;
  std::optional<double> closing_amount;
  std::optional<double> difference;
  std::vector<cash_cycle::CashCount> cash_counts;
  std::string company_name;
  std::string user_name;
};
constexpr auto json_record(const BoxReport*) { return json::record_of<BoxReport>("BoxReport"); }

// The answer of the close report's e-mail: success is always true in an
// answer (a failure is an error sentence). The last two keys appear only
// when the mail went out but the box could not be marked as mailed.
struct BoxCloseEmailResult {
  bool success = true;
  std::string message;
  std::optional<std::string> email;
  std::optional<bool> local_state_persisted;
  std::optional<std::string> local_warning;
};
constexpr auto json_record(const BoxCloseEmailResult*) {
  using R = BoxCloseEmailResult;
  return json::record_of<R>(
      "BoxCloseEmailResult",
      json::member<&R::local_state_persisted>(json::Presence::OptionalDefaulted).left_out_when_absent(),
      json::member<&R::local_warning>(json::Presence::OptionalDefaulted).left_out_when_absent());
}

}  // namespace mq::cash_register
