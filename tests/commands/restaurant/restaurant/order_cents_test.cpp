// One amount, one figure, through a restaurant order: awkward amounts as the
// dish's total, the order's total and the payment, on the page road and the
// LAN road. The stored rows, the `sale.created` payload and the box summary
// read the figure written by hand from the amount's decimal form (halves
// away from zero), or the amount is refused and nothing is written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

class OrderCents : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 50, true);
    set_cash_control(1);
  }

  // One untaxed dish whose price and total are `amount`.
  static Json order_of(double amount) {
    Json d = dish(1);
    d["unit_price"] = amount;
    d["total_price"] = amount;
    d["tax_percent"] = 0.0;
    Json request = order_request({d});
    request["sub_total"] = amount;
    request["tax_net"] = 0.0;
    request["grand_total"] = amount;
    request["shipping"] = 0.0;
    return request;
  }
  static Json pay_args(const std::string& order, double amount, std::optional<double> seen) {
    Json request{{"sale_local_id", order}, {"device_id", ""},
                 {"payments", Json::array({payment(("p-" + order).c_str(), kCash, amount)})}};
    if (seen) request["expected_grand_total"] = *seen;
    return Json{{"request", std::move(request)}};
  }
  std::string paid_dump() {
    return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local", "sync_events", "app_meta"});
  }
};

TEST_F(OrderCents, AwkwardAmountsReadOneFigureOrAreRefused) {
  struct Case {
    const char* label;
    double amount;
    const char* figure;   // as every figure reads it; null when refused
    const char* refusal;  // the payment's refusal
  };
  const Case cases[] = {
      {"half a cent", 0.005, "0.01", nullptr},
      {"a cent and a half", 0.015, "0.02", nullptr},
      {"1.005, stored a hair below", 1.005, "1.01", nullptr},
      {"2.675, stored a hair below", 2.675, "2.68", nullptr},
      {"30.175, stored a hair below", 30.175, "30.18", nullptr},
      {"the smallest double", 5e-324, "0.00", nullptr},
      {"a billionth", 1e-9, "0.00", nullptr},
      {"ten million less half a cent", 9999999.995, "10000000.00", nullptr},
      // A dish below zero is no dish: the order is refused before its payment.
      {"minus half a cent", -0.005, nullptr, "Revisa el precio y la cantidad del plato."},
  };
  int day = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ++day;
    exec("UPDATE boxes_local SET status = 1 WHERE status = 0");
    const std::string box = fmt::format("box-{}", day);
    insert_box(box, kUser, fmt::format("2026-03-{:02}T08:00:00+00:00", day));
    set_clock(fmt::format("2026-03-{:02}T10:00:00+00:00", day).c_str());

    if (!c.figure) {
      const std::string before = paid_dump();
      EXPECT_EQ(refused("create_restaurant_order", create_args(order_of(c.amount))), c.refusal);
      EXPECT_EQ(paid_dump(), before);
      continue;
    }
    const std::string order = create(order_of(c.amount));
    ASSERT_FALSE(order.empty());
    const std::string sale = " FROM sales WHERE local_id = '" + order + "'";
    const std::string lines = " FROM sale_details WHERE sale_local_id = '" + order + "'";
    const std::string figure = c.figure;
    EXPECT_EQ(text_of("SELECT printf('%.2f', grand_total) || '|' || printf('%.2f', sub_total)" + sale),
              figure + "|" + figure);
    EXPECT_EQ(text_of("SELECT printf('%.2f', total_price) || '|' || printf('%.2f', total)" + lines),
              figure + "|" + figure);
    // The amounts stored are the figures themselves, no residue left.
    EXPECT_EQ(real_of("SELECT grand_total" + sale), std::stod(figure));
    EXPECT_EQ(real_of("SELECT total_price" + lines), std::stod(figure));
    // The price keeps its decimals.
    EXPECT_EQ(real_of("SELECT unit_price" + lines), c.amount);

    const double paid = std::stod(figure);
    if (paid == 0) {
      // A payment that reads 0.00 is a payment of nothing.
      EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, c.amount, c.amount)),
                "El monto del pago debe ser mayor a 0");
      EXPECT_EQ(real_of("SELECT COUNT(*) FROM payment_sales WHERE sale_local_id = '" + order + "'"), 0);
      continue;
    }
    const command::Answer answer = call("pay_restaurant_order", pay_args(order, c.amount, c.amount));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(real_of("SELECT montant FROM payment_sales WHERE sale_local_id = '" + order + "'"), paid);
    EXPECT_EQ(real_of("SELECT paid_amount" + sale), paid);

    const std::string event = "FROM sync_events WHERE type = 'sale.created' AND local_entity_id = '" + order + "'";
    for (const char* path : {"$.sale.grand_total", "$.sale.sub_total", "$.details[0].total_price",
                             "$.details[0].subtotal", "$.payments[0].amount"}) {
      EXPECT_EQ(real_of(fmt::format("SELECT json_extract(payload_json, '{}') {}", path, event)), paid) << path;
    }

    const Json summary = ok("cash_register_summary");
    EXPECT_EQ(summary["total_sales"], Json(paid));
    EXPECT_EQ(summary["cash_sales"], Json(paid));
  }
}

// The terminal's road decodes the same amounts the same way.
TEST_F(OrderCents, TheLanRoadRoundsAsThePageDoes) {
  insert_box("box-1", kUser, "2026-03-01T08:00:00+00:00");
  const LanSessionContext terminal = terminal_session();
  const std::string page = create(order_of(2.675));
  const std::string lan = run_lan_row(app(), "create_restaurant_order", Json{{"request", order_of(2.675)}}, terminal);
  const auto answered = json::parse(lan);
  ASSERT_TRUE(answered.ok() && answered->is_string()) << lan;
  const std::string by_terminal = answered->get<std::string>();
  ok("pay_restaurant_order", pay_args(page, 2.675, 2.675));
  EXPECT_EQ(run_lan_row(app(), "pay_restaurant_order", pay_args(by_terminal, 2.675, 2.675), terminal),
            "\"" + by_terminal + "\"");
  for (const std::string& order : {page, by_terminal}) {
    SCOPED_TRACE(order);
    EXPECT_EQ(real_of("SELECT grand_total FROM sales WHERE local_id = '" + order + "'"), 2.68);
    EXPECT_EQ(real_of("SELECT total_price FROM sale_details WHERE sale_local_id = '" + order + "'"), 2.68);
    EXPECT_EQ(real_of("SELECT montant FROM payment_sales WHERE sale_local_id = '" + order + "'"), 2.68);
  }
}

}  // namespace
}  // namespace mq::testing
