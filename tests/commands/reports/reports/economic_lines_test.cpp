// The economic lines as SQL: each sold and returned line's revenue and cost
// under both revenue rules, whatever costs the line carries.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"
#include "commands/reports/reports/reports.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

class EconomicLinesTest : public ReportFixture {
 protected:
  // "line: revenue cost uses_catalog" for every economic line, in line order.
  std::vector<std::string> lines(bool gross) {
    auto g = database().lock();
    auto st = g.conn().prepare("SELECT COALESCE(sale_local_id, '') || '/' || product_id, economic_revenue, "
                               "economic_cost, uses_catalog FROM (" +
                               reports::economic_lines_sql(gross) + ") ORDER BY 1, 2");
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    std::vector<std::string> out;
    if (!st.ok()) return out;
    st->bind(1, std::int64_t{1}).bind(2, "2025-03-01").bind(3, "2025-03-31");
    while (true) {
      auto more = st->step();
      EXPECT_TRUE(more.ok()) << (more.ok() ? "" : more.error().message);
      if (!more.ok() || !*more) break;
      out.push_back(st->text(0) + ": " + st->text(1) + " " + st->text(2) + " " + st->text(3));
    }
    return out;
  }
};

TEST_F(EconomicLinesTest, EachLineCostsByWhatItStoredAndReturnsTakeTheirShareBack) {
  row("units_local", {{"remote_id", 4}, {"operator", "/"}, {"operator_value", 2}});
  row("products_local", {{"remote_id", 1}, {"name", "Harina"}, {"cost", 4}});
  row("products_local", {{"remote_id", 2}, {"name", "Aceite"}, {"cost", 50}});
  row("products_local", {{"remote_id", 3}, {"name", "Servicio"}, {"cost", 50}, {"type_product", "6"}});
  row("products_local", {{"remote_id", 5}, {"name", "Arroz"}, {"cost", 3}});
  row("sales", {{"local_id", "a"}, {"date", "2025-03-10T12:00:00Z"}});
  // From the catalogue in the sale unit; a line cost for a whole quantity of
  // 0; a stored unit cost; a line cost that includes its tax.
  row("sale_details", {{"local_id", "a1"}, {"sale_local_id", "a"}, {"product_id", 1}, {"quantity", 3},
                       {"unit_cost", 0}, {"sale_unit_id", 4}, {"total_price", 11.25}, {"total", 10}});
  row("sale_details", {{"local_id", "a2"}, {"sale_local_id", "a"}, {"product_id", 2}, {"quantity", 5},
                       {"line_cost", 10}, {"line_cost_quantity", 0}, {"snapshot_subtotal", 20}, {"total", 20},
                       {"total_price", 22.5}});
  row("sale_details", {{"local_id", "a3"}, {"sale_local_id", "a"}, {"product_id", 5}, {"quantity", 3},
                       {"unit_cost", 2.5}, {"total_price", 7.5}, {"total", 7.5}});
  row("sale_details", {{"local_id", "a4"}, {"sale_local_id", "a"}, {"product_id", 3}, {"quantity", 1},
                       {"line_cost", 9}, {"line_cost_quantity", 1}, {"line_cost_includes_tax", 1},
                       {"snapshot_subtotal", 10}, {"snapshot_tax", 1.25}, {"total", 10}, {"total_price", 11.25},
                       {"type_product", "6"}});
  // Two lines of one product in one unit and a return that names neither:
  // no sale line is found and the catalogue prices it.
  row("sales", {{"local_id", "b"}, {"date", "2025-03-11T12:00:00Z"}});
  row("sale_details", {{"local_id", "b1"}, {"sale_local_id", "b"}, {"product_id", 5}, {"quantity", 1},
                       {"unit_cost", 1}, {"total_price", 2}, {"total", 2}});
  row("sale_details", {{"local_id", "b2"}, {"sale_local_id", "b"}, {"product_id", 5}, {"quantity", 1},
                       {"unit_cost", 1}, {"total_price", 2}, {"total", 2}});
  row("sale_returns_local", {{"local_id", "rb"}, {"sale_local_id", "b"}, {"date", "2025-03-12T12:00:00Z"}});
  row("sale_return_details_local", {{"local_id", "rb1"}, {"sale_return_local_id", "rb"}, {"product_id", 5},
                                    {"quantity", 1}, {"total", 2.5}, {"tax_net", 25}});
  // A returned service takes nothing back.
  row("sale_returns_local", {{"local_id", "ra"}, {"sale_local_id", "a"}, {"date", "2025-03-12T12:00:00Z"}});
  row("sale_return_details_local", {{"local_id", "ra4"}, {"sale_return_local_id", "ra"}, {"product_id", 3},
                                    {"quantity", 1}, {"total", 11.25}, {"tax_net", 12.5}, {"sale_detail_local_id", "a4"}});
  // Line, revenue, cost, catalogue flag, ordered by sale and product.
  const std::vector<std::string> gross = {"a/1: 11.25 6.0 1", "a/2: 20.0 10.0 0", "a/3: -11.25 0.0 0",
                                          "a/3: 11.25 9.0 0", "a/5: 7.5 7.5 0",   "b/5: -2.5 -3.0 1",
                                          "b/5: 2.0 1.0 0",   "b/5: 2.0 1.0 0"};
  const std::vector<std::string> net = {"a/1: 10.0 6.0 1", "a/2: 20.0 10.0 0", "a/3: -11.25 0.0 0",
                                        "a/3: 11.25 9.0 0", "a/5: 7.5 7.5 0",  "b/5: -2.0 -3.0 1",
                                        "b/5: 2.0 1.0 0",  "b/5: 2.0 1.0 0"};
  EXPECT_EQ(lines(true), gross);
  EXPECT_EQ(lines(false), net);
}

}  // namespace
}  // namespace mq::testing
