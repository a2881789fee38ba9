// Editing an open order: what each kind of change stores, the totals with
// the order's shipping, the kitchen's state and notices, and the refusals,
// none of which leaves a change behind.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Two dishes: A of 2 burgers with its discounts spread, B of 1.
class OrderEdits : public RestaurantFixture {
 protected:
  // Only dish A carries discounts, one value in each of the three fields, so a test can see all of
  // them scaled or cleared. The ids come in the order the dishes were sent.
  void SetUp() override {
    RestaurantFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function; without this check the order
    // would be created on a fixture that failed to set up.
    if (HasFatalFailure()) return;
    add_table(kTable, 4, true);
    Json a = dish(2);
    a["discount_net"] = 1.0;
    a["discount_distributed"] = 0.5;
    a["individual_discount_on_subtotal"] = 0.25;
    order = create(order_request({a, dish(1)}));
    const auto ids = line_ids(order);
    ASSERT_EQ(ids.size(), 2u);
    line_a = ids[0];
    line_b = ids[1];
  }

  // Prints the lines in rowid order, joined by ' ; ', each as quantity|net|total with
  // VAT|VAT|three discounts|unit price|note|completed. Rounding to 6 places hides binary tails yet
  // still shows an amount not rounded to cents, such as 0.083333. Quantity and price are printed
  // as stored. The COALESCE matters: in SQLite a null in a concatenation makes it all null, and
  // group_concat would then drop the line without a trace.
  std::string lines_state() {
    return text_of(
        "SELECT group_concat(quantity || '|' || round(total, 6) || '|' || round(total_price, 6) || '|' || "
        "round(tax_net, 6) || '|' || round(discount_net, 6) || '|' || round(discount_distributed, 6) || '|' || "
        "round(individual_discount_on_subtotal, 6) || '|' || unit_price || '|' || COALESCE(nota_res, '-') || '|' || "
        "completed_res, ' ; ') FROM (SELECT * FROM sale_details ORDER BY rowid)");
  }
  // Gives net|VAT|total|kitchen status|is_cooking of the order. There is no WHERE, so it is meant
  // for a test with a single sale.
  std::string header_state() {
    return text_of("SELECT round(sub_total, 6) || '|' || round(tax_net, 6) || '|' || round(grand_total, 6) || '|' || "
                   "COALESCE(kitchen_status, 'NULL') || '|' || is_cooking FROM sales");
  }

  std::string order, line_a, line_b;

 public:
  // Dish A as the screen sends it edited, at `price`, rate 15.
  static Json edited_a(double quantity, double price) {
    // Static and public because the case tables below call it where no fixture exists yet. It
    // sends the total with VAT, for instance 2 x 12 = 24, and sets neither subtotal nor tax_net; a
    // test that wants those checked against the total adds them itself.
    Json d = dish(quantity);
    d["unit_price"] = price;
    d["total_price"] = price * quantity;
    return d;
  }
};

// One edit and the state it must leave. The changes are a function because the table is built
// before any order exists: the ids of lines A and B are only known once SetUp has run, and the
// test then passes them in.
struct OrderEditCase {
  const char* label;
  std::function<Json(const std::string& a, const std::string& b)> changes;
  const char* lines;   // lines_state() after the edit
  const char* header;  // header_state() after the edit
};
// googletest finds this by argument lookup and shows the case by its label; without it a failure
// would print the struct's raw bytes.
void PrintTo(const OrderEditCase& c, std::ostream* os) { *os << c.label; }

class OrderEditCases : public OrderEdits, public ::testing::WithParamInterface<OrderEditCase> {};

TEST_P(OrderEditCases, StoreTheLinesAndTheirSums) {
  const OrderEditCase& c = GetParam();
  // The kitchen is set as finished first, so each case shows whether its change re-opens it:
  // ready|0 and a completed 1 stay for changes to existing dishes, while pending|1 and a 0 appear
  // for a new dish or a combo edit.
  exec("UPDATE sales SET kitchen_status = 'ready', is_cooking = 0");
  exec("UPDATE sale_details SET completed_res = 1");
  const Json answer = ok("update_restaurant_order_lines", edit_args(order, c.changes(line_a, line_b)));
  EXPECT_EQ(lines_state(), c.lines);
  EXPECT_EQ(header_state(), c.header);
  EXPECT_EQ(answer["lineas_restantes"].get<std::int64_t>(), count("sale_details"));
  EXPECT_DOUBLE_EQ(answer["grand_total"].get<double>(), real_of("SELECT grand_total FROM sales"));
}

