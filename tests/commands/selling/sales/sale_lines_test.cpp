// The lines of a new sale: quantities converted by the sale unit, stock and
// lots taken (first expiry or entry order, never below 0), combos giving up
// their goods components, work-order sales taking nothing, and the line
// costs and reference savings stored with them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Builds sales of one line and reads back what they took from the lots.
class SaleLinesTest : public testing::SaleFixture {
 protected:
  // A sale without a client, paid in full in cash. The payment is read from the line's
  // total_price, so a test that changes the total must do it before calling this.
  Json sale_of(const char* id, Json line_json) {
    Json args = sale_request(id, {line_json}, {});
    args["request"]["sale"]["client_id"] = 0;
    Json pays = Json::array();
    pays.push_back(payment((std::string(id) + "-p").c_str(), kCash, line_json["total_price"].get<double>()));
    args["request"]["payments"] = pays;
    return args;
  }
  double lot_qty(const char* local_id) {
    return real_of(std::string("SELECT qty FROM product_dates_local WHERE local_id = '") + local_id + "'");
  }
  // The cost the catalogue gives, worked out here: six decimals, halves away
  // from zero.
  static double expected_line_cost(double quantity, double unit_cost) {
    return std::round(quantity * unit_cost * 1e6) / 1e6;
  }
};

// The sale unit changes both what leaves the stock and what one sold unit costs: "*" multiplies
// and "/" divides.
TEST_F(SaleLinesTest, QuantitiesAndCostsFollowTheSaleUnit) {
  add_unit(20, "*", 12);
  add_unit(21, "/", 1000);
  add_product({.id = 40, .name = "Agua", .unit_id = 1, .cost = 2.5, .stock = 100, .sin_lote = 0});
  add_lot("lote-agua", 40, "2025-06-30", 50);
  add_product({.id = 41, .name = "Queso", .unit_id = 1, .cost = 4.2, .stock = 3});
  struct Case {
    const char* id;
    std::int64_t product;
    std::int64_t unit;
    double quantity;
    double unit_cost;
    double stock_after;
  };
  // Two boxes of 12 take 24, leaving 100 - 24 = 76, at 30 a box and 60 for the line. 500 grams
  // take 500 / 1000 = 0.5 of the 3 in stock, leaving 2.5, at 0.0042 a gram and 2.1 for the line.
  const Case cases[] = {{"cajas", 40, 20, 2, 2.5 * 12, 76}, {"gramos", 41, 21, 500, 4.2 / 1000, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Json l = line((std::string(c.id) + "-d").c_str(), c.product, c.quantity, 1);
    l["sale_unit_id"] = c.unit;
    ok("create_sale", sale_of(c.id, l));
    EXPECT_DOUBLE_EQ(stock_of(c.product), c.stock_after);
    EXPECT_DOUBLE_EQ(real_of(std::string("SELECT unit_cost FROM sale_details WHERE sale_local_id = '") + c.id + "'"),
                     c.unit_cost);
    EXPECT_DOUBLE_EQ(real_of(std::string("SELECT line_cost FROM sale_details WHERE sale_local_id = '") + c.id + "'"),
                     expected_line_cost(c.quantity, c.unit_cost));
  }
  // The lot loses the converted quantity, as the stock does: 50 - 24 = 26.
  EXPECT_DOUBLE_EQ(lot_qty("lote-agua"), 26);
}

// The March lot is entered first but expires last, so the two orders empty different lots.
TEST_F(SaleLinesTest, LotsGoFirstToExpireOrInEntryOrder) {
  add_product({.id = 50, .name = "Jarabe", .stock = 100, .sin_lote = 0});
  struct Case {
    const char* method;
    double march_left;
    double january_left;
  };
  int n = 0;
  // Each sale takes 12 out of 5 and 10. Method "1" empties January first and takes 2 from March,
  // leaving 3. Method "0" empties March first and takes 7 from January, leaving 3. "FEFO" gives
  // the same result as "0": the word does not turn on the expiry order.
  for (const Case& c : {Case{"1", 3, 0}, Case{"0", 0, 3}, Case{"FEFO", 0, 3}}) {
    SCOPED_TRACE(c.method);
    // Only the lots are put back for each round. The stock keeps falling, but its 100 covers three
    // sales of 12.
    exec("DELETE FROM product_dates_local WHERE 1");
    add_lot("marzo", 50, "2025-03-31", 5);
    add_lot("enero", 50, "2025-01-31", 10);
    exec(std::string("UPDATE settings_snapshot SET inventory_methodology = '") + c.method + "' WHERE id = 1");
    // Sales of earlier rounds stay stored, so each round needs an id of its own.
    const std::string id = "lotes-" + std::to_string(++n);
    ok("create_sale", sale_of(id.c_str(), line((id + "-d").c_str(), 50, 12, 1)));
    EXPECT_DOUBLE_EQ(lot_qty("marzo"), c.march_left);
    EXPECT_DOUBLE_EQ(lot_qty("enero"), c.january_left);
  }
}

// 20 are sold against 18 in stock and 15 in lots, so both run out before the line is filled.
TEST_F(SaleLinesTest, ASaleBeyondEveryLotAndTheStockEmptiesThemWithoutGoingBelowZero) {
  add_product({.id = 51, .name = "Gasa", .stock = 18, .sin_lote = 0});
  add_lot("g1", 51, "2025-05-01", 10);
  add_lot("g2", 51, "2025-06-01", 5);
  // This setting is on in the tests that sell more than there is; without it the short sale in the
  // combo test below is refused.
  exec("UPDATE settings_snapshot SET show_all_products = 1 WHERE id = 1");
  ok("create_sale", sale_of("gasa", line("gasa-d", 51, 20, 1)));
  EXPECT_DOUBLE_EQ(lot_qty("g1"), 0);
  EXPECT_DOUBLE_EQ(lot_qty("g2"), 0);
  EXPECT_DOUBLE_EQ(stock_of(51), 0);
}

// Three combos take 3 x 2 = 6 of product 61, leaving 44. The component of type 6 keeps its 9, and
// the combo's own 10 are not touched either.
TEST_F(SaleLinesTest, AComboGivesUpItsGoodsComponentsOnly) {
  add_product({.id = 60, .name = "Combo", .type = "7", .stock = 10});
  add_product({.id = 61, .name = "Pan", .stock = 50});
  add_product({.id = 62, .name = "Servicio", .type = "6", .stock = 9});
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) "
       "VALUES (60, 61, 2, NULL, 'x'), (60, 62, 1, NULL, 'x')");
  ok("create_sale", sale_of("combo", line("combo-d", 60, 3, 2)));
  EXPECT_DOUBLE_EQ(stock_of(61), 44);
  EXPECT_DOUBLE_EQ(stock_of(62), 9);
  EXPECT_DOUBLE_EQ(stock_of(60), 10);
  // 26 combos would need 52 where 44 are left. The message names the component as the catalogue
  // does, but the combo as the cart line does.
  Json short_combo = line("combo-x", 60, 26, 2);
  EXPECT_EQ(refused("create_sale", sale_of("combo-2", short_combo)),
            "Stock insuficiente para 'Pan' (ingrediente de 'Producto 60'): disponible 44.00, solicitado 52.00");
}

