// A program whose LAN server runs in the test process's own network
// namespace, with one LAN row of the test's that answers the context its
// request ran in.
#pragma once

#include <string>

#include "commands/catalogue.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "core/command/table.hpp"
#include "core/db/query.hpp"
#include "db/queries/meta_queries.hpp"
#include "startup/app.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {

// {"args", "device", "empresa_id", "has_session", "lan", "permissions", "user_id"}
inline Result<json::Json> lan_test_context_row(const command::LanCall& call) {
  json::Json out = json::Json::object();
  out["args"] = call.args;
  out["device"] = std::string(call.terminal_device_id);
  out["has_session"] = call.has_session;
  const auto* lan = call.ctx.lan_session();
  out["lan"] = lan != nullptr;
  out["user_id"] = lan != nullptr ? lan->user_id : -1;
  out["empresa_id"] = lan != nullptr ? lan->empresa_id : -1;
  json::Json names = json::Json::array();
  if (lan != nullptr) {
    for (const auto& name : lan->permissions) names.push_back(name);
  }
  out["permissions"] = names;
  return out;
}

// The server over any AppFixture, so a unit's own fixture can serve
// terminals too.
template <class Base = AppFixture>
class LanServerOn : public Base {
 protected:
  void SetUp() override {
    const std::string why = enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    Base::SetUp();
  }
  void TearDown() override {
    lan::stop_lan_server();
    Base::TearDown();
  }
  UnitRegistration units() const override {
    return [](command::CommandTable& t, startup::StartupSteps& steps) {
      register_all(t, steps);
      t.add_lan({"lan_test_context", &lan_test_context_row});
    };
  }

  void store_meta(const std::string& key, const std::string& value) {
    auto guard = this->database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // This desktop's page signed in as user 7 of company 1 with
  // `setting_system`, which the LAN settings need once desktop users exist.
  void sign_in_page_with_settings() {
    auto guard = this->database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                          "user_name, user_email) VALUES (1, 7, 1, '', 't', 'Ana', '');"
                          "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1)")
                    .ok());
  }
  // A command of the server's own screen (its start, a pairing code) taken by
  // someone allowed to change the LAN settings; the session and the grants
  // the test set are as they were afterwards.
  command::Answer on_servers_screen(const std::string& cmd) {
    const auto run = [&](const char* sql) {
      auto guard = this->database().lock();
      const auto done = guard.conn().exec(sql);
      EXPECT_TRUE(done.ok()) << sql << ": " << (done.ok() ? "" : done.error().message);
    };
    run("CREATE TEMP TABLE screen_session AS SELECT * FROM auth_session;"
        "CREATE TEMP TABLE screen_permissions AS SELECT * FROM permissions;"
        "INSERT OR IGNORE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
        "user_email) VALUES (1, 0, 0, '', 't', '', '');"
        "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1)");
    auto answer = this->call(cmd);
    run("DELETE FROM auth_session WHERE 1; INSERT INTO auth_session SELECT * FROM screen_session;"
        "DELETE FROM permissions WHERE 1; INSERT INTO permissions SELECT * FROM screen_permissions;"
        "DROP TABLE screen_session; DROP TABLE screen_permissions");
    return answer;
  }
  // Starts the server on the LAN port; its port.
  int start_server() {
    store_meta("device_role", "server");
    const auto started = on_servers_screen("lan_start_server");
    EXPECT_EQ(started.json, "null");
    return lan::for_test_running_lan_port().value_or(0);
  }
  // A code from the server's page, posted as a terminal would.
  LanHttpAnswer pair(int port, const std::string& device_id, std::string code = "") {
    if (code.empty()) {
      const command::Answer shown = on_servers_screen("lan_get_pairing_code");
      code = json::Json::parse(shown.json).get<std::string>();
    }
    json::Json body = json::Json::object();
    body["pairing_code"] = code;
    body["device_id"] = device_id;
    body["device_name"] = "Caja " + device_id;
    return lan_raw_http(port, lan_post("/pair", body.dump()));
  }
  std::string paired_token(int port, const std::string& device_id) {
    const auto answer = pair(port, device_id);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::Json::parse(answer.body).value("token", "");
  }
  LanHttpAnswer rpc(int port, const std::string& token, const std::string& cmd, const json::Json& args,
                    const std::string& session = "") {
    json::Json body = json::Json::object();
    body["cmd"] = cmd;
    body["args"] = args;
    std::string headers = "X-Terminal-Token: " + token + "\r\n";
    if (!session.empty()) headers += "X-Session-Token: " + session + "\r\n";
    return lan_raw_http(port, lan_post("/rpc", body.dump(), "application/json", headers));
  }
};

using LanServerFixture = LanServerOn<>;

}  // namespace mq::testing
