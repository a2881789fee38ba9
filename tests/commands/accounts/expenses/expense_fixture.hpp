// A signed-in shop that spends: warehouse 2, the expense permissions, user 7
// by name, a whole-second clock, and the dump that shows nothing else moved.
// The expense request and stored expenses are the business fixture's.
#pragma once

#include <string>

#include "commands/accounts/purchases/purchase_fixture.hpp"

namespace mq::testing {

class ExpenseFixture : public PurchaseFixture {
 protected:
  void SetUp() override;

  std::string expense_dump();
};

}  // namespace mq::testing
