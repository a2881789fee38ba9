// The stock the tables share: an order is taken or grown, and a counter sale
// made, only with what the company's open orders in the warehouse do not
// already hold, and a payment never takes the stock below zero, unless the shop sells without
// stock, where the tables order and pay past it as a counter sale does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"
#include "support/lan_row_call.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

class SharedStock : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const std::int64_t table : {kTable, kOtherTable, kThirdTable}) add_table(table, 50, false);
    exec("UPDATE product_warehouses_local SET qte = 30");
  }
  static Json at(std::int64_t table, double quantity) {
    Json request = order_request({dish(quantity)});
    request["table_id"] = table;
    return create_args(request);
  }
  Json pay(const std::string& order, double quantity) {
    static int n = 0;
    const std::string id = fmt::format("pay-{}", ++n);
    return Json{{"request", Json{{"sale_local_id", order}, {"device_id", ""},
                                 {"payments", Json::array({payment(id.c_str(), kCash, 11.5 * quantity)})}}}};
  }
  std::string stock() { return text_of("SELECT qte FROM product_warehouses_local WHERE product_id = 101"); }
  std::string books() { return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local"}); }

  static constexpr std::int64_t kOtherTable = 6;
  static constexpr std::int64_t kThirdTable = 7;
};

TEST_F(SharedStock, TablesOrderingTheLastUnitsShareThem) {
  const std::string first = create(at(kTable, 20)["request"]);
  ASSERT_FALSE(first.empty());
  std::string before = books();
  EXPECT_EQ(refused("create_restaurant_order", at(kOtherTable, 20)),
            "Stock insuficiente para 'Hamburguesa': disponible 10.00, solicitado 20.00");
  EXPECT_EQ(books(), before);
  const std::string second = create(at(kOtherTable, 10)["request"]);
  ASSERT_FALSE(second.empty());
  // Grown, an order is held to what the others leave, in steps too.
  before = books();
  EXPECT_EQ(refused("append_restaurant_order_items", append_args(second, {dish(1)})),
            "Stock insuficiente para 'Hamburguesa': disponible 10.00, solicitado 11.00");
  EXPECT_EQ(refused("create_restaurant_order", at(kThirdTable, 1)),
            "Stock insuficiente para 'Hamburguesa': disponible 0.00, solicitado 1.00");
  EXPECT_EQ(books(), before);
  // Lowering its own line frees what it held for another table.
  ok("update_restaurant_order_lines",
     edit_args(first, Json{{"keep_quantities", Json::array({Json::array({line_ids(first).at(0), 19})})}}));
  const std::string third = create(at(kThirdTable, 1)["request"]);
  ASSERT_FALSE(third.empty());
  for (const auto& [order, quantity] : {std::pair{first, 19.0}, {second, 10.0}, {third, 1.0}}) {
    ok("pay_restaurant_order", pay(order, quantity));
  }
  EXPECT_EQ(stock(), "0.0");
  EXPECT_EQ(text_of("SELECT SUM(quantity) FROM sale_details"), "30.0");
}

// The stock may fall between the order and its payment (an adjustment, a
// counter sale): the payment is refused rather than selling what is not there.
TEST_F(SharedStock, APaymentPastTheStockIsRefusedNotClamped) {
  const std::string order = create(at(kTable, 20)["request"]);
  exec("UPDATE product_warehouses_local SET qte = 15");
  const std::string before = books();
  EXPECT_EQ(refused("pay_restaurant_order", pay(order, 20)),
            "Stock insuficiente para 'Hamburguesa': disponible 15.00, solicitado 20.00");
  EXPECT_EQ(books(), before);
  exec("UPDATE product_warehouses_local SET qte = 20");
  ok("pay_restaurant_order", pay(order, 20));
  EXPECT_EQ(stock(), "0.0");
}

TEST_F(SharedStock, AShopThatSellsWithoutStockOrdersAndPaysPastIt) {
  exec("INSERT INTO settings_snapshot (id, empresa_id, show_all_products, updated_at) VALUES (1, 1, 1, 'x') "
       "ON CONFLICT(id) DO UPDATE SET show_all_products = 1");
  const std::string first = create(at(kTable, 20)["request"]);
  const std::string second = create(at(kOtherTable, 20)["request"]);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ok("pay_restaurant_order", pay(first, 20));
  ok("pay_restaurant_order", pay(second, 20));
  // As a counter sale past the stock: it stops at zero, each line keeping what it took.
  EXPECT_EQ(stock(), "0.0");
  EXPECT_EQ(text_of("SELECT group_concat(stock_taken_json, ' ') FROM (SELECT stock_taken_json FROM sale_details "
                    "ORDER BY rowid)"),
            "[{\"product_id\":101,\"quantity\":20.0}] [{\"product_id\":101,\"quantity\":10.0}]");
}

// A counter sale is held to what the tables leave, so a table's bill for
// dishes already served is never short of them.
TEST_F(SharedStock, ACounterSaleLeavesWhatTheTablesHold) {
  const std::string order = create(at(kTable, 20)["request"]);
  ASSERT_FALSE(order.empty());
  const std::string before = books();
  EXPECT_EQ(refused("create_sale", sale_request("mostrador-1", {line("mostrador-1-d1", kBurger, 11, 1)}, {})),
            "Stock insuficiente para 'Hamburguesa': disponible 10.00, solicitado 11.00");
  EXPECT_EQ(books(), before);
  ok("create_sale", sale_request("mostrador-2", {line("mostrador-2-d1", kBurger, 10, 1)}, {}));
  ok("pay_restaurant_order", pay(order, 20));
  EXPECT_EQ(stock(), "0.0");
}