// A combo's cost counts each item in the units the sale takes from stock: a
// box of 12 costs twelve units, as it takes twelve.
TEST_F(SaleLinesTest, AComboIsCostedInTheUnitsItTakesFromStock) {
  grant({"products_add"});
  add_unit(20, "*", 12);
  add_product({.id = 70, .name = "Arroz", .unit_id = 1, .cost = 1.10, .stock = 100});
  add_product({.id = 71, .name = "Cola", .unit_id = 1, .cost = 0.50, .stock = 100});
  const Json input{{"name", "Combo caja"},
                   {"tax_method", "1"},
                   {"price", 10},
                   {"items", Json::array({Json{{"product_id", 70}, {"quantity", 2}},
                                          Json{{"product_id", 71}, {"quantity", 1}, {"unit_id", 20}}})}};
  const std::int64_t combo = ok("create_combo", Json{{"input", input}}).get<std::int64_t>();
  // Two at 1.10 and one box of twelve at 0.50 each: 2.20 + 6.00 = 8.20.
  EXPECT_DOUBLE_EQ(real_of(fmt::format("SELECT cost FROM products_local WHERE remote_id = {}", combo)), 8.2);
  // The combo itself has a stock of 0, and the sales below still go through, since what counts is
  // the stock of its components.
  exec(fmt::format("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
                   "VALUES ({}, {}, 1, 0, 'x')", combo, kWarehouse));
  for (const char* id : {"caja-1", "caja-2"}) {
    SCOPED_TRACE(id);
    // Read before each sale, so the check measures what that sale took and not the total of both.
    const double rice = stock_of(70), cola = stock_of(71);
    ok("create_sale", sale_of(id, line((std::string(id) + "-d").c_str(), combo, 1, 10)));
    EXPECT_DOUBLE_EQ(rice - stock_of(70), 2);
    EXPECT_DOUBLE_EQ(cola - stock_of(71), 12);
    EXPECT_DOUBLE_EQ(real_of(fmt::format("SELECT unit_cost FROM sale_details WHERE sale_local_id = '{}'", id)), 8.2);
  }
}