// A starts at 2 units: 20 net, 23 with VAT, 3 VAT and discounts of 1, 0.5 and 0.25; B at 1 unit:
// 10, 11.5 and 1.5. Keeping 3 of A scales by 1.5, so 20 becomes 30 and the order 30 + 10 = 40 net.
// Keeping a third scales by 1/6: net 3.33 and total 3.83 are rounded, the VAT is their difference
// 0.50, discount_net becomes 0.17, and the other two discounts stay unrounded. An unknown id to
// keep is skipped, unlike one to remove or edit, which is refused.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, OrderEditCases,
    ::testing::Values(
        OrderEditCase{"a kept quantity scales all six amounts",
                 [](auto& a, auto&) { return Json{{"keep_quantities", Json::array({Json::array({a, 3.0})})}}; },
                 "3.0|30.0|34.5|4.5|1.5|0.75|0.375|11.5|-|1 ; 1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1",
                 "40.0|6.0|46.0|ready|0"},
        OrderEditCase{"a kept third rounds the line's money to cents",
                 [](auto& a, auto&) { return Json{{"keep_quantities", Json::array({Json::array({a, 1.0 / 3})})}}; },
                 "0.333333333333333|3.33|3.83|0.5|0.17|0.083333|0.041667|11.5|-|1 ; "
                 "1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1",
                 "13.33|2.0|15.33|ready|0"},
        OrderEditCase{"a kept quantity of 0 deletes the line",
                 [](auto& a, auto&) { return Json{{"keep_quantities", Json::array({Json::array({a, 0.0})})}}; },
                 "1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1", "10.0|1.5|11.5|ready|0"},
        OrderEditCase{"a kept quantity of a missing line is skipped",
                 [](auto&, auto&) { return Json{{"keep_quantities", Json::array({Json::array({"nope", 5.0})})}}; },
                 "2.0|20.0|23.0|3.0|1.0|0.5|0.25|11.5|-|1 ; 1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1",
                 "30.0|4.5|34.5|ready|0"},
        OrderEditCase{"a removed line goes",
                 [](auto&, auto& b) { return Json{{"removed_detail_ids", Json::array({b})}}; },
                 "2.0|20.0|23.0|3.0|1.0|0.5|0.25|11.5|-|1", "20.0|3.0|23.0|ready|0"},
        OrderEditCase{"a line edit within a cent of its VAT is taken, its VAT made the rest",
                 [](auto& a, auto&) {
                   // The total is 2 x 12 = 24. The net of 20.87 is kept and the VAT stored is 24 -
                   // 20.87 = 3.13, not the 3.12 sent. A's three discounts fall to 0 because the
                   // edit replaces the line and sends none, yet completed_res stays 1: a line edit
                   // does not go back to the kitchen.
                   Json d = OrderEdits::edited_a(2, 12.0);
                   d["subtotal"] = 20.87;
                   d["tax_net"] = 3.12;  // 23.99, one cent short of 24
                   d["nota_res"] = "sin sal";
                   return Json{{"line_edits", Json::array({Json::array({a, d})})}};
                 },
                 "2.0|20.87|24.0|3.13|0.0|0.0|0.0|12.0|sin sal|1 ; 1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1",
                 "30.87|4.63|35.5|ready|0"},
        OrderEditCase{"a line edit whose figures print a cent apart is taken, its VAT made the rest",
                 [](auto& a, auto&) {
                   // The tolerance is measured on rounded cents: unrounded, 20.014 + 3.00 is 0.014
                   // away, more than a cent, but as printed 20.01 + 3.00 is one cent away. The VAT
                   // stored is 23.00 - 20.01 = 2.99.
                   Json d = OrderEdits::edited_a(2, 11.5);
                   d["subtotal"] = 20.014;  // 20.01 + 3.00 against 23.00
                   d["tax_net"] = 3.0;
                   return Json{{"line_edits", Json::array({Json::array({a, d})})}};
                 },
                 "2.0|20.01|23.0|2.99|0.0|0.0|0.0|11.5|-|1 ; 1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1",
                 "30.01|4.49|34.5|ready|0"},
        OrderEditCase{"a line edit wins over a kept quantity of the same line",
                 [](auto& a, auto&) {
                   // The kept 5 alone would make A 57.5 in total; the line ends at the edit's one
                   // unit and 11.5, with no further scaling.
                   return Json{{"keep_quantities", Json::array({Json::array({a, 5.0})})},
                               {"line_edits", Json::array({Json::array({a, OrderEdits::edited_a(1, 11.5)})})}};
                 },
                 "1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1 ; 1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1",
                 "20.0|3.0|23.0|ready|0"},
        OrderEditCase{"a new dish sends the order back to the kitchen",
                 [](auto&, auto&) { return Json{{"new_details", Json::array({RestaurantFixture::dish(1)})}}; },
                 "2.0|20.0|23.0|3.0|1.0|0.5|0.25|11.5|-|1 ; 1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|1 ; "
                 "1.0|10.0|11.5|1.5|0.0|0.0|0.0|11.5|-|0",
                 "40.0|6.0|46.0|pending|1"},
        OrderEditCase{"a combo edit re-opens its dish and the order",
                 [](auto&, auto& b) {
                   // B goes from 1 to 2 units and loses its completed mark, while A keeps its own:
                   // only the dish with new choices is to be cooked again, though the order as a
                   // whole turns pending.
                   Json d = RestaurantFixture::dish(2);
                   d["variantSelections"] = Json::array({Json{{"group_id", 4}, {"product_id", 9}}});
                   return Json{{"combo_edits", Json::array({Json::array({b, d})})}};
                 },
                 "2.0|20.0|23.0|3.0|1.0|0.5|0.25|11.5|-|1 ; 2.0|20.0|23.0|3.0|0.0|0.0|0.0|11.5|-|0",
                 "40.0|6.0|46.0|pending|1"}));

