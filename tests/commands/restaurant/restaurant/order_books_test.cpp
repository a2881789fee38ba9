// An open order in the shop's books: what it took before it is paid (a
// payment on its balance) is its own when it is paid, edited, split or
// cancelled, once paid it is a sale of the box the payer has open, and a
// split bill's source keeps what its accounts hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

class OrderBooks : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 50, true);
    exec("UPDATE product_warehouses_local SET qte = 100");
  }
  static Json pay_args(const std::string& id, const std::vector<Json>& payments) {
    Json list = Json::array();
    for (const Json& p : payments) list.push_back(p);
    return Json{{"request", Json{{"sale_local_id", id}, {"payments", list}, {"device_id", ""}}}};
  }
  // A payment on the open order's balance, as a receivable takes it.
  void take(const std::string& order, double amount, std::int64_t method = kCash) {
    ok("add_sale_payment", Json{{"saleLocalId", order}, {"paymentMethodId", method}, {"amount", amount},
                                {"change", 0}, {"notes", nullptr}});
  }
  std::string state(const std::string& order) {
    return text_of("SELECT statut || '|' || payment_statut || '|' || paid_amount || '|' || "
                   "(SELECT SUM(montant) FROM payment_sales WHERE deleted_at IS NULL AND sale_local_id = '" +
                   order + "') FROM sales WHERE local_id = '" + order + "'");
  }
};

