// The cash steps a terminal's user runs on the server: their own decoding
// texts, the session's user as the acting user, and the same answers as the
// page's commands give for the same box.
#include <gtest/gtest.h>

#include <string>

#include "commands/cash_register/cash_fixture.hpp"
#include "commands/lan/lan.hpp"
#include "commands/lan/lan_net.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {
namespace {

// Each test gets its own server, paired terminal and logged-in session, so a test can send a
// command through `lan_rpc` as the terminal or through `page` as the local page and compare the
// two answers.
class LanCashStepsTest : public CashFixture {
 protected:
  void SetUp() override {
    const std::string why = enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    CashFixture::SetUp();
    if (HasFatalFailure()) return;
    set_clock(kNow);
    add_warehouse(2);
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    // User 7 carries the PIN hash that the login at the end of SetUp has to match, and the tests
    // look for the same id in `boxes_local`.
    exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
         "updated_at) VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', 'x', 'admin', 1, 't')");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't')");
    ASSERT_EQ(call("lan_start_server").json, "null");
    m_port = lan::for_test_running_lan_port().value_or(0);
    // The steps depend on each other: the running server supplies the port and the pairing code,
    // the code buys the terminal token, and that token goes with the PIN login that yields the
    // session token.
    const std::string code = json::Json::parse(call("lan_get_pairing_code").json);
    const auto paired = lan_raw_http(
        m_port, lan_post("/pair", json::Json{{"pairing_code", code}, {"device_id", "term-a"}, {"device_name", "A"}}.dump()));
    ASSERT_EQ(paired.status, 200) << paired.body;
    m_token = json::Json::parse(paired.body)["token"];
    // `m_session` is still empty while this login runs, so `lan_rpc` sends the terminal token
    // alone; later calls add the session header.
    m_session = lan_rpc("auth_login_pin", {{"pin", "111111"}})["data"]["lan_session_token"];
  }
  void TearDown() override {
    lan::stop_lan_server();
    CashFixture::TearDown();
  }
  // A refused command still comes back with HTTP status 200 and `ok` false in the body. Any other
  // status records a failure and returns an empty object, which keeps a body that may not be JSON
  // away from the parser.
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
    // `nlohmann::json` stores object keys sorted, so printing and reparsing both sides removes key
    // order from the comparison. Array order still counts.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
  }

  int m_port = 0;
  std::string m_token;
  std::string m_session;
};

TEST_F(LanCashStepsTest, RefusalsUseTheStepsOwnWordsAndWriteNothing) {
  const std::string before = cash_dump();
  struct Case {
    const char* cmd;
    json::Json args;
    // Only the start of the error is compared, so the decoder may add further detail after it.
    std::string starts;
  };
  // The close cases show the order of the checks: `countedCash` comes first, and the text "10" is
  // refused just like a missing value; then `cashCounts`, where a missing key reads as null; and
  // only then the open box. The last case has valid arguments and relies on no box being open. For
  // the other two commands, a missing `request` and arguments that are not an object both read as
  // null.
  const Case cases[] = {
      {"cash_register_open", json::Json::object(), "Args inválidos para abrir caja: invalid type: null"},
      {"cash_register_open", {{"request", {{"opening_amount", "10"}, {"warehouse_id", 2}}}},
       "Args inválidos para abrir caja: invalid type: string \"10\""},
      {"create_cash_movement", {{"request", {{"amount", 5}}}},
       "Args inválidos para movimiento de caja: missing field `movement_type`"},
      {"create_cash_movement", json::Json::array(), "Args inválidos para movimiento de caja: invalid type: null"},
      {"cash_register_close", {{"cashCounts", json::Json::array()}}, "countedCash requerido"},
      {"cash_register_close", {{"countedCash", "10"}, {"cashCounts", json::Json::array()}}, "countedCash requerido"},
      {"cash_register_close", {{"countedCash", 10}}, "cashCounts inválido: invalid type: null"},
      {"cash_register_close", {{"countedCash", 10}, {"cashCounts", json::Json::array()}},
       "No hay caja abierta para cerrar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const auto answer = lan_rpc(c.cmd, c.args);
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
  }
  // Comparing the whole cash dump once after the loop covers all the refusals together.
  EXPECT_EQ(cash_dump(), before);
}

// One box is followed through its life, with the terminal's view compared to the page's before
// opening, after opening, after the movement and after closing. In `boxes_local`, status 0 is the
// open box and status 1 the closed one.
TEST_F(LanCashStepsTest, ABoxOpenedMovedAndClosedByTheTerminalIsTheSessionUsersBox) {
  EXPECT_TRUE(same_value(lan_rpc("cash_register_status", json::Json::object())["data"], page("cash_register_status")));
  const auto opened = lan_rpc("cash_register_open", open_request(25, 2));
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["data"]["is_open"], true);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM boxes_local WHERE user_id = 7 AND status = 0"), 1);
  // The page's user is the same user: both roads see the one box alike.
  EXPECT_TRUE(same_value(lan_rpc("cash_register_status", json::Json::object())["data"], page("cash_register_status")));

  const auto moved = lan_rpc("create_cash_movement", movement_request("ingreso", 5));
  ASSERT_EQ(moved["ok"], true) << moved.dump();
  EXPECT_EQ(moved["data"]["amount"], 5.0);
  EXPECT_TRUE(same_value(lan_rpc("cash_register_summary", json::Json::object())["data"], page("cash_register_summary")));

  // The counted 30 equals the opening 25 plus the `ingreso` of 5.
  const auto closed = lan_rpc("cash_register_close", {{"countedCash", 30}, {"cashCounts", json::Json::array()}});
  ASSERT_EQ(closed["ok"], true) << closed.dump();
  EXPECT_EQ(closed["data"]["is_open"], false);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM boxes_local WHERE user_id = 7 AND status = 1"), 1);
  EXPECT_TRUE(same_value(lan_rpc("cash_register_status", json::Json::object())["data"], page("cash_register_status")));
}

// Passing false leaves out the session header but still sends the terminal token, so the request
// is answered with status 200 and the refusal comes from the command's answer. The empty table
// shows that no box was opened under any user.
TEST_F(LanCashStepsTest, WithoutASessionTheTerminalActsAsNobody) {
  const auto opened = lan_rpc("cash_register_open", open_request(25, 2), false);
  EXPECT_EQ(opened["ok"], false) << opened.dump();
  EXPECT_EQ(count("boxes_local"), 0);
}

}  // namespace
}  // namespace mq::testing
