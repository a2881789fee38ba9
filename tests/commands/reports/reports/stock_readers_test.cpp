// What reads the stock counts what moved it, in the product's own unit: the
// kardex lists exactly the changes the stock's owner made (a box as its
// twelve units, grams as kilos, a combo's components, a work order's lines;
// not an open order, not a return left off the shelf), in time order, and
// the reports sum the same quantities.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"
#include "support/business_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

class StockReaders : public WorkshopFixtureOn<RestaurantFixture> {
 protected:
  static constexpr std::int64_t kSoda = 70;    // kept in units, sold by the box of 12
  static constexpr std::int64_t kCheese = 71;  // kept in kilos, sold by the gram
  static constexpr std::int64_t kCombo = 72;   // two sodas
  static constexpr std::int64_t kBox = 50;
  static constexpr std::int64_t kGram = 51;

  void SetUp() override {
    WorkshopFixtureOn<RestaurantFixture>::SetUp();
    if (HasFatalFailure()) return;
    grant({"reports_view", "view_cost", "Purchases_add", "Sale_Returns_add"});
    add_unit(kBox, "*", 12);
    add_unit(kGram, "/", 1000);
    add_product({.id = kSoda, .name = "Gaseosa", .stock = 100});
    add_product({.id = kCheese, .name = "Queso", .stock = 10});
    add_product({.id = kCombo, .name = "Combo", .type = "7"});
    exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) "
         "VALUES (72, 70, 2, NULL, 'x')");
    add_table(kTable, 50, false);
    exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) "
         "VALUES ('veh-1', 1, 'ABC123', 't', 't')");
  }
  static Json in_unit(Json line, std::int64_t unit) {
    line["sale_unit_id"] = unit;
    return line;
  }
  void sell(const char* id, const std::vector<Json>& lines) {
    Json args = sale_request(id, lines, {});
    args["request"]["payments"] = Json::array({payment((std::string(id) + "-p").c_str(), kCash,
                                                       lines_total(args["request"]))});
    ok("create_sale", args);
  }
  Json kardex(std::int64_t product) {
    return ok("product_kardex", {{"productId", product}, {"from", "2000-01-01"}, {"to", "2099-12-31"}});
  }
  // Each kardex row as "type entry exit balance".
  static std::vector<std::string> moves(const Json& doc) {
    std::vector<std::string> out;
    for (const Json& r : doc["rows"]) {
      out.push_back(r[1].get<std::string>() + " " + r[3].get<std::string>() + " " + r[4].get<std::string>() + " " +
                    r[5].get<std::string>());
    }
    return out;
  }
  static std::string card(const Json& doc, const std::string& title) {
    for (const Json& c : doc["cards"]) {
      if (c["label"] == title) return c["value"].get<std::string>();
    }
    return "?";
  }
  // The report's quantity column for the row naming the product.
  std::string quantity_in(const std::string& report, const std::string& name, std::size_t column = 1) {
    const Json doc = ok("run_report", {{"reportType", report}, {"from", "2025-03-01"}, {"to", "2025-03-01"}});
    for (const Json& r : doc["rows"]) {
      if (r[0] == name) return r[column].get<std::string>();
    }
    return "none in " + doc["rows"].dump();
  }
};

