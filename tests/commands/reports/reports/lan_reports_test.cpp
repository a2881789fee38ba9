// The report commands a paired terminal runs: the page's bodies inside the
// terminal user's LAN session, with the page's argument keys.
#include <gtest/gtest.h>

#include <string>

#include "commands/lan/lan/lan_steps_fixture.hpp"

namespace mq::testing {
namespace {

// A sale and a product short of stock in warehouse 2, and the rights to see
// the reports, the costs and the dashboard.
class LanReportsTest : public LanStepsFixture {
 protected:
  void before_sign_in() override {
    add_warehouse(2);
    grant({"reports_view", "view_cost", "dashboard_view"});
    // The amounts agree with each other: 10 at 15 percent is 1.5 of tax, 11.5 in all. Noon UTC on
    // 1 March falls on 1 or 2 March in every time zone, so the sale stays inside the March range
    // asked for below.
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
         "tax_rate, sub_total, tax_net, grand_total) VALUES ('s1', 1, 7, 2, 0, '2025-03-01T12:00:00Z', 'x', 'x', 15, "
         "10, 1.5, 11.5)");
    exec("INSERT INTO products_local (remote_id, empresa_id, name, updated_at, is_active, stock_alert) VALUES "
         "(1, 1, 'Pan', 'x', 1, 5)");
    // One unit against the alert level of 5 set above leaves the product short in warehouse 2.
    exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
         "(1, 2, 1, 1, 'x')");
  }
};

TEST_F(LanReportsTest, TheTerminalGetsThePagesAnswers) {
  const json::Json report{{"reportType", "taxes"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}};
  const json::Json dashboard{{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}};
  const json::Json low{{"warehouseId", 2}};
  // The arguments are named Json values because every pair in the list must deduce to the same
  // type; bare braces would not compile here.
  for (const auto& [cmd, args] : {std::pair{"run_report", report}, std::pair{"get_dashboard_report", dashboard},
                                  std::pair{"count_low_stock_products", low}}) {
    SCOPED_TRACE(cmd);
    const auto answer = lan_rpc(cmd, args);
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    // The expected data is the page's own answer to the same command and arguments, so a
    // difference between the two paths fails without any figures written here.
    EXPECT_TRUE(same_value(answer["data"], page(cmd, args))) << answer.dump();
  }
  // Two empty reports would also compare equal; the single row shows that the seeded sale was
  // really read.
  EXPECT_EQ(lan_rpc("run_report", report)["data"]["rows"].size(), 1u);
}

TEST_F(LanReportsTest, BadArgumentsAndAMissingSessionAreRefused) {
  struct Case {
    const char* cmd;
    json::Json args;
    bool with_session;
    std::string starts;
  };
  // The first four cases break one argument each: a numeric type, a day count sent as text, a
  // missing dateTo, a fractional warehouse. The last two send well-formed arguments, leaving the
  // absent session as the reason for refusal.
  const Case cases[] = {
      {"run_report", {{"reportType", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}, true, "Dato inválido en"},
      {"run_report", {{"reportType", "taxes"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}, {"params", {{"days", "7"}}}},
       true, "Dato inválido en"},
      {"get_dashboard_report", {{"dateFrom", "2025-03-01"}}, true, "Dato inválido en"},
      {"count_low_stock_products", {{"warehouseId", 2.5}}, true, "Dato inválido en"},
      {"run_report", {{"reportType", "taxes"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}, false,
       "Sin sesion activa"},
      {"get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}}, false,
       "Sin sesion activa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const auto answer = lan_rpc(c.cmd, c.args, c.with_session);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    // With the empty default, an answer lacking an error text fails the prefix check below.
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
  }
  // Without a session the terminal is nobody: refused before anything is read.
  EXPECT_EQ(lan_rpc("count_low_stock_products", {{"warehouseId", 2}}, false).value("error", ""), "Sin sesion activa");
}

}  // namespace
}  // namespace mq::testing
