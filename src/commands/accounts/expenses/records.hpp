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
  return json::record_of<CreateExpenseRequest>("CreateExpenseRequest");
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
  return json::record_of<UpdateExpenseRequest>("UpdateExpenseRequest");
}

struct DeleteExpenseRequest {
  std::string local_id;
};
constexpr auto json_record(const DeleteExpenseRequest*) {
  return json::record_of<DeleteExpenseRequest>("DeleteExpenseRequest");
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
constexpr auto json_record(const ExpenseInfo*) { return json::record_of<ExpenseInfo>("ExpenseInfo"); }

// Page numbers as the page sends them: 32-bit.
struct ExpensesPage {
  std::vector<ExpenseInfo> expenses;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 20;
};
constexpr auto json_record(const ExpensesPage*) { return json::record_of<ExpensesPage>("ExpensesPage"); }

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
  return json::record_of<PurchaseExpenseItem>("PurchaseExpenseItem");
}

struct PurchasesExpensesPage {
  std::vector<PurchaseExpenseItem> items;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t per_page = 20;
};
constexpr auto json_record(const PurchasesExpensesPage*) {
  return json::record_of<PurchasesExpensesPage>("PurchasesExpensesPage");
}

}  // namespace mq::expenses
