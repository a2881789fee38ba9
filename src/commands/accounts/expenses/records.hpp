// The requests of the expense commands (create, update, delete) as the page
// and LAN terminals send them under the `request` argument. Keys are
// snake_case and matched exactly on both roads. What the values mean is the
// commands' to judge: decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/company/bootstrap/records.hpp"
#include "commands/company/payment_methods/records.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::expenses {

// The cloud's category record; local ones carry their negative ids.
using bootstrap::ExpenseCategoryInfo;
using payment_methods::PaymentMethodInfo;

// An expense as the page enters it.
struct CreateExpenseRequest {
  std::string date;
  std::int64_t warehouse_id = 0;
  std::int64_t expense_category_id = 0;
  std::string details;
  money::Money amount;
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
  money::Money amount;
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

// One expense as the page shows it. The three names come from joins and are
// null when the joined row is missing.
struct ExpenseInfo {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> warehouse_name;
  std::optional<std::int64_t> expense_category_id;
  std::optional<std::string> category_name;
  std::string date;
  std::optional<std::string> ref_field;
  std::string details;
  double amount = 0;
  std::optional<std::string> metodo_pago;
  std::optional<std::int64_t> metodo_pago_id;
  std::optional<std::int64_t> bank_account_id;
  std::string sync_status;
  std::string created_at;
  std::optional<std::string> deleted_at;
  std::optional<std::string> created_by;
};
constexpr auto json_record(const ExpenseInfo*) {
  using json::field;
  using R = ExpenseInfo;
  return json::record_fields<R>(
      "ExpenseInfo", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("warehouse_id", &R::warehouse_id), field("warehouse_name", &R::warehouse_name),
      field("expense_category_id", &R::expense_category_id), field("category_name", &R::category_name),
      field("date", &R::date), field("ref_field", &R::ref_field), field("details", &R::details),
      field("amount", &R::amount), field("metodo_pago", &R::metodo_pago), field("metodo_pago_id", &R::metodo_pago_id),
      field("bank_account_id", &R::bank_account_id), field("sync_status", &R::sync_status),
      field("created_at", &R::created_at), field("deleted_at", &R::deleted_at), field("created_by", &R::created_by));
}

// Page numbers as the page sends them: 32-bit.
struct ExpensesPage {
  std::vector<ExpenseInfo> expenses;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 20;
};
constexpr auto json_record(const ExpensesPage*) {
  using json::field;
  using R = ExpensesPage;
  return json::record_fields<R>("ExpensesPage", field("expenses", &R::expenses), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

// One purchase or expense of the combined list. An expense's party is its
// category; a purchase's is its supplier.
struct PurchaseExpenseItem {
  std::string local_id;
  std::string kind;
  std::string date;
  std::optional<std::string> party_name;
  std::optional<std::string> reference;
  std::optional<std::string> details;
  std::optional<std::string> category_name;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> payment_method;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> warehouse_name;
  double total = 0;
  double paid_amount = 0;
  std::string payment_statut;
  bool is_xml = false;
};
constexpr auto json_record(const PurchaseExpenseItem*) {
  using json::field;
  using R = PurchaseExpenseItem;
  return json::record_fields<R>(
      "PurchaseExpenseItem", field("local_id", &R::local_id), field("kind", &R::kind), field("date", &R::date),
      field("party_name", &R::party_name), field("reference", &R::reference), field("details", &R::details),
      field("category_name", &R::category_name), field("category_id", &R::category_id),
      field("payment_method", &R::payment_method), field("warehouse_id", &R::warehouse_id),
      field("warehouse_name", &R::warehouse_name), field("total", &R::total), field("paid_amount", &R::paid_amount),
      field("payment_statut", &R::payment_statut), field("is_xml", &R::is_xml));
}

struct PurchasesExpensesPage {
  std::vector<PurchaseExpenseItem> items;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t per_page = 20;
};
constexpr auto json_record(const PurchasesExpensesPage*) {
  using json::field;
  using R = PurchasesExpensesPage;
  return json::record_fields<R>("PurchasesExpensesPage", field("items", &R::items), field("total", &R::total),
                                field("page", &R::page), field("per_page", &R::per_page));
}

}  // namespace mq::expenses