// A line kept at a smaller quantity (an edit, a split's reduction), once or
// again and again, still adds up: its total and net are scaled and rounded,
// its VAT is the one less the other, and the header is the sum of its lines.
TEST_F(RestaurantFixture, AKeptLineStillAddsUpAfterEveryScaling) {
  struct Case {
    const char* label;
    // Quantities to keep, each in units of the dish: 0.5 then 0.25 halves the line twice.
    std::vector<double> keeps;
    const char* stored;  // total|tax_net|total_price of the line at the end
  };
  // The second scaling starts from the amounts already rounded. Kept at a third, 4.99 is 1.66 and
  // the total 1.91, leaving 0.25 of VAT; going to a tenth scales by 0.3 to 0.50 and 0.57, so the
  // VAT is 0.07. Scaled by itself it would be 0.075, which rounded up to 0.08 no longer fits the
  // total.
  const Case cases[] = {
      {"a dish of 4.99 + 15 % kept at a half", {0.5}, "2.5|0.37|2.87"},
      {"kept at a half, then at a quarter", {0.5, 0.25}, "1.25|0.19|1.44"},
      {"kept at a third, then at a tenth", {1.0 / 3, 0.1}, "0.5|0.07|0.57"},
  };
  add_table(kTable, 50, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json d = dish(1);
    d["unit_price"] = 4.99;
    d["total_price"] = 4.99 * 1.15;
    const std::string order = create(order_request({d}));
    const std::string line = line_ids(order).at(0);
    for (double q : c.keeps) {
      ok("update_restaurant_order_lines",
         edit_args(order, Json{{"keep_quantities", Json::array({Json::array({line, q})})}}));
      EXPECT_EQ(text_of("SELECT money_cents(total) + money_cents(tax_net) - money_cents(total_price) FROM "
                        "sale_details WHERE local_id = '" + line + "'"),
                "0");
      // With a single line the header must match it cent for cent. Both queries name their id
      // because the orders of earlier rounds are still in the table.
      EXPECT_EQ(text_of("SELECT money_cents(s.sub_total) || '+' || money_cents(s.tax_net) || '=' || "
                        "money_cents(s.grand_total) FROM sales s WHERE local_id = '" + order + "'"),
                text_of("SELECT money_cents(total) || '+' || money_cents(tax_net) || '=' || money_cents(total_price) "
                        "FROM sale_details WHERE local_id = '" + line + "'"));
    }
    EXPECT_EQ(text_of("SELECT round(total, 6) || '|' || round(tax_net, 6) || '|' || round(total_price, 6) FROM "
                      "sale_details WHERE local_id = '" + line + "'"),
              c.stored);
  }
}

