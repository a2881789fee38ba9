// The report commands a paired terminal runs: the page's bodies inside the
// terminal user's LAN session, with the page's argument keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {
namespace {

class LanReportsTest : public CashFixture {
 protected:
  void SetUp() override {
    const std::string why = enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    CashFixture::SetUp();
    if (HasFatalFailure()) return;
    set_clock(kNow);
    add_warehouse(2);
    grant({"reports_view", "view_cost", "dashboard_view", "setting_system"});
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
         "updated_at) VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'admin', 1, 't')");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't')");
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
         "tax_rate, sub_total, tax_net, grand_total) VALUES ('s1', 1, 7, 2, 0, '2025-03-01T12:00:00Z', 'x', 'x', 15, "
         "10, 1.5, 11.5)");
    exec("INSERT INTO products_local (remote_id, empresa_id, name, updated_at, is_active, stock_alert) VALUES "
         "(1, 1, 'Pan', 'x', 1, 5)");
    exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
         "(1, 2, 1, 1, 'x')");
    ASSERT_EQ(call("lan_start_server").json, "null");
    m_port = lan::for_test_running_lan_port().value_or(0);
    const std::string code = json::Json::parse(call("lan_get_pairing_code").json);
    const auto paired = lan_raw_http(
        m_port, lan_post("/pair", json::Json{{"pairing_code", code}, {"device_id", "term-a"}, {"device_name", "A"}}.dump()));
    ASSERT_EQ(paired.status, 200) << paired.body;
    m_token = json::Json::parse(paired.body)["token"];
    m_session = lan_rpc("auth_login_pin", {{"pin", "111111"}})["data"]["lan_session_token"];
  }
  void TearDown() override {
    lan::stop_lan_server();
    CashFixture::TearDown();
  }
  json::Json lan_rpc(const std::string& cmd, const json::Json& args, bool with_session = true) {
    std::string headers = "X-Terminal-Token: " + m_token + "\r\n";
    if (with_session && !m_session.empty()) headers += "X-Session-Token: " + m_session + "\r\n";
    const auto answer = lan_raw_http(
        m_port, lan_post("/rpc", json::Json{{"cmd", cmd}, {"args", args}}.dump(), "application/json", headers));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? json::Json::parse(answer.body) : json::Json::object();
  }
  json::Json page(const std::string& cmd, const json::Json& args) {
    const auto answer = call(cmd, args);
    EXPECT_TRUE(answer.ok) << cmd << ": " << answer.json;
    return json::Json::parse(answer.json);
  }
  static bool same_value(const json::Json& a, const json::Json& b) {
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
  }

  int m_port = 0;
  std::string m_token;
  std::string m_session;
};

TEST_F(LanReportsTest, TheTerminalGetsThePagesAnswers) {
  const json::Json report{{"reportType", "taxes"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}};
  const json::Json dashboard{{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}};
  const json::Json low{{"warehouseId", 2}};
  for (const auto& [cmd, args] : {std::pair{"run_report", report}, std::pair{"get_dashboard_report", dashboard},
                                  std::pair{"count_low_stock_products", low}}) {
    SCOPED_TRACE(cmd);
    const auto answer = lan_rpc(cmd, args);
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_TRUE(same_value(answer["data"], page(cmd, args))) << answer.dump();
  }
  EXPECT_EQ(lan_rpc("run_report", report)["data"]["rows"].size(), 1u);
}

TEST_F(LanReportsTest, BadArgumentsAndAMissingSessionAreRefused) {
  struct Case {
    const char* cmd;
    json::Json args;
    bool with_session;
    std::string starts;
  };
  const Case cases[] = {
      {"run_report", {{"reportType", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}, true, "Dato inválido en"},
      {"run_report", {{"reportType", "taxes"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}, {"params", {{"days", "7"}}}},
       true, "Dato inválido en"},
      {"get_dashboard_report", {{"dateFrom", "2025-03-01"}}, true, "Dato inválido en"},
      {"count_low_stock_products", {{"warehouseId", 2.5}}, true, "Dato inválido en"},
      {"run_report", {{"reportType", "taxes"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}, false,
       "No tienes permiso para ver informes."},
      {"get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}}, false,
       "No tienes permiso para ver el panel."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const auto answer = lan_rpc(c.cmd, c.args, c.with_session);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
  }
  // Without a session the terminal acts for no company: nothing counts.
  EXPECT_EQ(lan_rpc("count_low_stock_products", {{"warehouseId", 2}}, false)["data"], 0);
}

}  // namespace
}  // namespace mq::testing
