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
  using json::field;
  using R = OpenBoxRequest;
  // The array form may stop after the warehouse.
  return json::record_fields<R>("OpenBoxRequest", field("opening_amount", &R::opening_amount),
                                field("warehouse_id", &R::warehouse_id),
                                field("cash_management_id", &R::cash_management_id, json::Presence::OptionalDefaulted));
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
  using json::field;
  using R = CreateCashMovementRequest;
  return json::record_fields<R>("CreateCashMovementRequest",
                                field("counterpart_account_id", &R::counterpart_account_id, json::Presence::OptionalDefaulted),
                                field("movement_type", &R::movement_type), field("amount", &R::amount),
                                field("description", &R::description));
}

struct ReopenBoxRequest {
  std::string box_local_id;
  money::Money additional_amount;
};
constexpr auto json_record(const ReopenBoxRequest*) {
  using json::field;
  using R = ReopenBoxRequest;
  return json::record_fields<R>("ReopenBoxRequest", field("box_local_id", &R::box_local_id),
                                field("additional_amount", &R::additional_amount));
}

struct DeleteBoxRequest {
  std::string box_local_id;
};
constexpr auto json_record(const DeleteBoxRequest*) {
  using json::field;
  using R = DeleteBoxRequest;
  return json::record_fields<R>("DeleteBoxRequest", field("box_local_id", &R::box_local_id));
}

struct DeleteBoxesRequest {
  std::vector<std::string> box_local_ids;
};
constexpr auto json_record(const DeleteBoxesRequest*) {
  using json::field;
  using R = DeleteBoxesRequest;
  return json::record_fields<R>("DeleteBoxesRequest", field("box_local_ids", &R::box_local_ids));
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
constexpr auto json_record(const CashRegisterState*) {
  using json::field;
  using R = CashRegisterState;
  return json::record_fields<R>("CashRegisterState", field("cash_cycle_state", &R::cash_cycle_state),
                                field("control_enabled", &R::control_enabled), field("is_open", &R::is_open),
                                field("local_box_id", &R::local_box_id), field("remote_box_id", &R::remote_box_id),
                                field("opened_at", &R::opened_at), field("opening_amount", &R::opening_amount),
                                field("cash_management_id", &R::cash_management_id));
}

struct CashMovementInfo {
  std::string local_id;
  std::string movement_type;
  double amount = 0;
  std::optional<std::string> description;
  std::string created_at;
};
constexpr auto json_record(const CashMovementInfo*) {
  using json::field;
  using R = CashMovementInfo;
  return json::record_fields<R>("CashMovementInfo", field("local_id", &R::local_id),
                                field("movement_type", &R::movement_type), field("amount", &R::amount),
                                field("description", &R::description), field("created_at", &R::created_at));
}

struct CashMovementTotals {
  double total_ingresos = 0;
  double total_retiros = 0;
};
constexpr auto json_record(const CashMovementTotals*) {
  using json::field;
  using R = CashMovementTotals;
  return json::record_fields<R>("CashMovementTotals", field("total_ingresos", &R::total_ingresos),
                                field("total_retiros", &R::total_retiros));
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
  using json::field;
  using R = CashRegisterSummary;
  return json::record_fields<R>(
      "CashRegisterSummary", field("sales_count", &R::sales_count), field("total_sales", &R::total_sales),
      field("cash_sales", &R::cash_sales), field("transfer_sales", &R::transfer_sales),
      field("card_sales", &R::card_sales), field("total_ingresos", &R::total_ingresos),
      field("total_retiros", &R::total_retiros), field("cash_expenses", &R::cash_expenses),
      field("cash_purchase_payments", &R::cash_purchase_payments), field("cash_refunds", &R::cash_refunds),
      field("cash_advance_deposits", &R::cash_advance_deposits),
      field("prior_sales_cash_collections", &R::prior_sales_cash_collections),
      field("credit_sales", &R::credit_sales));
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
constexpr auto json_record(const BoxProductSale*) {
  using json::field;
  using R = BoxProductSale;
  return json::record_fields<R>("BoxProductSale", field("date", &R::date), field("product_name", &R::product_name),
                                field("category_name", &R::category_name), field("quantity", &R::quantity),
                                field("unit_price", &R::unit_price), field("total", &R::total));
}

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
constexpr auto json_record(const BoxListItem*) {
  using json::field;
  using R = BoxListItem;
  return json::record_fields<R>(
      "BoxListItem", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("user_id", &R::user_id), field("warehouse_id", &R::warehouse_id),
      field("opening_amount", &R::opening_amount), field("opened_at", &R::opened_at),
      field("closed_at", &R::closed_at), field("status", &R::status), field("sync_status", &R::sync_status),
      field("created_at", &R::created_at), field("deleted_at", &R::deleted_at),
      field("total_sales", &R::total_sales), field("cash_sales", &R::cash_sales),
      field("total_movements", &R::total_movements), field("total_expenses", &R::total_expenses),
      field("total_purchase_payments", &R::total_purchase_payments), field("total_refunds", &R::total_refunds),
      field("total_close", &R::total_close), field("closing_amount", &R::closing_amount),
      field("user_name", &R::user_name));
}

struct BoxesPage {
  std::vector<BoxListItem> boxes;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 20;
};
constexpr auto json_record(const BoxesPage*) {
  using json::field;
  using R = BoxesPage;
  return json::record_fields<R>("BoxesPage", field("boxes", &R::boxes), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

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
constexpr auto json_record(const BoxReport*) {
  using json::field;
  using R = BoxReport;
  return json::record_fields<R>(
      "BoxReport", field("box_id", &R::box_id), field("remote_id", &R::remote_id),
      field("opening_amount", &R::opening_amount), field("opened_at", &R::opened_at),
      field("closed_at", &R::closed_at), field("sales_count", &R::sales_count), field("total_sales", &R::total_sales),
      field("cash_sales", &R::cash_sales), field("transfer_sales", &R::transfer_sales),
      field("card_sales", &R::card_sales), field("total_ingresos", &R::total_ingresos),
      field("total_retiros", &R::total_retiros), field("cash_expenses", &R::cash_expenses),
      field("cash_purchase_payments", &R::cash_purchase_payments), field("cash_refunds", &R::cash_refunds),
      field("cash_advance_deposits", &R::cash_advance_deposits),
      field("prior_sales_cash_collections", &R::prior_sales_cash_collections),
      field("credit_sales", &R::credit_sales), field("expected_close", &R::expected_close),
      field("closing_amount", &R::closing_amount), field("difference", &R::difference),
      field("cash_counts", &R::cash_counts), field("company_name", &R::company_name),
      field("user_name", &R::user_name));
}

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
  using json::field;
  using json::Presence;
  using R = BoxCloseEmailResult;
  return json::record_fields<R>(
      "BoxCloseEmailResult", field("success", &R::success), field("message", &R::message), field("email", &R::email),
      field("local_state_persisted", &R::local_state_persisted, Presence::OptionalDefaulted).left_out_when_absent(),
      field("local_warning", &R::local_warning, Presence::OptionalDefaulted).left_out_when_absent());
}

}  // namespace mq::cash_register