// With 30 in stock, the order's changes are checked one after another with
// everything it already holds: no step takes it past the stock, and a step
// that would is refused with creation's sentence, leaving the order as it was.
TEST_F(RestaurantFixture, AnOrderCannotTakePastTheStockInSteps) {
  add_table(kTable, 4, true);
  // The order's own dishes are not taken off this figure: after creating 20 the refusals still say
  // 30 available, and count the 20 in what is asked for.
  exec("UPDATE product_warehouses_local SET qte = 30");
  const std::string order = create(order_request({dish(20)}));
  const std::string line = line_ids(order).at(0);
  const auto keep = [&](double q) { return edit_args(order, Json{{"keep_quantities", Json::array({Json::array({line, q})})}}); };
  const auto edit = [&](double q) { return edit_args(order, Json{{"line_edits", Json::array({Json::array({line, dish(q)})})}}); };
  struct Step {
    const char* label;
    const char* command;
    Json args;
    const char* refusal;  // "" when taken
  };
  // The steps share one order and depend on their sequence. The refused append leaves 20, so the
  // next step asks for 20 + 11 = 31; once the line is raised to 30, one more dish is refused. The
  // last step needs its reduction counted: 25 + 5 = 30 fits, while 30 + 5 would not.
  const Step steps[] = {
      {"an append of 20", "append_restaurant_order_items", append_args(order, {dish(20)}),
       "Stock insuficiente para 'Hamburguesa': disponible 30.00, solicitado 40.00"},
      {"an edit's new dish of 11", "update_restaurant_order_lines",
       edit_args(order, Json{{"new_details", Json::array({dish(11)})}}),
       "Stock insuficiente para 'Hamburguesa': disponible 30.00, solicitado 31.00"},
      {"the line raised to 30", "update_restaurant_order_lines", keep(30), ""},
      {"then an append of 1", "append_restaurant_order_items", append_args(order, {dish(1)}),
       "Stock insuficiente para 'Hamburguesa': disponible 30.00, solicitado 31.00"},
      {"then the line edited to 31", "update_restaurant_order_lines", edit(31),
       "Stock insuficiente para 'Hamburguesa': disponible 30.00, solicitado 31.00"},
      {"the line lowered to 25 and a dish of 5 added", "update_restaurant_order_lines",
       edit_args(order, Json{{"keep_quantities", Json::array({Json::array({line, 25})})},
                             {"new_details", Json::array({dish(5)})}}),
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    const std::string before = order_dump();
    if (*step.refusal) {
      EXPECT_EQ(refused(step.command, step.args), step.refusal);
      EXPECT_EQ(order_dump(), before);
    } else {
      ok(step.command, step.args);
    }
  }
  EXPECT_EQ(text_of("SELECT SUM(quantity) FROM sale_details"), "30.0");
}

// Lines of 10.025 and 20.15 add up in binary to 30.174999999999997, which
// reads 30.17: the order's sums are sums of cents, so an edit that changes
// nothing leaves the total the screen showed, 30.18.
TEST_F(RestaurantFixture, AnEditThatChangesNothingKeepsTheTotalAsItPrints) {
  add_table(kTable, 4, true);
  Json a = dish(1);
  a["unit_price"] = a["total_price"] = 10.025;
  Json b = dish(1);
  b["unit_price"] = b["total_price"] = 20.15;
  Json request = order_request({a, b});
  request["grand_total"] = 30.175;
  const std::string order = create(request);
  const auto ids = line_ids(order);
  ASSERT_EQ(ids.size(), 2u);
  // Read without round(), so an amount kept with more than two decimals would show. Each line is
  // rounded first: 10.025 is 10.03, with 8.72 net and 1.31 VAT; 20.15 has 17.52 and 2.63. Their
  // sums are 26.24, 3.94 and 30.18.
  const char* header = "SELECT sub_total || '|' || tax_net || '|' || grand_total FROM sales";
  struct Edit {
    const char* label;
    Json changes;
  };
  // An empty set of changes is accepted too, and must answer the same total as the two edits that
  // resend a stored value.
  for (const auto& [label, changes] :
       {Edit{"nothing", Json::object()},
        Edit{"the same quantity", Json{{"keep_quantities", Json::array({Json::array({ids[0], 1.0})})}}},
        Edit{"the same line", Json{{"line_edits", Json::array({Json::array({ids[1], b})})}}}}) {
    SCOPED_TRACE(label);
    const Json edited = ok("update_restaurant_order_lines", edit_args(order, changes));
    EXPECT_EQ(edited["grand_total"], Json(30.18));
    EXPECT_EQ(text_of(header), "26.24|3.94|30.18");
  }
  // The appended dish adds its rounded cents: 26.24 + 8.72 = 34.96, 3.94 + 1.31 = 5.25 and 30.18 +
  // 10.03 = 40.21.
  ok("append_restaurant_order_items", append_args(order, {a}));
  EXPECT_EQ(text_of(header), "34.96|5.25|40.21");
}

TEST_F(OrderEdits, CombosEditedStoreTheirChoicesAndOnlyEditsKeepTheKitchenState) {
  exec("UPDATE sale_details SET completed_res = 1");
  Json combo = dish(1);
  combo["variantSelections"] = Json::array({Json{{"product_id", 9}, {"group_name", "Bebida"}}});
  // One request mixes both kinds: the combo edit clears completed_res on B, the line edit at a new
  // price leaves A's 1.
  ok("update_restaurant_order_lines",
     edit_args(order, Json{{"combo_edits", Json::array({Json::array({line_b, combo})})},
                           {"line_edits", Json::array({Json::array({line_a, edited_a(2, 12.0)})})}}));
  // The choices are stored as sent, with product_id still before group_name; A has none, shown as
  // '-'.
  EXPECT_EQ(text_of("SELECT group_concat(completed_res || ':' || COALESCE(combo_selections_json, '-'), ' ') FROM "
                    "(SELECT * FROM sale_details ORDER BY rowid)"),
            R"(1:- 0:[{"product_id":9,"group_name":"Bebida"}])");
}

TEST_F(OrderEdits, TheOrderTotalCarriesItsShipping) {
  // The lines make 46.0 after the append, and shipping is added on top: 48.5. The order's discount
  // of 1 is stored beside the total and takes nothing off it.
  exec("UPDATE sales SET shipping = 2.5, discount = 1");
  const Json appended = ok("append_restaurant_order_items", append_args(order, {dish(1)}));
  EXPECT_DOUBLE_EQ(real_of("SELECT grand_total FROM sales"), 46.0 + 2.5);

  // Without B the lines are 46 - 11.5 = 34.5, and the new shipping replaces the old 2.5 instead of
  // adding to it. The discount is not in the request, so it stays at 1.0.
  const Json edited = ok("update_restaurant_order_lines",
                         edit_args(order, Json{{"removed_detail_ids", Json::array({line_b})}, {"shipping", 4.0}}));
  EXPECT_DOUBLE_EQ(edited["grand_total"].get<double>(), 34.5 + 4.0);
  EXPECT_EQ(text_of("SELECT round(sub_total, 6) || '|' || round(grand_total, 6) || '|' || shipping || '|' || "
                    "discount FROM sales"),
            "30.0|38.5|4.0|1.0");

  // The discount alone leaves the shipping as it was.
  ok("update_restaurant_order_lines", edit_args(order, Json{{"discount", 3.0}}));
  EXPECT_EQ(text_of("SELECT round(grand_total, 6) || '|' || shipping || '|' || discount FROM sales"),
            "38.5|4.0|3.0");
}

TEST_F(OrderEdits, AnAppendTakesOnlyItsDishesAndARetryAddsThemAgain) {
  Json request = append_args(order, {dish(1)});
  // The grand total, discount and shipping sent with an append are ignored: the header ends at
  // 34.5 + 2 x 11.5 = 57.5, with the other two still 0.
  request["request"]["grand_total"] = 999.0;
  request["request"]["discount"] = 50.0;
  request["request"]["shipping"] = 7.0;
  const Json first = ok("append_restaurant_order_items", request);
  // The same request sent again is not recognised as a repeat. Each call creates a line with its
  // own id, so a caller that retries after a lost answer adds the dish twice.
  const Json second = ok("append_restaurant_order_items", request);
  ASSERT_TRUE(first.is_array() && first.size() == 1 && second.is_array() && second.size() == 1);
  EXPECT_NE(first[0], second[0]);
  EXPECT_EQ(line_ids(order), (std::vector<std::string>{line_a, line_b, first[0].get<std::string>(),
                                                       second[0].get<std::string>()}));
  EXPECT_EQ(text_of("SELECT round(grand_total, 6) || '|' || discount || '|' || shipping FROM sales"), "57.5|0.0|0.0");
  EXPECT_EQ(text_of("SELECT product_name || '|' || unit_cost || '|' || line_cost || '|' || type_product || '|' || "
                    "register_product || '|' || created_at FROM sale_details WHERE local_id = '" +
                    first[0].get<std::string>() + "'"),
            std::string("Hamburguesa|2.5|2.5|1|1|") + kNowText);
}

TEST_F(OrderEdits, ANewUnitReCostsTheLineAndAQuantityAloneDoesNot) {
  // Unit 3 multiplies by 12, so one of it stands for twelve dishes in stock and in cost.
  add_unit(3, "*", 12.0);
  ok("update_restaurant_order_lines",
     edit_args(order, Json{{"line_edits", Json::array({Json::array({line_a, edited_a(3, 11.5)})})}}));
  // The quantity went from 2 to 3, yet line_cost stays at 2 x 2.5 = 5.0, the cost of the two it
  // was created with.
  EXPECT_EQ(text_of("SELECT unit_cost || '|' || line_cost FROM sale_details WHERE local_id = '" + line_a + "'"),
            "2.5|5.0");
  Json boxed = edited_a(1, 11.5);
  // A different unit is what makes the cost be taken again: 12 x 2.5 = 30.0 for one box, with
  // line_cost_quantity at the 1 it was reckoned for.
  boxed["sale_unit_id"] = 3;
  // A box of 12 beside the other line's one: 13, all the stock there is.
  exec("UPDATE product_warehouses_local SET qte = 13");
  ok("update_restaurant_order_lines", edit_args(order, Json{{"line_edits", Json::array({Json::array({line_a, boxed})})}}));
  EXPECT_EQ(text_of("SELECT sale_unit_id || '|' || unit_cost || '|' || line_cost || '|' || line_cost_quantity FROM "
                    "sale_details WHERE local_id = '" + line_a + "'"),
            "3|30.0|30.0|1.0");
}

// One edit that must be refused with exactly this sentence. The setup SQL runs after SetUp has
// stored the order, so it can alter that order or put a trigger in its way.
struct OrderEditRefusalCase {
  const char* label;
  const char* setup;  // SQL run first; "" for none
  std::function<Json(const std::string& a, const std::string& b)> changes;
  const char* sentence;
};
void PrintTo(const OrderEditRefusalCase& c, std::ostream* os) { *os << c.label; }

class OrderEditRefusals : public OrderEdits, public ::testing::WithParamInterface<OrderEditRefusalCase> {};

TEST_P(OrderEditRefusals, ChangeNothing) {
  const OrderEditRefusalCase& c = GetParam();
  if (*c.setup) exec(c.setup);
  // Taken after the setup SQL, whose own changes must not count as the edit's.
  const std::string before = order_dump();
  EXPECT_EQ(refused("update_restaurant_order_lines", edit_args(order, c.changes(line_a, line_b))), c.sentence);
  EXPECT_EQ(order_dump(), before);
}

Json order_line_edit_of(const std::string& id, Json item) { return Json{{"line_edits", Json::array({Json::array({id, item})})}}; }

// The same dish as dish(1) but for variantSelections; carrying choices is what brings the
// ORDEN_CON_OPCIONES refusals into play.
Json order_combo_dish() {
  Json d = RestaurantFixture::dish(1);
  d["variantSelections"] = Json::array({Json{{"group_id", 4}, {"product_id", 9}}});
  return d;
}

// The order holds 3 dishes, 2 in A and 1 in B, and each stock sentence names what it would hold
// after the edit: two new dishes with 1 in stock ask for 5. Choices are refused once the order or
// the line has a remote_id, and also when a sale.created event of the order is pending or sent.
// The triggers stand for a database fault, whose own text closes the sentence.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, OrderEditRefusals,
    ::testing::Values(
        OrderEditRefusalCase{"every line removed", "",
                        [](auto& a, auto& b) { return Json{{"removed_detail_ids", Json::array({a, b})}}; },
                        "La orden quedaría sin platos: use Anular orden"},
        OrderEditRefusalCase{"every line kept at 0 or less", "",
                        [](auto& a, auto& b) {
                          return Json{{"keep_quantities", Json::array({Json::array({a, 0}), Json::array({b, -1})})}};
                        },
                        "La orden quedaría sin platos: use Anular orden"},
        OrderEditRefusalCase{"an edited line two cents off its VAT", "",
                        [](auto& a, auto&) {
                          // dish(2) totals 23.00 and these figures make 22.98: one cent apart
                          // would be taken, two are not.
                          Json d = RestaurantFixture::dish(2);
                          d["subtotal"] = 20.0;
                          d["tax_net"] = 2.98;
                          return order_line_edit_of(a, d);
                        },
                        "Los importes del plato no cuadran; revisa el precio y el IVA."},
        OrderEditRefusalCase{"an edited line whose figures print two cents off", "",
                        [](auto& a, auto&) {
                          // The reverse of the accepted 20.014: here the raw figures are only 0.01
                          // apart, but each rounds up and the printed sum is 23.02 against 23.00.
                          Json d = RestaurantFixture::dish(2);
                          d["subtotal"] = 20.005;  // 20.01 + 3.01 against 23.00, although 0.01 apart
                          d["tax_net"] = 3.005;
                          return order_line_edit_of(a, d);
                        },
                        "Los importes del plato no cuadran; revisa el precio y el IVA."},
        OrderEditRefusalCase{"an edited line with a negative discount", "",
                        [](auto& a, auto&) {
                          // The discount's sign is enough to refuse the line, with the same
                          // sentence as amounts that do not add up.
                          Json d = RestaurantFixture::dish(2);
                          d["discount_net"] = -1.0;
                          return order_line_edit_of(a, d);
                        },
                        "Los importes del plato no cuadran; revisa el precio y el IVA."},
        OrderEditRefusalCase{"an edited line of no quantity", "",
                        [](auto& a, auto&) { return order_line_edit_of(a, RestaurantFixture::dish(0)); },
                        "Revisa el precio y la cantidad del plato."},
        OrderEditRefusalCase{"an edited line of another product", "",
                        [](auto& a, auto&) { return order_line_edit_of(a, RestaurantFixture::dish(2, 55)); },
                        "El plato ya no está en la orden."},
        OrderEditRefusalCase{"an edited line another terminal removed", "",
                        [](auto&, auto&) { return order_line_edit_of("gone", RestaurantFixture::dish(2)); },
                        "El plato ya no está en la orden."},
        OrderEditRefusalCase{"a removed line that is not there", "",
                        [](auto&, auto&) { return Json{{"removed_detail_ids", Json::array({"gone"})}}; },
                        "El plato ya no está en la orden."},
        OrderEditRefusalCase{"a kept line at 0 whose delete fails",
                        "CREATE TRIGGER keep_zero BEFORE DELETE ON sale_details BEGIN SELECT RAISE(ABORT, 'bloqueado'); "
                        "END",
                        [](auto& a, auto&) { return Json{{"keep_quantities", Json::array({Json::array({a, 0})})}}; },
                        "Error quitando la linea: bloqueado"},
        OrderEditRefusalCase{"a paid order", "UPDATE sales SET statut = 'completed'",
                        [](auto&, auto&) { return Json{{"new_details", Json::array({RestaurantFixture::dish(1)})}}; },
                        "La orden ya fue cobrada o anulada: no se puede editar"},
        OrderEditRefusalCase{"a cancelled order", "UPDATE sales SET deleted_at = 'x'",
                        [](auto&, auto&) { return Json::object(); }, "Orden no encontrada"},
        OrderEditRefusalCase{"a new combo dish on an order the cloud holds", "UPDATE sales SET remote_id = 900",
                        [](auto&, auto&) { return Json{{"new_details", Json::array({order_combo_dish()})}}; },
                        "ORDEN_CON_OPCIONES: agrega este combo desde la web o en una orden nueva"},
        OrderEditRefusalCase{"a new combo dish on an order being sent",
                        "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                        "payload_hash, payload_json, status, attempts, created_at, updated_at) SELECT 'e1', 1, 'd', "
                        "local_id, 'sale.created', 'x', 'h', '{}', 'sent', 0, 'x', 'x' FROM sales",
                        [](auto&, auto&) { return Json{{"new_details", Json::array({order_combo_dish()})}}; },
                        "ORDEN_CON_OPCIONES: agrega este combo desde la web o en una orden nueva"},
        OrderEditRefusalCase{"a combo edit of a line the cloud holds", "UPDATE sale_details SET remote_id = 31",
                        [](auto& a, auto&) { return Json{{"combo_edits", Json::array({Json::array({a, order_combo_dish()})})}}; },
                        "ORDEN_CON_OPCIONES: edita las opciones desde la web"},
        OrderEditRefusalCase{"a combo edit of an order being sent",
                        "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                        "payload_hash, payload_json, status, attempts, created_at, updated_at) SELECT 'e1', 1, 'd', "
                        "local_id, 'sale.created', 'x', 'h', '{}', 'pending', 0, 'x', 'x' FROM sales",
                        [](auto& a, auto&) { return Json{{"combo_edits", Json::array({Json::array({a, order_combo_dish()})})}}; },
                        "ORDEN_CON_OPCIONES: edita las opciones desde la web"},
        OrderEditRefusalCase{"a new dish beyond the stock", "UPDATE product_warehouses_local SET qte = 1",
                        [](auto&, auto&) {
                          return Json{{"new_details", Json::array({RestaurantFixture::dish(1), RestaurantFixture::dish(1)})}};
                        },
                        "Stock insuficiente para 'Hamburguesa': disponible 1.00, solicitado 5.00"},
        // A raised quantity takes from the warehouse as a new dish does; the
        // need named is all the order will hold.
        OrderEditRefusalCase{"a kept line raised beyond the stock", "UPDATE product_warehouses_local SET qte = 5",
                        [](auto& a, auto&) { return Json{{"keep_quantities", Json::array({Json::array({a, 8})})}}; },
                        "Stock insuficiente para 'Hamburguesa': disponible 5.00, solicitado 9.00"},
        OrderEditRefusalCase{"an edited line raised beyond the stock", "UPDATE product_warehouses_local SET qte = 5",
                        [](auto& a, auto&) { return order_line_edit_of(a, OrderEdits::edited_a(8, 11.5)); },
                        "Stock insuficiente para 'Hamburguesa': disponible 5.00, solicitado 9.00"},
        OrderEditRefusalCase{"a raise and a new dish together beyond the stock",
                        "UPDATE product_warehouses_local SET qte = 3",
                        [](auto& a, auto&) {
                          // A at 4, B at 1 and 2 new make 7. The raise alone would already ask for
                          // 5, more than the 3 there are; that the sentence says 7 shows the whole
                          // request is added up before the check.
                          return Json{{"keep_quantities", Json::array({Json::array({a, 4})})},
                                      {"new_details", Json::array({RestaurantFixture::dish(2)})}};
                        },
                        "Stock insuficiente para 'Hamburguesa': disponible 3.00, solicitado 7.00"},
        OrderEditRefusalCase{"a line kept at an absurd quantity", "",
                        [](auto& a, auto&) { return Json{{"keep_quantities", Json::array({Json::array({a, 1e308})})}}; },
                        "Revisa el precio y la cantidad del plato."},
        OrderEditRefusalCase{"a line edited to an absurd quantity", "",
                        [](auto& a, auto&) { return order_line_edit_of(a, OrderEdits::edited_a(2e6, 0)); },
                        "Revisa el precio y la cantidad del plato."},
        OrderEditRefusalCase{"the new dish fails after the other changes",
                        "CREATE TRIGGER new_dish BEFORE INSERT ON sale_details BEGIN SELECT RAISE(ABORT, 'sin sitio'); "
                        "END",
                        [](auto&, auto& b) {
                          // B is removed first, then the insert hits the trigger; the unchanged
                          // dump shows that the removal is undone too.
                          return Json{{"removed_detail_ids", Json::array({b})},
                                      {"new_details", Json::array({RestaurantFixture::dish(1)})}};
                        },
                        "Error agregando el plato: sin sitio"}));

