// A server of company 1 in a network of its own, with terminal "term-a"
// paired and its user (7, admin, PIN 111111) signed in on it (after a test's
// own `before_sign_in`): the LAN steps called as that terminal, and the
// page's answer of the same command.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {

class LanStepsFixture : public CashFixture {
 protected:
  void SetUp() override {
    const std::string why = enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    CashFixture::SetUp();
    if (HasFatalFailure()) return;
    set_clock(kNow);
    // The server's page may start the server and show a pairing code.
    grant({"setting_system"});
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
         "updated_at) VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'admin', 1, 't')");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't')");
    before_sign_in();
    if (HasFatalFailure()) return;
    ASSERT_EQ(call("lan_start_server").json, "null");
    m_port = lan::for_test_running_lan_port().value_or(0);
    const std::string code = json::Json::parse(call("lan_get_pairing_code").json);
    const auto paired = lan_raw_http(
        m_port, lan_post("/pair", json::Json{{"pairing_code", code}, {"device_id", "term-a"}, {"device_name", "A"}}.dump()));
    ASSERT_EQ(paired.status, 200) << paired.body;
    m_token = json::Json::parse(paired.body)["token"];
    m_session = lan_rpc("auth_login_pin", {{"pin", "111111"}})["data"]["lan_session_token"];
  }
  // A test's own rows and permissions, in place before the server starts
  // and the terminal's user signs in.
  virtual void before_sign_in() {}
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
  // The page's answer of the same command, parsed.
  json::Json page(const std::string& cmd, const json::Json& args = json::Json::object()) {
    const auto answer = call(cmd, args);
    EXPECT_TRUE(answer.ok) << cmd << ": " << answer.json;
    return json::Json::parse(answer.json);
  }

  // Equal once parsed, whatever the key order of the two forms.
  static bool same_value(const json::Json& a, const json::Json& b) {
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
  }

  int m_port = 0;
  std::string m_token;
  std::string m_session;
};

}  // namespace mq::testing
