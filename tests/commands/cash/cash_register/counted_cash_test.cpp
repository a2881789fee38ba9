// A closed box keeps every figure it counted: removing or correcting what
// its cash paid for (a sale paid into it, a purchase paid out of it, a refund
// paid out of it), or any other money or sale of its report (card, transfer,
// a sale on credit, an open order's payment), is refused as a payment's
// correction is, while the same change in an open box goes through.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace mq {
namespace {

using json::Json;

class CountedCashTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    if (HasFatalFailure()) return;
    set_up_sale_state();
    grant({"Sales_delete", "Purchases_view", "Purchases_delete", "Sale_Returns_delete", "payment_sales_delete", "payment_sales_edit"});
    add_method(kTransfer, "Transferencia", "transferencia");
    set_cash_control(1);
  }
  static constexpr std::int64_t kTransfer = 33;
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
      {"a sale paid by card into it",
       [&] {
         add_sale("s-card", kUser, kAt, 3);
         add_payment({"p-card", "s-card", kCard, 3, "turn", kAt, kUser});
       },
       "delete_sales", Json{{"localIds", Json::array({"s-card"})}},
       "SELECT COUNT(*) FROM sales WHERE local_id = 's-card' AND deleted_at IS NULL"},
      {"a sale on credit it counted", [&] { add_sale("s-credit", kUser, kAt, 3); }, "delete_sales",
       Json{{"localIds", Json::array({"s-credit"})}},
       "SELECT COUNT(*) FROM sales WHERE local_id = 's-credit' AND deleted_at IS NULL"},
      {"a card payment it took",
       [&] {
         add_sale("s-earlier", kUser, "2025-02-27T09:00:00+00:00", 5);
         add_payment({"p-card", "s-earlier", kCard, 3, "turn", kAt, kUser});
       },
       "delete_sale_payment", Json{{"paymentLocalId", "p-card"}},
       "SELECT COUNT(*) FROM payment_sales WHERE local_id = 'p-card' AND deleted_at IS NULL"},
      {"a card payment it took, lowered",
       [&] {
         add_sale("s-earlier", kUser, "2025-02-27T09:00:00+00:00", 5);
         add_payment({"p-card", "s-earlier", kCard, 3, "turn", kAt, kUser});
       },
       "update_sale_payment",
       Json{{"request", {{"payment_local_id", "p-card"}, {"payment_method_id", kCard}, {"amount", 1}}}},
       "SELECT COUNT(*) FROM payment_sales WHERE local_id = 'p-card' AND montant = 3"},
      {"a transfer it took, made card",
       [&] {
         add_sale("s-earlier", kUser, "2025-02-27T09:00:00+00:00", 5);
         add_payment({"p-transfer", "s-earlier", kTransfer, 3, "turn", kAt, kUser});
       },
       "update_sale_payment",
       Json{{"request", {{"payment_local_id", "p-transfer"}, {"payment_method_id", kCard}, {"amount", 3}}}},
       "SELECT COUNT(*) FROM payment_sales WHERE local_id = 'p-transfer' AND payment_method_id = 33"},
      {"an open order holding a card payment it took",
       [&] {
         add_sale("o-card", kUser, kAt, 3);
         exec("UPDATE sales SET statut = 'Ordenado' WHERE local_id = 'o-card'");
         add_payment({"p-order", "o-card", kCard, 2, "turn", kAt, kUser});
       },
       "cancel_restaurant_order", Json{{"saleLocalId", "o-card"}},
       "SELECT COUNT(*) FROM sales WHERE local_id = 'o-card' AND deleted_at IS NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM boxes_local");
    exec("DELETE FROM payment_sales");
    exec("DELETE FROM sales");
    insert_box("turn", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
    exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00' WHERE local_id = 'turn'");
    c.rows();
    const std::string before = books();
    const Json report = ok("get_box_report", Json{{"boxLocalId", "turn"}});
    EXPECT_EQ(refused(c.command, c.args), cash_register::kCountedCashRefusal);
    EXPECT_EQ(books(), before);
    EXPECT_EQ(ok("get_box_report", Json{{"boxLocalId", "turn"}}), report);
    // Reopened, the box takes the change.
    exec("UPDATE boxes_local SET status = 0, closed_at = NULL WHERE local_id = 'turn'");
    ok(c.command, c.args);
    EXPECT_EQ(int_of(c.gone), 0);
  }
}