// One product taken by two lines and by a combo's component in one sale,
// beyond its stock: each line keeps what the stock really fell by when its
// turn came, so the takes add up to the stock there was.
TEST_F(SaleLinesTest, LinesSharingAProductEachKeepWhatTheStockFellByInTurn) {
  add_product({.id = 90, .name = "Harina", .stock = 5});
  add_product({.id = 91, .name = "Pastel", .type = "7"});
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) "
       "VALUES (91, 90, 2, NULL, 'x')");
  exec("UPDATE settings_snapshot SET show_all_products = 1 WHERE id = 1");
  // Built without sale_of, which makes sales of a single line.
  Json args = sale_request("harina", {line("harina-1", 90, 3, 1), line("harina-2", 91, 1, 4),
                                      line("harina-3", 90, 4, 1)},
                           {});
  args["request"]["sale"]["client_id"] = 0;
  // Covers the three lines: 3 x 1 + 1 x 4 + 4 x 1 = 11.
  args["request"]["payments"] = Json::array({payment("harina-p", kCash, 11)});
  ok("create_sale", args);
  EXPECT_DOUBLE_EQ(stock_of(90), 0);
  // Of the 5 in stock the first line takes 3, the combo takes the 2 it needs, and the last line
  // asks for 4 and finds nothing: 3 + 2 + 0 = 5.
  EXPECT_EQ(text_of("SELECT group_concat(local_id || ':' || json_extract(stock_taken_json, '$[0].product_id') || '=' "
                    "|| printf('%g', json_extract(stock_taken_json, '$[0].quantity')), ' ') FROM "
                    "(SELECT local_id, stock_taken_json FROM sale_details WHERE sale_local_id = 'harina' "
                    "ORDER BY local_id)"),
            "harina-1:90=3 harina-2:90=2 harina-3:90=0");
}

// The stock a sale leaves is the quantity rule's sum, line after line,
// never below 0, and each line keeps what that took; a stock beyond the
// quantity bound (stored before it was refused) sells nothing until it is
// counted.
TEST_F(SaleLinesTest, TheStockLeftFollowsTheQuantityRuleLineAfterLine) {
  exec("UPDATE settings_snapshot SET show_all_products = 1 WHERE id = 1");
  struct Case {
    const char* id;
    const char* type;
    const char* stock;  // an SQL value
    std::vector<double> quantities;
    double left;
    std::vector<double> taken;  // empty: the sale is refused
  };
  // In plain doubles 0.3 - 0.1 is not exactly 0.2; the rule must give 0.2, and 0.1 after three
  // takes of 0.3 from 1. A stock of -3 ends at 0 and its line keeps -3, as the stock rose by 3.
  // Text counts as the number it starts with: 'doce' is 0, and '12abc' is 12, so 11.5 is left. A
  // product of type 6 sold on its own does lose stock, unlike one inside a combo.
  const Case cases[] = {
      {"fraccion", "1", "0.3", {0.1}, 0.2, {0.1}},
      {"fraccion-a-cero", "1", "0.3", {0.1, 0.2}, 0, {0.1, 0.2}},
      {"mas-alla", "1", "2", {2.5}, 0, {2}},
      {"negativo", "1", "-3", {1}, 0, {-3}},
      {"casi-cero", "1", "1e-320", {1e-320}, 0, {0}},  // no billionth at all
      {"texto", "1", "'doce'", {1}, 0, {0}},
      {"texto-numero", "1", "'12abc'", {0.5}, 11.5, {0.5}},
      {"servicio", "6", "4", {1.5}, 2.5, {1.5}},
      {"tres-lineas", "1", "1", {0.3, 0.3, 0.3, 0.3}, 0, {0.3, 0.3, 0.3, 0.1}},
      {"enorme", "1", "1e308", {1e-300, 1e308}, 0, {}},
      {"infinito", "1", "9e999", {5}, 0, {}},
  };
  std::int64_t product = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ++product;
    add_product({.id = product, .name = "Borde", .type = c.type, .stock = 0});
    // The stock is written as SQL after the product is added, because a number argument could not
    // store a text such as 'doce'.
    exec(fmt::format("UPDATE product_warehouses_local SET qte = {} WHERE product_id = {}", c.stock, product));
    std::vector<Json> lines;
    for (std::size_t i = 0; i < c.quantities.size(); ++i) {
      Json l = line(fmt::format("{}-{}", c.id, i).c_str(), product, c.quantities[i], 1);
      // Each line is priced at 1 whatever its quantity, since 1e308 of anything could not be paid.
      // The payment is therefore the number of lines.
      l["subtotal"] = l["total_price"] = 1.0;
      lines.push_back(l);
    }
    Json args = sale_request(c.id, lines, {payment(fmt::format("{}-p", c.id).c_str(), kCash,
                                                   static_cast<double>(lines.size()))});
    if (c.taken.empty()) {
      // In the refused case of two lines the first is small and the second enormous, so the dump
      // also shows that nothing of the first line is left behind.
      const std::string before = dump({"sales", "sale_details", "product_warehouses_local"});
      EXPECT_EQ(refused("create_sale", args),
                "La cantidad de 'Borde' queda fuera de rango para el inventario; no se registró ningún cambio de "
                "stock.");
      EXPECT_EQ(dump({"sales", "sale_details", "product_warehouses_local"}), before);
      continue;
    }
    ok("create_sale", args);
    // Compared exactly, not as near doubles: an error in the last digit is what the rule has to
    // prevent.
    EXPECT_EQ(stock_of(product), c.left);
    // -0.0 equals 0 in the check above, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(stock_of(product)));
    // A stock stored as text must come out of the sale as a number.
    EXPECT_EQ(text_of(fmt::format("SELECT typeof(qte) FROM product_warehouses_local WHERE product_id = {}", product)),
              "real");
    for (std::size_t i = 0; i < c.taken.size(); ++i) {
      EXPECT_EQ(real_of(fmt::format("SELECT json_extract(stock_taken_json, '$[0].quantity') FROM sale_details "
                                    "WHERE local_id = '{}-{}'",
                                    c.id, i)),
                c.taken[i])
          << "line " << i;
    }
  }
}