// 23.00 ordered, 4.00 taken on its balance: the till takes what is left.
TEST_F(OrderBooks, PayingAnOrderCountsWhatItTookBefore) {
  struct Case {
    const char* label;
    double paid;
    const char* outcome;  // the order's state, or the refusal
  };
  const Case cases[] = {
      {"the whole total again", 23,
       "El total cobrado (23.00) supera el total de la orden (19.00). El excedente en efectivo es vuelto, no pago."},
      {"what is left", 19, "completed|paid|23.0|23.0"},
      {"part of what is left", 10, "completed|partial|14.0|14.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string order = create(order_request({dish(2)}));
    take(order, 4);
    const command::Answer answer =
        call("pay_restaurant_order", pay_args(order, {payment(("pay-" + order).c_str(), kCash, c.paid)}));
    EXPECT_EQ(answer.ok ? state(order) : json::parse(answer.json).value().get<std::string>(), c.outcome);
  }
}

// Its lines changed or split off, the order keeps what its payments paid and
// its state follows its new total; a total below them is refused.
TEST_F(OrderBooks, AnOrdersPaymentsStayItsOwnWhenItsTotalChanges) {
  const std::string lowered = create(order_request({dish(2)}));
  take(lowered, 4);
  ok("update_restaurant_order_lines",
     edit_args(lowered, Json{{"keep_quantities", Json::array({Json::array({line_ids(lowered)[0], 1})})}}));
  EXPECT_EQ(state(lowered), "Ordenado|partial|4.0|4.0");

  const std::string split = create(order_request({dish(1), dish(1)}));
  take(split, 4);
  const std::vector<std::string> lines = line_ids(split);
  ok("reduce_order_after_split",
     Json{{"request", Json{{"sale_local_id", split}, {"removed_detail_ids", Json::array({lines[0]})},
                           {"keep_quantities", Json::array()}}}});
  EXPECT_EQ(state(split), "pendiente|partial|4.0|4.0");

  const std::string paid_past = create(order_request({dish(2)}));
  take(paid_past, 15);
  const std::string before = dump({"sales", "sale_details", "payment_sales"});
  EXPECT_EQ(refused("update_restaurant_order_lines",
                    edit_args(paid_past,
                              Json{{"keep_quantities", Json::array({Json::array({line_ids(paid_past)[0], 1})})}})),
            "La orden ya tiene cobrado $15.00: su total no puede quedar por debajo.");
  EXPECT_EQ(refused("reduce_order_after_split",
                    Json{{"request", Json{{"sale_local_id", paid_past}, {"removed_detail_ids", Json::array()},
                                          {"keep_quantities",
                                           Json::array({Json::array({line_ids(paid_past)[0], 1})})}}}}),
            "La orden ya tiene cobrado $15.00: su total no puede quedar por debajo.");
  EXPECT_EQ(dump({"sales", "sale_details", "payment_sales"}), before);
}

// What its payments took of a client's store credit goes back, as a deleted
// sale gives it back.
TEST_F(OrderBooks, CancellingAnOrderGivesBackTheStoreCreditItsPaymentsTook) {
  add_client("cli-1", 55, "Ana", "0912345678");
  add_deposit("cli-1", 5);
  const auto balance = [&] {
    return ok("get_advance_balances", Json{{"entityType", "client"}, {"localIds", Json::array({"cli-1"})}})[0]
        ["balance"];
  };
  const std::string order = create(order_request({dish(1)}));
  exec("UPDATE sales SET client_local_id = 'cli-1' WHERE local_id = '" + order + "'");
  take(order, 3, kStoreCredit);
  EXPECT_EQ(balance(), 2);
  ok("cancel_restaurant_order", Json{{"saleLocalId", order}});
  EXPECT_EQ(balance(), 5);
}

// Ana's open order takes 3.00 of her store credit and the till bills it to
// Luis: taking that payment back, deleted or made cash, gives the 3.00 to Ana,
// whose credit paid it, and nothing to Luis.
TEST_F(OrderBooks, StoreCreditGoesBackToTheClientWhoseCreditPaid) {
  grant({"payment_sales_delete", "payment_sales_edit"});
  add_client("cli-1", 55, "Ana", "0912345678");
  add_client("cli-2", 56, "Luis", "0102030405");
  add_deposit("cli-1", 5);
  add_deposit("cli-2", 1);
  const auto balances = [&] {
    const Json rows =
        ok("get_advance_balances", Json{{"entityType", "client"}, {"localIds", Json::array({"cli-1", "cli-2"})}});
    return fmt::format("{} {}", rows[0]["balance"].dump(), rows[1]["balance"].dump());
  };
  struct Case {
    const char* label;
    const char* command;
    Json (*args)(const std::string& payment);
  };
  const Case cases[] = {
      {"deleted", "delete_sale_payment", [](const std::string& id) { return Json{{"paymentLocalId", id}}; }},
      {"made cash", "update_sale_payment",
       [](const std::string& id) {
         return Json{{"request", {{"payment_local_id", id}, {"payment_method_id", kCash}, {"amount", 3}}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string order = create(order_request({dish(1)}));
    exec("UPDATE sales SET client_local_id = 'cli-1' WHERE local_id = '" + order + "'");
    take(order, 3, kStoreCredit);
    ASSERT_EQ(balances(), "2.0 1.0");
    Json pay = pay_args(order, {payment(fmt::format("pay-{}", c.command).c_str(), kCash, 8.5)});
    pay["request"]["client_local_id"] = "cli-2";
    ok("pay_restaurant_order", pay);
    const std::string credit_payment = text_of(fmt::format(
        "SELECT local_id FROM payment_sales WHERE sale_local_id = '{}' AND payment_method_id = {}", order, kStoreCredit));
    ok(c.command, c.args(credit_payment));
    EXPECT_EQ(balances(), "5.0 1.0");
  }
}

// Taken while box "a" was open, 4.00 of it taken in cash in box "b", paid in
// box "c": "b" counted those 4.00 as collections of earlier sales at its
// close, and its report reads the same once "c" made the order its sale.
TEST_F(OrderBooks, APaymentInALaterBoxLeavesAClosedBoxsReport) {
  set_cash_control(1);
  const auto close = [&](const char* box, const char* at) {
    exec(fmt::format("UPDATE boxes_local SET status = 1, closed_at = '{}' WHERE local_id = '{}'", at, box));
  };
  insert_box("a", kUser, "2025-03-01T06:00:00+00:00");
  set_clock("2025-03-01T07:00:00+00:00");
  const std::string order = create(order_request({dish(2)}));
  close("a", "2025-03-01T07:30:00+00:00");
  insert_box("b", kUser, "2025-03-01T08:00:00+00:00");
  set_clock("2025-03-01T08:30:00+00:00");
  take(order, 4);
  close("b", "2025-03-01T08:45:00+00:00");
  const Json at_close = ok("get_box_report", Json{{"boxLocalId", "b"}});
  EXPECT_EQ(at_close["prior_sales_cash_collections"], 4.0);
  insert_box("c", kUser, "2025-03-01T09:00:00+00:00");
  set_clock("2025-03-01T09:30:00+00:00");
  ok("pay_restaurant_order", pay_args(order, {payment("pay-c", kCash, 19)}));
  EXPECT_EQ(ok("get_box_report", Json{{"boxLocalId", "b"}}), at_close);
  EXPECT_EQ(ok("get_box_report", Json{{"boxLocalId", "c"}})["sales_count"], 1);
}

// A prepaid order still open whose balance payments already cover it is
// cancelled as any open order: gone from the books with its payments, not
// left open holding its stock and its cash as no box's sale.
TEST_F(OrderBooks, CancellingAnOpenOrderItsPaymentsCoverRemovesIt) {
  Json request = order_request({dish(1)});
  request["restaurant_payment_flow"] = "prepaid";
  const std::string order = create(request);
  take(order, 11.5);
  ASSERT_EQ(state(order), "Ordenado|paid|11.5|11.5");
  ok("cancel_restaurant_order", Json{{"saleLocalId", order}});
  EXPECT_EQ(text_of("SELECT deleted_at IS NOT NULL FROM sales WHERE local_id = '" + order + "'"), "1");
  // The dish it held is free to sell again.
  EXPECT_TRUE(ok("check_line_stock", Json{{"warehouseId", kWarehouse}, {"productId", kBurger}, {"quantity", 100},
                                          {"saleUnitId", nullptr}, {"productName", nullptr}})
                  .is_null());
}

// Taken at seven while box "a" was open, paid at nine in the payer's box
// opened at eight: a sale of the box it was paid in, not of the one it was
// taken in.
TEST_F(OrderBooks, APaidOrderIsASaleOfTheBoxOpenWhenItIsPaid) {
  set_cash_control(1);
  insert_box("a", kUser, "2025-03-01T06:00:00+00:00");
  set_clock("2025-03-01T07:00:00+00:00");
  const std::string order = create(order_request({dish(2)}));
  exec("UPDATE boxes_local SET status = 1, closed_at = '2025-03-01T07:30:00+00:00' WHERE local_id = 'a'");
  insert_box("b", kUser, "2025-03-01T08:00:00+00:00");
  set_clock("2025-03-01T09:00:00+00:00");
  ok("pay_restaurant_order", pay_args(order, {payment("pay-b", kCash, 23)}));
  const auto sales_of = [&](const char* box) {
    const Json r = ok("get_box_report", Json{{"boxLocalId", box}});
    return fmt::format("{} for {}", r["sales_count"].dump(), r["total_sales"].dump());
  };
  EXPECT_EQ(sales_of("a"), "0 for 0.0");
  EXPECT_EQ(sales_of("b"), "1 for 23.0");
  EXPECT_EQ(ok("get_box_product_sales", Json{{"boxLocalId", "b"}}).size(), 1U);
}

// Three dishes ordered, two of them on an account not yet taken off the
// source: paying or cancelling the source would charge or free them a second
// time, and it keeps at least what the account holds. Once the source is
// closed, no account of it grows or is made.
TEST_F(OrderBooks, ASourceKeepsWhatItsAccountsHold) {
  const std::string source = create(order_request({dish(3)}));
  Json account_request = order_request({dish(2)});
  account_request["split_from_sale_local_id"] = source;
  const std::string account = create(account_request);
  ASSERT_FALSE(account.empty());
  const std::string line = line_ids(source)[0];
  struct Case {
    const char* label;
    const char* command;
    Json args;
    std::string sentence;
  };
  const Case cases[] = {
      {"paid whole", "pay_restaurant_order", pay_args(source, {payment("pay-source", kCash, 34.5)}),
       "La orden tiene cuentas divididas que aún no se descuentan de ella: cóbralas o anúlalas primero."},
      {"cancelled", "cancel_restaurant_order", Json{{"saleLocalId", source}},
       "La orden tiene cuentas divididas que aún no se descuentan de ella: cóbralas o anúlalas primero."},
      {"lowered below the account", "update_restaurant_order_lines",
       edit_args(source, Json{{"keep_quantities", Json::array({Json::array({line, 1})})}}),
       "Las cuentas divididas de la orden tienen 2.00 de 'Hamburguesa': la orden no puede quedar con menos."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = dump({"sales", "sale_details", "payment_sales", "product_warehouses_local"});
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(dump({"sales", "sale_details", "payment_sales", "product_warehouses_local"}), before);
  }
  ok("update_restaurant_order_lines",
     edit_args(source, Json{{"keep_quantities", Json::array({Json::array({line, 2})})}}));

  exec("UPDATE sales SET statut = 'completed' WHERE local_id = '" + source + "'");
  const std::string closed = "La orden de origen ya fue cobrada o anulada: su cuenta dividida no puede crecer.";
  EXPECT_EQ(refused("append_restaurant_order_items", append_args(account, {dish(1)})), closed);
  EXPECT_EQ(refused("create_restaurant_order", create_args(account_request)), closed);
}

}  // namespace
}  // namespace mq
