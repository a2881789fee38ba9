// The fault sweep's rows of expenses: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(expenses) {
  return {
    {"create_expense", expense_request()},
    {"create_expense_category", {{"name", "Internet"}, {"description", " fibra "}}},
    {"delete_expense", {{"request", {{"local_id", "exp-1"}}}},
     [this] { store_expense({.local_id = "exp-1"}); }},
    {"update_expense", [] {
       Json args = expense_request({{"details", "Luz de marzo"}});
       args["request"]["local_id"] = "exp-1";
       return args;
     }(),
     [this] { store_expense({.local_id = "exp-1"}); }},
    {"update_expense_category", {{"remoteId", 12}, {"name", "Agua potable"}},
     [this] {
       exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, updated_at) "
            "VALUES (12, 1, 'Agua', 'x')");
     }},
  };
}

// With cash control on, as the expense tests open it: the expense is paid out
// of the user's open box (its cloud id in the event).
MQ_SWEPT_FIXTURE(expenses, cash_control, "create_expense") { open_box("box-1", 0, 55); }