TEST_F(OrderEdits, AStoredContextThatForbidsEditingRefusesAppendAndEdit) {
  struct Stored {
    const char* label;
    const char* sql_value;
    bool allowed;
  };
  // Only the JSON value false forbids editing. A 0, the word "false", a missing key, a null column
  // and text that does not parse all allow it, so a damaged context does not stop the work on
  // orders.
  const Stored cases[] = {
      {"false", R"('{"can_edit_orders":false}')", false},
      {"0", R"('{"can_edit_orders":0}')", true},
      {"the word false", R"('{"can_edit_orders":"false"}')", true},
      {"absent", R"('{"mode":"restaurant"}')", true},
      {"a null column", "NULL", true},
      {"text that is no JSON", "'{no'", true},
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("UPDATE auth_session SET orders_context_json = ") + c.sql_value + " WHERE id = 1");
    // Inside the loop because every allowed case appends a dish and the order grows.
    const std::string before = order_dump();
    const Json append = append_args(order, {dish(1)});
    const Json edit = edit_args(order, Json{{"removed_detail_ids", Json::array({line_b})}});
    if (c.allowed) {
      ok("append_restaurant_order_items", append);
      // An edit with no changes is enough to pass the permission check. The prepared edit would
      // remove B, and the next allowed case would then be refused for a missing line.
      ok("update_restaurant_order_lines", Json{{"request", Json{{"sale_local_id", order}}}});
    } else {
      EXPECT_EQ(refused("append_restaurant_order_items", append), "No tienes permiso para editar la orden.");
      EXPECT_EQ(refused("update_restaurant_order_lines", edit), "No tienes permiso para editar la orden.");
      EXPECT_EQ(order_dump(), before);
    }
  }
}

