// Expense categories, expenses paid out of the business and their lists.
// Other units read `expenses_local` directly (box sums, receipts, the push);
// they call nothing here but the registration.
#pragma once

namespace mq::command { class CommandTable; }

namespace mq::expenses {

void register_expenses(command::CommandTable& t);

}  // namespace mq::expenses
