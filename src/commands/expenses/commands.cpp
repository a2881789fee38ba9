#include "commands/expenses/expenses.hpp"
#include "commands/expenses/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::expenses {

void register_expenses(command::CommandTable& t) {
  t.add(CMD("fetch_expense_categories",           Sync, fetch_expense_categories));
  t.add(CMD("create_expense_category",            Sync, create_expense_category,            "name", "description"));
  t.add(CMD("update_expense_category",            Sync, update_expense_category,            "remoteId", "name"));
  t.add(CMD("reassign_rejected_expense_category", Sync, reassign_rejected_expense_category, "eventId",
            "expenseCategoryId"));
  t.add(CMD("create_expense",                     Sync, create_expense,                     "request"));
  t.add(CMD("update_expense",                     Sync, update_expense,                     "request"));
  t.add(CMD("delete_expense",                     Sync, delete_expense,                     "request"));
  t.add(CMD("get_expenses",                       Sync, get_expenses,                       "page", "perPage", "search"));
  t.add(CMD("get_expense_detail",                 Sync, get_expense_detail,                 "localId"));
  t.add(CMD("list_purchases_expenses",            Sync, list_purchases_expenses,            "search", "page",
            "perPage", "kind", "dateFrom", "dateTo", "reference", "warehouseId", "categoryId", "paymentMethod"));
  t.add(CMD("get_local_payment_methods",          Sync, get_local_payment_methods));
}

}  // namespace mq::expenses
