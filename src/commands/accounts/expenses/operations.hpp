// The expense unit's operations for its binding table. Each command locks
// the database for its whole run; the LAN road runs the same bodies with an
// acting user of its own.
//
// Local references are "EXP-LOCAL-" after the highest local number. Deleting an
// expense the cloud never learned of withdraws its untried creation, so the
// push does not create what was deleted. An expense that a closed box counted
// keeps its amount, method and existence, so the closed box's figures never
// change under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/accounts/expenses/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::expenses {

// ---- categories ----
// Every company's categories, in byte order of their names.
Result<std::vector<ExpenseCategoryInfo>> list_expense_categories(db::Conn& c);
Result<std::vector<ExpenseCategoryInfo>> fetch_expense_categories(const RequestCtx& ctx, db::Database& db);
// A name the company already has, in any ASCII case, answers that category.
Result<ExpenseCategoryInfo> create_expense_category(const RequestCtx& ctx, db::Database& db, std::string name,
                                                    std::optional<std::string> description);
Result<ExpenseCategoryInfo> update_expense_category(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                                    std::string name);
Result<void> reassign_rejected_expense_category(const RequestCtx& ctx, db::Database& db, std::string event_id,
                                                std::int64_t expense_category_id);

// ---- expenses ----
// Each writes the row and its outbox event in one transaction.
Result<ExpenseInfo> create_expense_for(const RequestCtx& ctx, db::Conn& c, const CreateExpenseRequest& request,
                                       std::optional<std::int64_t> acting_user);
Result<ExpenseInfo> update_expense_for(const RequestCtx& ctx, db::Conn& c, const UpdateExpenseRequest& request,
                                       std::optional<std::int64_t> acting_user);
Result<void> delete_expense_for(const RequestCtx& ctx, db::Conn& c, const DeleteExpenseRequest& request);
Result<ExpenseInfo> create_expense(const RequestCtx& ctx, db::Database& db, CreateExpenseRequest request);
Result<ExpenseInfo> update_expense(const RequestCtx& ctx, db::Database& db, UpdateExpenseRequest request);
Result<void> delete_expense(const RequestCtx& ctx, db::Database& db, DeleteExpenseRequest request);

// ---- lists ----
Result<ExpensesPage> get_expenses(const RequestCtx& ctx, db::Database& db, std::optional<std::int32_t> page,
                                  std::optional<std::int32_t> per_page, std::optional<std::string> search);
Result<ExpenseInfo> get_expense_detail(const RequestCtx& ctx, db::Database& db, std::string local_id);
// The company's purchases and expenses together, newest first.
struct PurchaseExpenseFilter {
  std::optional<std::string> search;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> per_page;
  std::optional<std::string> kind;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> reference;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> payment_method;
};
// The command's arguments as a terminal sends them, every key optional.
constexpr auto json_record(const PurchaseExpenseFilter*) {
  using R = PurchaseExpenseFilter;
  return json::record_of<R>(
      "Args", json::member<&R::per_page>().keyed("perPage"), json::member<&R::date_from>().keyed("dateFrom"),
      json::member<&R::date_to>().keyed("dateTo"), json::member<&R::warehouse_id>().keyed("warehouseId"),
      json::member<&R::category_id>().keyed("categoryId"), json::member<&R::payment_method>().keyed("paymentMethod"));
}
Result<PurchasesExpensesPage> list_purchases_expenses_in(const RequestCtx& ctx, db::Conn& c,
                                                         const PurchaseExpenseFilter& filter);
Result<PurchasesExpensesPage> list_purchases_expenses(
    const RequestCtx& ctx, db::Database& db, std::optional<std::string> search, std::optional<std::int64_t> page,
    std::optional<std::int64_t> per_page, std::optional<std::string> kind, std::optional<std::string> date_from,
    std::optional<std::string> date_to, std::optional<std::string> reference, std::optional<std::int64_t> warehouse_id,
    std::optional<std::int64_t> category_id, std::optional<std::string> payment_method);
// The session row's company only; a LAN session is not asked.
Result<std::vector<PaymentMethodInfo>> get_local_payment_methods(const RequestCtx& ctx, db::Database& db);

}  // namespace mq::expenses