TEST_F(OrderEdits, KitchenNoticesTellWhatChangedFromTheStoredLines) {
  exec("UPDATE products_local SET impresora_logica_id = 3 WHERE remote_id = " + std::to_string(kBurger));
  // Quantity, note and modifier are written straight to the row, so the notice can only get them
  // from there: 3 stored less 1 kept is 2 cancelled.
  exec("UPDATE sale_details SET quantity = 3, nota_res = 'bien hecha', modifier_product = 'Doble' WHERE local_id = '" +
       line_a + "'");
  const std::string c_id = ok("append_restaurant_order_items", append_args(order, {dish(1)}))[0].get<std::string>();
  const std::string d_id = ok("append_restaurant_order_items", append_args(order, {dish(1)}))[0].get<std::string>();
  // A blank name falls back to Producto in the notice, and a product outside the catalogue has no
  // printer, hence the null expected for this line.
  exec("UPDATE sale_details SET product_name = ' ', product_id = 555 WHERE local_id = '" + d_id + "'");
  // A raise is checked as a new dish: with the stock counted, a product gone
  // from the catalogue could not be raised. Here it is not counted.
  exec("INSERT INTO settings_snapshot (id, empresa_id, show_all_products, updated_at) VALUES (1, 1, 1, 'x') "
       "ON CONFLICT(id) DO UPDATE SET show_all_products = 1");
  // The line c_id goes from 1 to 1.00005, a difference too small to tell the kitchen, so it is in
  // no list; the unknown id is in none either.
  const Json answer = ok(
      "update_restaurant_order_lines",
      edit_args(order, Json{{"removed_detail_ids", Json::array({line_b})},
                            {"keep_quantities", Json::array({Json::array({line_a, 1.0}), Json::array({c_id, 1.00005}),
                                                             Json::array({d_id, 4.0}), Json::array({"nope", 2.0})})}}));
  // Builds the expected notice. The cantidad is the amount taken away or added, not the quantity
  // the line ends with; anulado is true for what the kitchen must drop and false for what it must
  // add.
  const auto notice = [](const std::string& id, double cantidad, const char* nombre, Json nota, Json modificador,
                         bool anulado, Json area) {
    return Json{{"local_id", id},
                {"logical_printer_id", area},
                {"producto", Json{{"adicionales", Json::array()}, {"anulado", anulado}, {"cantidad", cantidad},
                                  {"modificador", modificador}, {"nombre", nombre}, {"nota", nota},
                                  {"variantes", Json::array()}}}};
  };
  EXPECT_EQ(answer["removed_lines"], Json::array({notice(line_b, 1, "Hamburguesa", nullptr, nullptr, true, 3)}));
  EXPECT_EQ(answer["decreased_lines"],
            Json::array({notice(line_a, 2, "Hamburguesa", "bien hecha", "Doble", true, 3)}));
  EXPECT_EQ(answer["increased_lines"], Json::array({notice(d_id, 3, "Producto", nullptr, nullptr, false, nullptr)}));
  // The key is present and empty when the edit adds no dish.
  EXPECT_EQ(answer["new_detail_ids"], Json::array());
}

