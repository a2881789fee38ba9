// The cost a line split off an earlier sale carries over from its source
// line: scaled, absent, or refused when ambiguous.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "commands/catalog/sale_line_cost/operations.hpp"
#include "support/app_fixture.hpp"

namespace mq::sale_line_cost {
namespace {

class SplitLineCostTest : public testing::AppFixture {
 protected:
  // The assertion ends only this helper, not the test that called it. After a failed statement the
  // test goes on, and its later checks may fail as a consequence.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // Line cost and covered quantity are SQL text so that a case can pass NULL. The price is written
  // with fmt, which gives the shortest digits that read back as the same double; std::to_string
  // would cut it to six decimals, and the lookup compares prices exactly. Unit cost 2.5, tax 15
  // and the tax flag 1 are the same for every line.
  void add_cost_line(const std::string& id, std::int64_t unit, double price, const std::string& line_cost,
                     const std::string& covered, double quantity = 4) {
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity, "
         "unit_price, unit_cost, total, total_price, tax_percent, line_cost, line_cost_quantity, "
         "line_cost_includes_tax, created_at, updated_at) VALUES ('" + id + "', 'src', 1, 10, " +
         std::to_string(unit) + ", " + std::to_string(quantity) + ", " + fmt::format("{}", price) +
         ", 2.5, 1, 1, 15, " + line_cost + ", " + covered + ", 1, 'c', 'u')");
  }
  // Three outcomes are possible: an error, success without a cost, and success with one. An empty
  // unit asks for a line of any unit.
  Result<std::optional<SplitLineCost>> lookup(std::optional<std::int64_t> unit, double price, double quantity) {
    auto guard = database().lock();
    return split_source_line_cost(guard.conn(), "src", 1, 10, unit, price, quantity);
  }
};

// Each unit number keeps one situation apart from the others, so a lookup by unit and price meets
// only the lines meant for it.
TEST_F(SplitLineCostTest, TheSourceCostScaledOrNoneOrAmbiguous) {
  exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
       "VALUES ('src', 1, 1, 1, 0, 'd', 'c', 'u')");
  // Type '6' counts as a service. The lines are stored without a type of their own, so at first
  // this row decides is_stock.
  exec("INSERT INTO products_local (remote_id, empresa_id, name, type_product, updated_at) "
       "VALUES (10, 1, 'Pizza', '6', 'u')");
  // With a NULL covered quantity the line's own quantity, 4, is the divisor: 10 * 1 / 4 = 2.5. A
  // covered quantity of 0, as in "b", means the cost is not scaled, so asking for 3 units still
  // gives 10.
  add_cost_line("a", 1, 3.5, "10.0", "NULL");
  add_cost_line("b", 2, 1.25, "10.0", "0");
  add_cost_line("c", 3, 0.1, "1.0", "3");
  add_cost_line("d", 3, 0.2, "NULL", "NULL");
  // The two lines agree in product, unit and price but cost 2.5 and 3 per unit, so neither can be
  // picked. "f1" and "f2" repeat one cost and cause no doubt.
  add_cost_line("e1", 4, 9, "10.0", "4");
  add_cost_line("e2", 4, 9, "12.0", "4");
  add_cost_line("f1", 5, 7, "10.0", "4");
  add_cost_line("f2", 5, 7, "10.0", "4");
  // One dish ordered twice: 1 unit costing 2.5 and 3 units costing 7.5.
  add_cost_line("g1", 6, 8, "2.5", "1", 1);
  // 2.5 / 1 and 7.5 / 3 are the same cost per unit, so the pair is not ambiguous and 2 units cost
  // 5.
  add_cost_line("g2", 6, 8, "7.5", "3", 3);

  const auto scaled = lookup(1, 3.5, 1).value();
  ASSERT_TRUE(scaled);
  EXPECT_DOUBLE_EQ(scaled->line_cost, 2.5) << "a quarter of the four units' cost";
  EXPECT_DOUBLE_EQ(scaled->unit_cost, 2.5);
  EXPECT_DOUBLE_EQ(scaled->tax_percent, 15);
  EXPECT_TRUE(scaled->line_cost_includes_tax);
  EXPECT_FALSE(scaled->is_stock) << "the catalogue calls it a service";

  EXPECT_DOUBLE_EQ(lookup(2, 1.25, 3).value()->line_cost, 10) << "no covered quantity: the whole cost";
  EXPECT_DOUBLE_EQ(lookup(3, 0.1, 1).value()->line_cost, 0.333333);
  // A matching line without a cost is a successful lookup with an empty answer, not an error.
  EXPECT_FALSE(lookup(3, 0.2, 1).value()) << "a line without a stored cost";
  EXPECT_FALSE(lookup(1, 3.5000000001, 1).value()) << "prices compare exactly";
  // Only "b" has the price 1.25, so leaving out the unit still finds a single line.
  EXPECT_DOUBLE_EQ(lookup(std::nullopt, 1.25, 2).value()->line_cost, 10) << "any unit when none is given";
  EXPECT_DOUBLE_EQ(lookup(5, 7, 2).value()->line_cost, 5) << "identical costs are one combination";
  const auto same_cost = lookup(6, 8, 2);
  ASSERT_TRUE(same_cost.ok()) << same_cost.error().message;
  EXPECT_DOUBLE_EQ(same_cost.value()->line_cost, 5) << "lines of one cost per unit in different quantities";

  const auto ambiguous = lookup(4, 9, 1);
  ASSERT_FALSE(ambiguous.ok());
  EXPECT_EQ(ambiguous.error().message, "No se puede identificar el costo original de la línea repartida");

  // The line's own type comes before the catalogue's: 'combo' turns is_stock on although the
  // product is still of type '6'.
  exec("UPDATE sale_details SET type_product = 'combo' WHERE local_id = 'c'");
  EXPECT_TRUE(lookup(3, 0.1, 1).value()->is_stock);
  exec("UPDATE sale_details SET type_product = 'pieza' WHERE local_id = 'c'");
  EXPECT_FALSE(lookup(3, 0.1, 1).value()->is_stock);
  exec("UPDATE sale_details SET type_product = '' WHERE local_id = 'c'");
  EXPECT_TRUE(lookup(3, 0.1, 1).value()->is_stock);
}

// With the column renamed, the lookup's SQL no longer fits the table. That must come back as an
// error, since an empty answer would read as "no cost stored".
TEST_F(SplitLineCostTest, ADatabaseFailureIsAnswered) {
  exec("ALTER TABLE sale_details RENAME COLUMN line_cost_quantity TO gone");
  const auto failed = lookup(1, 1, 1);
  ASSERT_FALSE(failed.ok());
  // The column's name is looked for in the error's detail. The wrapped text below repeats only the
  // message, after the number of the product.
  EXPECT_NE(failed.error().detail.find("line_cost_quantity"), std::string::npos) << failed.error().detail;
  EXPECT_EQ(presentation_read_error(10, failed.error()).message,
            "No se pudo resolver la presentación del producto 10: " + failed.error().message);
}

}  // namespace
}  // namespace mq::sale_line_cost