// Lines are written by tens: a sale of more keeps each line's own values in
// its own row, and the rows in the cart's order.
TEST_F(SaleLinesTest, ASaleOfManyLinesStoresEachLineWithItsOwnValuesInOrder) {
  // 23 lines make two full groups of ten and a last one of three, so a short final group is
  // covered too.
  constexpr int kLines = 23;
  std::vector<Json> lines;
  std::string expected;
  for (int i = 0; i < kLines; ++i) {
    // Seven products repeat through the cart, out of step with the groups of ten, and each is
    // added the first time it comes up.
    const std::int64_t product = 400 + i % 7;
    if (i < 7) add_product({.id = product, .name = "Surtido", .cost = 1.0 + i, .stock = 1000});
    // Quantity and price differ on every line, so values that landed in a neighbour's row would
    // show.
    const double quantity = 1 + i * 0.5;
    Json l = line(fmt::format("muchas-{:02}", i).c_str(), product, quantity, 1 + i);
    l["subtotal"] = l["total_price"] = 1.0;
    lines.push_back(l);
    expected += fmt::format("muchas-{:02}|{}|{}|{}|{}|{};", i, product, quantity, quantity, 1 + i, quantity);
  }
  ok("create_sale", sale_request("muchas", lines, {payment("muchas-p", kCash, kLines)}));
  // Ordering by rowid gives the order in which the rows were inserted, which must be the cart's.
  EXPECT_EQ(text_of("SELECT group_concat(row, ';') || ';' FROM (SELECT local_id || '|' || product_id || '|' || "
                    "printf('%g|%g|%g|%g', quantity, line_cost_quantity, unit_price, "
                    "json_extract(stock_taken_json, '$[0].quantity')) AS row FROM sale_details "
                    "WHERE sale_local_id = 'muchas' ORDER BY rowid)"),
            expected);
  // All the lines must have a creation time, with updated_at equal to it.
  EXPECT_EQ(count("sale_details", "sale_local_id = 'muchas' AND updated_at = created_at AND created_at <> ''"),
            kLines);
}

