/*
 * Builds the expense state on top of the purchase setup and dumps the tables an expense write may
 * touch.
 */
#include "commands/accounts/expenses/expense_fixture.hpp"

namespace mq::testing {

void ExpenseFixture::SetUp() {
  PurchaseFixture::SetUp();
  // A fatal assertion in the base returns only from that base function, so it is checked here.
  if (HasFatalFailure()) return;
  set_up_expense_state();
}

std::string ExpenseFixture::expense_dump() { return dump({"expenses_local", "sync_events", "app_meta"}); }

}  // namespace mq::testing