// The cart's check of a line is told what the sale will be told, on the page
// and on a terminal alike: the units the tables hold are not there to sell.
TEST_F(SharedStock, TheCartsLineCheckLeavesWhatTheTablesHold) {
  ASSERT_FALSE(create(at(kTable, 20)["request"]).empty());
  const auto line_of = [](double quantity) {
    return Json{{"warehouseId", kWarehouse}, {"productId", kBurger}, {"quantity", quantity},
                {"saleUnitId", nullptr}, {"productName", nullptr}};
  };
  struct Road {
    const char* label;
    std::function<std::string(const Json&)> check;
  };
  const Road roads[] = {
      {"page", [&](const Json& args) { return testing::page_answer_text(call("check_line_stock", args)); }},
      {"terminal",
       [&](const Json& args) { return testing::run_lan_row(app(), "check_line_stock", args, terminal_session()); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.label);
    EXPECT_EQ(road.check(line_of(11)), "error: Stock insuficiente para 'Hamburguesa': disponible 10.00, solicitado 11.00");
    EXPECT_EQ(road.check(line_of(10)), "null");
  }
}

// A count is what is on the shelf: set below what the tables hold it is
// taken, and the answer says how short their bills will find it, on the page
// and on a terminal alike.
TEST_F(SharedStock, ACountBelowWhatTheTablesHoldIsTakenAndSaysSo) {
  grant({"adjustment_add"});
  ASSERT_FALSE(create(at(kTable, 20)["request"]).empty());
  const auto count = [](double value) {
    return Json{{"request", Json{{"product_id", kBurger}, {"warehouse_id", kWarehouse}, {"mode", "set"},
                                 {"value", value}}}};
  };
  struct Road {
    const char* label;
    std::function<std::string(const Json&)> adjust;
  };
  LanSessionContext session = terminal_session();
  session.permissions = {"adjustment_add"};
  const Road roads[] = {
      {"page", [&](const Json& args) { return testing::page_answer_text(call("adjust_product_stock", args)); }},
      {"terminal",
       [&](const Json& args) { return testing::run_lan_row_compared(app(), "adjust_product_stock", args, session); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.label);
    exec("UPDATE product_warehouses_local SET qte = 30");
    EXPECT_EQ(nlohmann::json::parse(road.adjust(count(15))),
              (nlohmann::json{{"product_id", kBurger},
                              {"warehouse_id", kWarehouse},
                              {"previous_qty", 30.0},
                              {"new_qty", 15.0},
                              {"delta", -15.0},
                              {"warning", "Las órdenes abiertas guardan 20.00 de este producto en la bodega y el "
                                          "stock queda en 15.00: al cobrarlas faltarán 5.00."}}));
    EXPECT_EQ(stock(), "15.0");
    // At what the tables hold, nothing is short.
    EXPECT_EQ(nlohmann::json::parse(road.adjust(count(20))),
              (nlohmann::json{{"product_id", kBurger},
                              {"warehouse_id", kWarehouse},
                              {"previous_qty", 15.0},
                              {"new_qty", 20.0},
                              {"delta", 5.0}}));
  }
}

// A work order's lines are held to what the tables leave, as a counter sale
// is, so the table's bill still finds its dishes.
class SharedStockWithWorkshop : public testing::WorkshopFixtureOn<RestaurantFixture> {
 protected:
  void SetUp() override {
    testing::WorkshopFixtureOn<RestaurantFixture>::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 50, false);
    exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) "
         "VALUES ('veh-1', 1, 'ABC123', 't', 't')");
    exec("UPDATE product_warehouses_local SET qte = 5");
  }
  static Json work_order(double quantity) {
    const Json line{{"product_id", kBurger}, {"type_product", "1"}, {"product_name", "Hamburguesa"},
                    {"quantity", quantity},  {"unit_price", 3},     {"total", 3 * quantity}};
    return Json{{"request", Json{{"vehicle_local_id", "veh-1"}, {"client_id", 0}, {"warehouse_id", kWarehouse},
                                 {"sub_total", 3 * quantity}, {"tax_net", 0}, {"discount", 0},
                                 {"grand_total", 3 * quantity}, {"lines", Json::array({line})}}}};
  }
  std::string books() { return dump({"sales", "sale_details", "product_warehouses_local", "work_orders_local"}); }
  std::string stock() { return text_of("SELECT qte FROM product_warehouses_local WHERE product_id = 101"); }
};

TEST_F(SharedStockWithWorkshop, AWorkOrderLeavesWhatTheTablesHold) {
  Json request = order_request({dish(3)});
  request["table_id"] = kTable;
  const std::string order = create(request);
  ASSERT_FALSE(order.empty());
  const std::string before = books();
  EXPECT_EQ(refused("create_work_order", work_order(3)),
            "Stock insuficiente para 'Hamburguesa': disponible 2.00, solicitado 3.00");
  EXPECT_EQ(books(), before);
  const Json made = ok("create_work_order", work_order(2));
  EXPECT_EQ(stock(), "3.0");
  // Grown past what the table leaves, the edit is refused too.
  Json edit = work_order(3)["request"];
  edit["local_id"] = made["local_id"];
  edit["lines"] = made["lines"];
  edit["lines"][0]["quantity"] = 3;
  const std::string kept = books();
  EXPECT_EQ(refused("update_work_order", Json{{"request", edit}}),
            "Stock insuficiente para 'Hamburguesa': disponible 0.00, requerido adicional 1.00");
  EXPECT_EQ(books(), kept);
  ok("pay_restaurant_order",
     Json{{"request", Json{{"sale_local_id", order}, {"device_id", ""},
                           {"payments", Json::array({payment("pay-wo", kCash, 11.5 * 3)})}}}});
  EXPECT_EQ(stock(), "0.0");
}

}  // namespace
}  // namespace mq