TEST_F(OrderEdits, AComboEditCancelsTheStoredVersionWithItsQuantity) {
  // The stored note opens with a summary of the choices, 1x Cola. The notice lists choices under
  // variantes, so only the written part, sin hielo, stays as its note.
  exec("UPDATE sale_details SET quantity = 3, nota_res = '1x Cola · sin hielo', combo_selections_json = "
       "'[{\"group_name\":\"Bebida\",\"product_name\":\"Cola\",\"quantity\":1}]' WHERE local_id = '" + line_b + "'");
  Json combo = dish(5);
  combo["variantSelections"] = Json::array({Json{{"group_name", "Bebida"}, {"product_name", "Agua"}}});
  const Json answer = ok("update_restaurant_order_lines",
                         edit_args(order, Json{{"combo_edits", Json::array({Json::array({line_b, combo})})}}));
  ASSERT_EQ(answer["removed_lines"].size(), 1u);
  const Json& producto = answer["removed_lines"][0]["producto"];
  EXPECT_EQ(producto["cantidad"], 3.0);
  EXPECT_EQ(producto["anulado"], true);
  EXPECT_EQ(producto["nota"], "sin hielo");
  ASSERT_EQ(producto["variantes"].size(), 1u);
  EXPECT_EQ(producto["variantes"][0]["nombre"], "Bebida: Cola");
  // Going from 3 to 5 is not also told as an increase: the whole old version is cancelled instead.
  EXPECT_TRUE(answer["decreased_lines"].empty() && answer["increased_lines"].empty());
}

