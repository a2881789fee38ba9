// Expense categories, expenses paid out of the business and their lists.
// Other units read `expenses_local` directly (box sums, the push); they call
// nothing here but the registration and the access decision.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace mq { class RequestCtx; }
namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }

namespace mq::expenses {

void register_expenses(command::CommandTable& t);
// Hands the access decision to the receipts that print expenses.
void register_expenses_startup(startup::StartupSteps& steps);

// Whether the acting user may see this expense: every command that reads or
// prints an expense by id asks this first. "No tienes permiso para ver
// gastos." without `expense_view`; another user's is "Gasto no encontrado"
// without `record_view`, as the list leaves it out. The page without a
// session prints as before.
Result<void> require_expense_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

}  // namespace mq::expenses