TEST_F(StockReaders, TheKardexAndTheReportsCountWhatMovedTheStockInItsOwnUnit) {
  sell("s1", {line("s1-a", kSoda, 3, 1), in_unit(line("s1-b", kSoda, 1, 10), kBox),
              in_unit(line("s1-c", kCheese, 500, 0.01), kGram)});
  sell("s2", {line("s2-a", kCombo, 1, 2)});
  // One sale of 3 units and a box of 12 sold 15, whichever report sums it.
  EXPECT_EQ(quantity_in("top_products", "Producto 70"), "15");
  EXPECT_EQ(quantity_in("profit", "Producto 70"), "15");
  EXPECT_EQ(quantity_in("abc_inventory", "Producto 70"), "15");
  const Json work_order{{"vehicle_local_id", "veh-1"}, {"client_id", 0}, {"warehouse_id", kWarehouse},
                        {"sub_total", 3}, {"tax_net", 0}, {"discount", 0}, {"grand_total", 3},
                        {"lines", Json::array({Json{{"product_id", kSoda}, {"type_product", "1"},
                                                    {"product_name", "Gaseosa"}, {"quantity", 3},
                                                    {"unit_price", 1}, {"total", 3}}})}};
  ok("create_work_order", {{"request", work_order}});
  // A return left off the shelf, and an open order, move nothing.
  Json back = Json{{"sale_return", Json{{"local_id", "r1"}, {"date", "2025-03-01"}, {"warehouse_id", kWarehouse},
                                        {"sale_local_id", "s1"}, {"client_id", 0}, {"sub_total", 1.0},
                                        {"tax_net", 0.0}, {"grand_total", 1.0}, {"tax_rate", 0.0},
                                        {"discount", 0.0}, {"shipping", 0.0}, {"restock_inventory", false},
                                        {"receipt_type", "ignored"}, {"doc_mod_kind", "ignored"},
                                        {"statut", "ignored"}, {"type_return", "ignored"}}},
                   {"details", Json::array({Json{{"local_id", "r1-a"}, {"sale_detail_local_id", "s1-a"},
                                                 {"product_id", kSoda}, {"quantity", 1.0}, {"unit_price", 1.0},
                                                 {"total", 1.0}, {"tax_net", 0.0}, {"tax_method", "1"},
                                                 {"discount", 0.0}, {"discount_method", "2"}}})},
                   {"is_total", false}, {"device_id", "x"}};
  ok("create_sale_return", {{"request", back}});
  Json order = order_request({dish(4, kSoda)});
  order["table_id"] = kTable;
  ASSERT_FALSE(create(order).empty());
  Json boxes = BusinessFixture::purchase_line(kSoda, 2, 6);
  boxes["purchase_unit_id"] = kBox;
  Json purchase = BusinessFixture::purchase_request({boxes}, {}, 12);
  // After the sales by the clock, before them as text.
  purchase["request"]["date"] = "2025-03-01T13:00:00-05:00";
  ok("create_purchase", purchase);
  // A later change of the box's factor rewrites no history.
  exec("UPDATE units_local SET operator_value = 6 WHERE remote_id = 50");

  EXPECT_DOUBLE_EQ(stock_of(kSoda), 100 - 3 - 12 - 2 - 3 + 24);
  const Json soda = kardex(kSoda);
  EXPECT_EQ(moves(soda), (std::vector<std::string>{"Venta  3.00 97.00", "Venta  12.00 85.00", "Venta  2.00 83.00",
                                                   "Orden de trabajo  3.00 80.00", "Compra 24.00  104.00"}));
  EXPECT_EQ(card(soda, "Stock inicial"), "100.00");
  EXPECT_EQ(card(soda, "Stock final"), "104.00");
  const Json cheese = kardex(kCheese);
  EXPECT_EQ(moves(cheese), (std::vector<std::string>{"Venta  0.50 9.50"}));
  EXPECT_EQ(card(cheese, "Stock inicial"), "10.00");
}

// A return puts back the share of what its line took: a combo's components,
// a box by the factor it was sold at, whatever the unit's factor is now.
TEST_F(StockReaders, AReturnPutsBackWhatItsLineTookAndTheKardexListsIt) {
  at("2025-03-01T15:00:00Z");
  sell("s1", {line("s1-a", kCombo, 2, 2), in_unit(line("s1-b", kSoda, 2, 10), kBox)});
  exec("UPDATE units_local SET operator_value = 6 WHERE remote_id = 50");
  at("2025-03-01T16:00:00Z");
  const auto returned = [](const char* id, const char* line_id, std::int64_t product, Json unit, double price) {
    return Json{{"local_id", id}, {"sale_detail_local_id", line_id}, {"product_id", product}, {"sale_unit_id", unit},
                {"quantity", 1.0}, {"unit_price", price}, {"total", price}, {"tax_net", 0.0}, {"tax_method", "1"},
                {"discount", 0.0}, {"discount_method", "2"}};
  };
  const Json back{{"sale_return", Json{{"local_id", "r1"}, {"date", "2025-03-01T16:00:00Z"},
                                       {"warehouse_id", kWarehouse}, {"sale_local_id", "s1"}, {"client_id", 0},
                                       {"sub_total", 12.0}, {"tax_net", 0.0}, {"grand_total", 12.0},
                                       {"tax_rate", 0.0}, {"discount", 0.0}, {"shipping", 0.0},
                                       {"restock_inventory", true}, {"receipt_type", "ignored"},
                                       {"doc_mod_kind", "ignored"}, {"statut", "ignored"},
                                       {"type_return", "ignored"}}},
                  {"details", Json::array({returned("r1-a", "s1-a", kCombo, nullptr, 2.0),
                                           returned("r1-b", "s1-b", kSoda, kBox, 10.0)})},
                  {"is_total", false}, {"device_id", "x"}};
  ok("create_sale_return", {{"request", back}});

  // One combo gives back its two sodas; one box its twelve, not six.
  EXPECT_DOUBLE_EQ(stock_of(kSoda), 100 - 4 - 24 + 2 + 12);
  // The lines of one moment may come in any order: their balances are not compared.
  const Json soda = kardex(kSoda);
  std::vector<std::string> listed;
  for (const std::string& m : moves(soda)) listed.push_back(m.substr(0, m.rfind(' ')));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Devolución 12.00 ", "Devolución 2.00 ", "Venta  24.00", "Venta  4.00"}));
  EXPECT_EQ(card(soda, "Stock inicial"), "100.00");
  EXPECT_EQ(card(soda, "Stock final"), "86.00");
  // The combo keeps no stock: its card lists nothing.
  EXPECT_EQ(moves(kardex(kCombo)), std::vector<std::string>{});
}

}  // namespace
}  // namespace mq::testing