// An infinite stock less an infinite take is no number: the stock's owner
// refuses it and the sale with it.
TEST_F(SaleLinesTest, AStockLeftThatIsNoNumberRefusesTheSale) {
  exec("UPDATE settings_snapshot SET show_all_products = 1 WHERE id = 1");
  add_product({.id = 301, .name = "Combo", .type = "7"});
  add_product({.id = 302, .name = "Sin fin", .stock = 0});
  exec("UPDATE product_warehouses_local SET qte = 9e999 WHERE product_id = 302");
  // Ten combos need 10 x 1e308, which is past the largest double and becomes infinite; the stock
  // of the component is infinite as well.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) "
       "VALUES (301, 302, 1e308, NULL, 'x')");
  Json l = line("sin-fin-0", 301, 10, 1);
  l["subtotal"] = l["total_price"] = 1.0;
  // Taken over every table a sale may write, so the refusal must leave behind no sale, payment or
  // event.
  const std::string before = sale_dump();
  EXPECT_EQ(refused("create_sale", sale_request("sin-fin", {l}, {payment("sin-fin-p", kCash, 1)})),
            "La cantidad de 'Sin fin' queda fuera de rango para el inventario; no se registró ningún cambio de "
            "stock.");
  EXPECT_EQ(sale_dump(), before);
}

TEST_F(SaleLinesTest, AWorkOrderSaleTakesNoStockButStillNeedsActiveProducts) {
  add_product({.id = 70, .name = "Filtro", .cost = 3, .stock = 1, .sin_lote = 0});
  add_lot("f1", 70, "2025-05-01", 1);
  add_product({.id = 71, .name = "Viejo", .stock = 5, .is_active = 0});
  grant({"work_orders_view"});
  add_work_order("orden-1");
  // Asks for 4 where the stock and the lot hold 1 each, with overselling not turned on: the sale
  // passes only because it belongs to a work order.
  Json args = sale_of("taller", line("taller-d", 70, 4, 5));
  args["request"]["sale"]["work_order_local_id"] = "orden-1";
  ok("create_sale", args);
  EXPECT_DOUBLE_EQ(stock_of(70), 1);
  EXPECT_DOUBLE_EQ(lot_qty("f1"), 1);
  // The line is still costed although nothing leaves the stock: 4 x 3 = 12.
  EXPECT_DOUBLE_EQ(real_of("SELECT line_cost FROM sale_details WHERE sale_local_id = 'taller'"), 12);
  // The sale also closes the order: it is linked to the sale and moved to the protected billed
  // status.
  EXPECT_EQ(text_of("SELECT w.sale_local_id || '|' || s.name || '|' || s.is_protected FROM work_orders_local w "
                    "JOIN work_order_statuses_local s ON s.local_id = w.status_local_id WHERE w.local_id = 'orden-1'"),
            "taller|Facturado|1");

  // A second order, because the first is already tied to a sale and could be refused for that
  // instead of for the product.
  add_work_order("orden-2");
  Json inactive = sale_of("taller-2", line("taller-2-d", 71, 1, 5));
  inactive["request"]["sale"]["work_order_local_id"] = "orden-2";
  // The product is named as the cart line names it, not as the catalogue does.
  EXPECT_EQ(refused("create_sale", inactive),
            "El producto 'Producto 71' fue eliminado o está inactivo y no se puede vender. Quítelo del carrito para "
            "continuar.");
}

TEST_F(SaleLinesTest, ReferenceSavingsCountTheDiscountsOnlyWhenBelowTheReferencePrice) {
  add_product({.id = 80, .name = "Crema", .stock = 100});
  // Without a reference price of its own, the line takes the catalogue's in
  // its sale unit.
  exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, pvp, updated_at) "
       "VALUES (800, 1, 80, NULL, 5, 5, 'x')");
  struct Case {
    const char* id;
    double unit_price;
    double savings;
    bool own_reference;
  };
  // At 4 against a reference of 5, three units save 3 x 1, and the discount of 0.5 makes 3.5. At 5
  // the price is not below the reference, so the saving is 0 and the discount does not count. The
  // third case leaves out the line's own reference and must reach 3.5 through the catalogue's.
  for (const Case& c : {Case{"ahorro", 4, 3.5, true}, Case{"sin-ahorro", 5, 0, true},
                        Case{"ahorro-catalogo", 4, 3.5, false}}) {
    SCOPED_TRACE(c.id);
    Json l = line((std::string(c.id) + "-d").c_str(), 80, 3, c.unit_price);
    if (c.own_reference) l["pvp"] = 5.0;
    l["discount_net"] = 0.5;
    // Set before sale_of, which pays this total: 3 x 4 - 0.5 = 11.5.
    l["total_price"] = 3 * c.unit_price - 0.5;
    ok("create_sale", sale_of(c.id, l));
    EXPECT_DOUBLE_EQ(real_of(std::string("SELECT pharmacy_savings FROM sales WHERE local_id = '") + c.id + "'"),
                     c.savings);
  }
}

}  // namespace
}  // namespace mq