// What no closed box counted may go: another user's sale of the same hours,
// a sale and its card payment in a box still open.
TEST_F(CountedCashTest, WhatNoClosedBoxCountedMayGo) {
  constexpr const char* kAt = "2025-03-01T09:00:00+00:00";
  // The owner, who may delete another user's sale.
  grant({"record_view"});
  insert_box("turn", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
  exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00' WHERE local_id = 'turn'");
  insert_box("now", kUser, "2025-03-01T13:00:00+00:00");
  add_sale("s-other", 99, kAt, 3);
  add_sale("s-card", kUser, "2025-03-01T13:30:00+00:00", 3);
  add_payment({"p-card", "s-card", kCard, 3, "now", "2025-03-01T13:30:00+00:00", kUser});
  add_sale("s-later", kUser, "2025-03-01T13:40:00+00:00", 3);
  add_payment({"p-later", "s-later", kCard, 3, "now", "2025-03-01T13:40:00+00:00", kUser});
  ok("delete_sale_payment", Json{{"paymentLocalId", "p-later"}});
  ok("delete_sales", Json{{"localIds", Json::array({"s-other", "s-card"})}});
  EXPECT_EQ(count("sales", "local_id IN ('s-other', 's-card') AND deleted_at IS NULL"), 0);
}

// Every command that corrects or deletes money, found in the command table by
// its name, against a closed box's sale payment of each method: each one
// that reaches such a payment is refused and leaves the box's whole report as
// it was; each one that reaches none says why. A new such command must join
// one list or the other.
TEST_F(CountedCashTest, EveryCorrectionOfMoneyLeavesAClosedBoxsReport) {
  constexpr const char* kAt = "2025-03-01T09:00:00+00:00";
  grant({"can_cancel_orders", "can_checkout_orders"});
  using Args = Json (*)();
  const std::map<std::string, Args> reaching = {
      {"delete_sales", [] { return Json{{"localIds", Json::array({"s-1"})}}; }},
      {"delete_sale_payment", [] { return Json{{"paymentLocalId", "p-1"}}; }},
      {"update_sale_payment",
       [] { return Json{{"request", {{"payment_local_id", "p-1"}, {"payment_method_id", kCash}, {"amount", 1}}}}; }},
      {"cancel_restaurant_order", [] { return Json{{"saleLocalId", "s-1"}}; }},
      {"reduce_order_after_split",
       [] {
         return Json{{"request", {{"sale_local_id", "s-1"}, {"removed_detail_ids", Json::array({"d-1"})},
                                  {"keep_quantities", Json::array()}}}};
       }},
  };
  // What the others correct or delete counts in no box, or only as cash
  // (which the first test here covers), or is the box itself.
  const std::map<std::string, const char*> reaching_none = {
      {"delete_purchase", "a purchase's payments count in a box only as cash"},
      {"delete_sale_return_payment", "a refund counts in a box only as cash"},
      {"delete_expense", "an expense counts in a box only as cash, kept by its own unit"},
      {"update_expense", "an expense counts in a box only as cash, kept by its own unit"},
      {"update_restaurant_order_lines", "an open order is no box's sale; its payments stay"},
      {"delete_sale_retention", "a withholding is no box's money"},
      {"annul_sale_invoice", "an annulled sale stays among its box's sales"},
      {"delete_box", "the box itself"},
      {"delete_boxes", "the boxes themselves"},
      {"update_payment_method", "a method's name and kind, not its money"},
      {"delete_held_order", "a cart on hold took no money"},
      {"update_default_sale_tax", "no money"},
      {"update_expense_category", "no money"},
  };
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  const auto corrects_money = [](const std::string& name) {
    bool verb = false, money = false;
    for (const char* v : {"delete_", "update_", "cancel_", "reduce_", "annul_", "remove_"}) verb |= name.rfind(v, 0) == 0;
    for (const char* m : {"sale", "payment", "order", "purchase", "expense", "refund", "return", "advance", "box",
                          "movement", "retention"}) {
      money |= name.find(m) != std::string::npos;
    }
    return verb && money && name.find("work_order") == std::string::npos;
  };
  std::set<std::string> found;
  for (const auto& row : table.rows()) {
    const std::string name(row.name);
    if (!corrects_money(name)) continue;
    found.insert(name);
    EXPECT_TRUE(reaching.contains(name) || reaching_none.contains(name)) << name << ": corrige dinero y no está en la tabla";
  }
  for (const auto& [name, unused] : reaching) EXPECT_TRUE(found.contains(name)) << name;
  for (const auto& [name, unused] : reaching_none) EXPECT_TRUE(found.contains(name)) << name;

  for (const std::int64_t method : {kCash, kCard, kTransfer, kStoreCredit}) {
    for (const auto& [name, args] : reaching) {
      SCOPED_TRACE(fmt::format("{} on a payment of method {}", name, method));
      exec("DELETE FROM boxes_local");
      exec("DELETE FROM payment_sales");
      exec("DELETE FROM sale_details");
      exec("DELETE FROM sales");
      insert_box("turn", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
      exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00' WHERE local_id = 'turn'");
      // An order still open for the order commands, a sale for the others.
      const bool order = name == "cancel_restaurant_order" || name == "reduce_order_after_split";
      add_sale("s-1", kUser, order ? "2025-02-27T09:00:00+00:00" : kAt, 5);
      if (order) exec("UPDATE sales SET statut = 'Ordenado' WHERE local_id = 's-1'");
      exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
           "total_price, created_at, updated_at) VALUES ('d-1', 's-1', 1, 1, 1, 5, 5, 5, 'x', 'x')");
      add_payment({"p-1", "s-1", method, 3, "turn", kAt, kUser});
      const std::string before = books();
      const Json report = ok("get_box_report", Json{{"boxLocalId", "turn"}});
      EXPECT_EQ(refused(name, args()), cash_register::kCountedCashRefusal);
      EXPECT_EQ(books(), before);
      EXPECT_EQ(ok("get_box_report", Json{{"boxLocalId", "turn"}}), report);
    }
  }
}

}  // namespace
}  // namespace mq