TEST_F(OrderEdits, EditRecordsAreReadBeforeAnythingChanges) {
  struct Case {
    const char* label;
    Json changes;
    const char* failure;
  };
  const Json item = dish(1);
  // The path in the sentence counts from 0. A pair too short and a pair too long get different
  // sentences, and a null is not taken as an empty list, though leaving the key out is allowed.
  const Case cases[] = {
      {"a line edit of one element", Json{{"line_edits", Json::array({Json::array({line_a})})}},
       "Dato inválido en «request.line_edits[0]» del comando update_restaurant_order_lines: se esperaba una lista de 2 elementos y llegó una de 1"},
      {"a line edit of three elements", Json{{"line_edits", Json::array({Json::array({line_a, item, 0})})}},
       "Dato inválido en «request.line_edits[0]» del comando update_restaurant_order_lines: la lista trae 3 elementos, más de los esperados"},
      {"a line edit named by a number", Json{{"line_edits", Json::array({Json::array({1, item})})}},
       "Dato inválido en «request.line_edits[0][0]» del comando update_restaurant_order_lines: se esperaba un texto y llegó un número"},
      {"null line edits", Json{{"line_edits", nullptr}}, "Dato inválido en «request.line_edits» del comando update_restaurant_order_lines: se esperaba una lista y llegó un valor nulo"},
      {"a kept quantity as text", Json{{"keep_quantities", Json::array({Json::array({line_a, "2"})})}},
       "Dato inválido en «request.keep_quantities[0][1]» del comando update_restaurant_order_lines: se esperaba un número y llegó un texto"},
      {"a discount as text", Json{{"discount", "5"}}, "Dato inválido en «request.discount» del comando update_restaurant_order_lines: se esperaba un número y llegó un texto"},
  };
  const std::string before = order_dump();
  for (const Case& c : cases) {
    EXPECT_EQ(refused("update_restaurant_order_lines", edit_args(order, c.changes)), c.failure) << c.label;
  }
  EXPECT_EQ(order_dump(), before);
  // Unknown keys are passed over; a null discount is none.
  ok("update_restaurant_order_lines", edit_args(order, Json{{"foo", 1}, {"discount", nullptr}}));
  EXPECT_EQ(real_of("SELECT discount FROM sales"), 0.0);
}

// The stored lines an edit or an append is checked against, and the photo of
// a cancelled dish, are read honestly: a read that fails refuses naming it
// and leaves the order as it was.
TEST_F(OrderEdits, AnEditWhoseLinesCannotBeReadRefusesNamingThem) {
  // The text by which FailingStatement picks the read to break, so it has to follow the command's
  // own SELECT: with no read broken the command would succeed and the expected refusal would not
  // come.
  const char* const kLines = "SELECT local_id, product_id, sale_unit_id, quantity, product_name FROM sale_details";
  const struct {
    const char* label;
    const char* command;
    Json args;
    const char* statement;
    const char* context;
  } cases[] = {
      {"an append", "append_restaurant_order_items", append_args(order, {dish(1)}), kLines,
       "Error leyendo las líneas de la orden"},
      {"a kept quantity", "update_restaurant_order_lines",
       edit_args(order, Json{{"keep_quantities", Json::array({Json::array({line_a, 3.0})})}}), kLines,
       "Error leyendo las líneas de la orden"},
      {"a removed dish", "update_restaurant_order_lines",
       edit_args(order, Json{{"removed_detail_ids", Json::array({line_b})}}),
       "SELECT product_id,quantity,product_name,nota_res", "Error leyendo el plato de la orden"},
  };
  const std::string before = order_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string sentence;
    {
      // The inner block ends the fault before order_dump reads the order again.
      testing::FailingStatement failing(database(), c.statement);
      sentence = refused(c.command, c.args);
    }
    EXPECT_EQ(sentence, std::string(c.context) + ": " + db::kWriteFaultMessage);
    EXPECT_EQ(order_dump(), before);
  }
}

TEST_F(OrderEdits, ARequestWithoutItsArgumentIsRefusedBeforeTheBody) {
  EXPECT_EQ(refused("update_restaurant_order_lines", Json::object()),
            "Dato inválido en «request» del comando update_restaurant_order_lines: es obligatorio y no llegó");
  // sale_local_id is given, so the sentence names sub_total, a field the append requires even
  // though the stored order is summed from its lines.
  EXPECT_EQ(refused("append_restaurant_order_items", Json{{"request", Json{{"sale_local_id", order}}}}),
            "Dato inválido en «request.sub_total» del comando append_restaurant_order_items: es obligatorio y no llegó");
}

}  // namespace
}  // namespace mq
