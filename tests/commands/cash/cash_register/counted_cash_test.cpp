// A closed box keeps the cash it counted: removing what that cash paid for
// (a sale paid into it, a purchase paid out of it, a refund paid out of it)
// is refused as a payment's correction is, while the same removal in an open
// box goes through.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/cash/cash_register/cash_register.hpp"

namespace mq {
namespace {

using json::Json;

class CountedCashTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    if (HasFatalFailure()) return;
    set_up_sale_state();
    grant({"Sales_delete", "Purchases_delete", "Sale_Returns_delete"});
    set_cash_control(1);
  }
  std::string books() {
    return dump({"boxes_local", "sales", "payment_sales", "purchases_local", "payment_purchases_local",
                 "sale_returns_local", "payment_sale_returns_local", "advance_transactions_local"});
  }
};

TEST_F(CountedCashTest, ARemovalOfCashAClosedBoxCountedIsRefused) {
  constexpr const char* kAt = "2025-03-01T09:00:00+00:00";
  struct Case {
    const char* label;
    std::function<void()> rows;  // cash of the box "turn"
    const char* command;
    Json args;
    const char* gone;  // what is left of the record once removed
  };
  const Case cases[] = {
      {"a sale paid in cash into it",
       [&] {
         add_sale("s-cash", kUser, kAt, 3);
         add_payment({"p-cash", "s-cash", kCash, 3, "turn", kAt, kUser});
       },
       "delete_sales", Json{{"localIds", Json::array({"s-cash"})}},
       "SELECT COUNT(*) FROM sales WHERE local_id = 's-cash' AND deleted_at IS NULL"},
      {"a purchase paid in cash out of it", [&] { add_purchase_payment("pp-cash", 3, kCash, "turn", kAt); },
       "delete_purchase", Json{{"localId", "purchase-1"}},
       "SELECT COUNT(*) FROM purchases_local WHERE local_id = 'purchase-1' AND deleted_at IS NULL"},
      {"a refund paid in cash out of it",
       [&] {
         add_return("r-cash", 1, "turn", kAt, kUser);
         add_refund("rp-cash", "r-cash", 1, kCash, "turn", kAt);
       },
       "delete_sale_return_payment", Json{{"paymentLocalId", "rp-cash"}},
       "SELECT COUNT(*) FROM payment_sale_returns_local WHERE local_id = 'rp-cash' AND deleted_at IS NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM boxes_local");
    insert_box("turn", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
    exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00' WHERE local_id = 'turn'");
    c.rows();
    const std::string before = books();
    EXPECT_EQ(refused(c.command, c.args), cash_register::kCountedCashRefusal);
    EXPECT_EQ(books(), before);
    // Reopened, the box takes the change.
    exec("UPDATE boxes_local SET status = 0, closed_at = NULL WHERE local_id = 'turn'");
    ok(c.command, c.args);
    EXPECT_EQ(int_of(c.gone), 0);
  }
}

// Cash the box did not count, or another method's money, is no count's.
TEST_F(CountedCashTest, WhatAClosedBoxDidNotCountInCashMayGo) {
  constexpr const char* kAt = "2025-03-01T09:00:00+00:00";
  insert_box("turn", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
  add_sale("s-card", kUser, kAt, 3);
  add_payment({"p-card", "s-card", kCard, 3, "turn", kAt, kUser});
  add_sale("s-removed", kUser, kAt, 3);
  add_payment({"p-removed", "s-removed", kCash, 3, "turn", kAt, kUser, "2025-03-01T10:00:00+00:00"});
  ok("delete_sales", Json{{"localIds", Json::array({"s-card", "s-removed"})}});
  EXPECT_EQ(count("sales", "local_id IN ('s-card', 's-removed') AND deleted_at IS NULL"), 0);
}

}  // namespace
}  // namespace mq
