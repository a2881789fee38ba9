// Pairing, the terminal tokens kept as digests, revocation and the LAN
// sessions, through the server's routes in the test's own network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/migrate.hpp"
#include "support/fixture_pins.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// SHA-256 by the system's sha256sum, not by the program's code.
std::string lan_sha256_oracle(const std::string& text) {
  const std::string command = "printf %s '" + text + "' | sha256sum";
  FILE* pipe = ::popen(command.c_str(), "r");
  char digest[65] = {};
  if (pipe == nullptr || std::fread(digest, 1, 64, pipe) != 64) ADD_FAILURE() << "sha256sum";
  if (pipe != nullptr) ::pclose(pipe);
  return digest;
}

class LanPairingTest : public LanServerFixture {
 protected:
  std::string stored_code() {
    auto guard = database().lock();
    auto code = db::get_meta_value(guard.conn(), "lan_pairing_code");
    return code.ok() ? *code : "";
  }
  std::string column(const std::string& sql) {
    auto guard = database().lock();
    auto value = db::query_value<std::string>(guard.conn(), "", sql);
    return value.ok() ? value->value_or("NULL") : "ERROR";
  }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  std::vector<std::string> lan_tables() { return table_dump(database(), {"app_meta", "lan_terminals", "lan_sessions"}); }
  json::Json rpc_data(int port, const std::string& token, const std::string& cmd, const json::Json& args,
                      const std::string& session = "") {
    const auto answer = rpc(port, token, cmd, args, session);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::Json::parse(answer.body);
  }
};

TEST_F(LanPairingTest, ACodePairsOnceAndOnlyTheLatestCodePairs) {
  const int port = start_server();
  const std::string first = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  const std::string second = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  const auto before = lan_tables();
  for (const std::string& wrong : {first == second ? std::string("x") : first, second + " ", std::string("")}) {
    SCOPED_TRACE(wrong);
    const auto refused = pair(port, "term-a", wrong.empty() ? "000000x" : wrong);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Código de vinculación incorrecto o expirado"})");
  }
  EXPECT_EQ(lan_tables(), before);

  // The terminal learns who it paired with, the update the server was
  // offered, and a token that opens the terminal's road.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('update_latest_version', '0.3.130', ''), "
       "('update_mandatory', 'true', ''), ('update_notes_url', 'https://example.com/notas', '')");
  const auto paired = pair(port, "term-a", second);
  ASSERT_EQ(paired.status, 200) << paired.body;
  const auto answer = json::Json::parse(paired.body);
  ASSERT_TRUE(answer["token"].is_string()) << paired.body;
  EXPECT_EQ(answer, (json::Json{{"server_name", "Servidor"},
                                {"server_version", "0.3.124"},
                                {"token", answer["token"]},
                                {"update_latest_version", "0.3.130"},
                                {"update_mandatory", "true"},
                                {"update_notes_url", "https://example.com/notas"}}));
  EXPECT_EQ(rpc(port, answer["token"].get<std::string>(), "lan_test_context", {}).status, 200);
  EXPECT_NE(stored_code(), second);
  EXPECT_EQ(pair(port, "term-b", second).status, 401);

  // Kept as the digest of what the terminal got, never in clear.
  const std::string token = answer["token"];
  EXPECT_EQ(column("SELECT token FROM lan_terminals WHERE device_id = 'term-a'"), lan_sha256_oracle(token));
  EXPECT_EQ(column("SELECT name FROM lan_terminals WHERE device_id = 'term-a'"), "Caja term-a");
}

// Wrong codes are counted whatever code the screen shows: after five in a
// row every try from that address waits, the right code included, longer
// after each wrong one; after ten from any addresses, every address that
// sent one waits, never one that sent none. A wrong try never replaces the
// code.
TEST_F(LanPairingTest, WrongCodesHoldFurtherTriesBackAcrossCodeChanges) {
  const auto start = *time::parse_rfc3339("2025-03-01T12:00:00Z");
  const auto at = [&](int seconds) { time::for_test_set_now(start + std::chrono::seconds(seconds)); };
  at(0);
  const int port = start_server();
  const auto held = [](const char* wait) {
    return std::string(R"({"error":"Demasiados intentos con un código de vinculación incorrecto. Espera )") + wait +
           R"( antes de intentarlo de nuevo."})";
  };
  std::string code = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  const auto wrong_for = [](const std::string& right) { return right == "123456" ? std::string("654321") : "123456"; };
  for (int attempt = 1; attempt <= 4; ++attempt) EXPECT_EQ(pair(port, "term-a", wrong_for(code)).status, 401);
  // A new code on the screen does not start the count again.
  code = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  EXPECT_EQ(pair(port, "term-a", wrong_for(code)).status, 401);
  EXPECT_EQ(stored_code(), code);
  auto refused = pair(port, "term-a", code);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, held("5 segundos"));
  at(5);
  EXPECT_EQ(pair(port, "term-a", wrong_for(code)).status, 401);
  at(6);
  EXPECT_EQ(pair(port, "term-a", code).body, held("9 segundos"));
  EXPECT_EQ(column("SELECT COUNT(*) FROM lan_terminals"), "0");
  at(15);
  EXPECT_EQ(pair(port, "term-a", code).status, 200);

  // Other addresses of the same machine: five wrong from each of two, and a
  // third is held back by the server's count.
  code = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  json::Json body = {{"pairing_code", wrong_for(code)}, {"device_id", "term-x"}, {"device_name", "X"}};
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      EXPECT_EQ(lan_raw_http(port, lan_post("/pair", body.dump()), from).status, 401) << from;
    }
  }
  body["pairing_code"] = code;
  EXPECT_EQ(lan_raw_http(port, lan_post("/pair", body.dump()), "127.0.0.2").body, held("5 segundos"));
  EXPECT_EQ(lan_raw_http(port, lan_post("/pair", body.dump()), "127.0.0.4").status, 200);
  time::for_test_set_now(std::nullopt);
}

// Strangers keep the server's pairing wait running; a code freshly shown on
// the server's screen lifts it, so an address held back only by the server's
// count pairs with that code; an address's own wait stays, and a restart
// forgives none of the counts.
TEST_F(LanPairingTest, AFreshCodeLiftsTheServersPairingWaitAndARestartKeepsTheCounts) {
  time::for_test_set_now(*time::parse_rfc3339("2025-03-01T12:00:00Z"));
  int port = start_server();
  const auto pair_from = [&](const char* from, const std::string& code) {
    const json::Json body = {{"pairing_code", code}, {"device_id", std::string("term-") + from}, {"device_name", "X"}};
    return lan_raw_http(port, lan_post("/pair", body.dump()), from);
  };
  const auto shown = [&] { return json::Json::parse(on_servers_screen("lan_get_pairing_code").json).get<std::string>(); };
  std::string code = shown();
  const std::string wrong = code == "123456" ? "654321" : "123456";
  for (int attempt = 0; attempt < 5; ++attempt) EXPECT_EQ(pair_from("127.0.0.2", wrong).status, 401);
  for (int attempt = 0; attempt < 4; ++attempt) EXPECT_EQ(pair_from("127.0.0.3", wrong).status, 401);
  EXPECT_EQ(pair_from("127.0.0.5", wrong).status, 401);
  EXPECT_EQ(pair_from("127.0.0.5", code).status, 429);

  code = shown();
  EXPECT_EQ(pair_from("127.0.0.5", code).status, 200);
  code = shown();
  EXPECT_EQ(pair_from("127.0.0.2", code).status, 429);

  restart_program();
  port = start_server();
  code = shown();
  EXPECT_EQ(pair_from("127.0.0.2", code).status, 429);
  EXPECT_EQ(pair_from("127.0.0.3", wrong == code ? "000000" : wrong).status, 401);
  EXPECT_EQ(pair_from("127.0.0.3", code).status, 429);
  time::for_test_set_now(std::nullopt);
}

// A code pairs for five minutes after the screen shows it, and once: the
// next comes when the screen asks for it again.
TEST_F(LanPairingTest, ACodeExpiresAndANewOneComesOnlyFromTheScreen) {
  const auto start = *time::parse_rfc3339("2025-03-01T12:00:00Z");
  time::for_test_set_now(start);
  const int port = start_server();
  std::string code = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  time::for_test_set_now(start + std::chrono::minutes(5));
  EXPECT_EQ(pair(port, "term-a", code).body, R"({"error":"Código de vinculación incorrecto o expirado"})");
  code = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
  time::for_test_set_now(start + std::chrono::minutes(10) - std::chrono::seconds(1));
  EXPECT_EQ(pair(port, "term-a", code).status, 200);
  EXPECT_EQ(stored_code(), "");
  EXPECT_EQ(pair(port, "term-b", code).status, 401);
  EXPECT_EQ(column("SELECT COUNT(*) FROM app_meta WHERE key LIKE 'lan_pairing_code%'"), "0");
  time::for_test_set_now(std::nullopt);
}

TEST_F(LanPairingTest, RepairingAndRevokingEndTheOldToken) {
  const int port = start_server();
  const std::string old_token = paired_token(port, "term-a");
  const std::string new_token = paired_token(port, "term-a");
  EXPECT_EQ(rpc(port, old_token, "lan_test_context", {}).body, R"({"error":"Token de terminal inválido"})");
  EXPECT_EQ(rpc(port, new_token, "lan_test_context", {}).status, 200);

  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, updated_at) "
       "VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'cajero', 1, 't')");
  const auto signed_in = rpc_data(port, new_token, "auth_login_pin", {{"pin", "111111"}});
  const std::string session = signed_in["data"].value("lan_session_token", "");
  ASSERT_FALSE(session.empty()) << signed_in.dump();

  // With a desktop user, revoking takes `setting_system`.
  EXPECT_EQ(call("lan_revoke_terminal", {{"deviceId", "term-a"}}).json,
            R"("No tienes permiso para modificar la configuración de la empresa.")");
  EXPECT_EQ(rpc(port, new_token, "lan_test_context", {}).status, 200);
  sign_in_page_with_settings();
  EXPECT_TRUE(call("lan_revoke_terminal", {{"deviceId", "term-a"}}).ok);
  exec("UPDATE lan_terminals SET last_seen_at = '2000-01-01T00:00:00Z' WHERE device_id = 'term-a'");
  exec("UPDATE lan_sessions SET last_seen_at = '2000-01-01T00:00:00Z'");
  const auto before = lan_tables();
  const auto revoked = rpc(port, new_token, "lan_test_context", {}, session);
  EXPECT_EQ(revoked.status, 403);
  EXPECT_EQ(revoked.body, R"({"error":"Terminal revocada"})");
  EXPECT_EQ(lan_tables(), before);
  // Pairing again lifts the revocation.
  const std::string again = paired_token(port, "term-a");
  EXPECT_EQ(rpc(port, again, "lan_test_context", {}).status, 200);
}

// Revoking ends every session of the terminal, and pairing the device again
// (revoked or not) starts with none of its earlier sessions; another
// terminal's sessions are untouched.
TEST_F(LanPairingTest, RevokingAndRepairingEndTheTerminalsSessions) {
  const int port = start_server();
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, updated_at) "
       "VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'cajero', 1, 't')");
  const auto signed_in = [&](const std::string& token) {
    const std::string session =
        rpc_data(port, token, "auth_login_pin", {{"pin", "111111"}})["data"].value("lan_session_token", "");
    EXPECT_FALSE(session.empty());
    return session;
  };
  // A terminal without a session is nobody: refused before any command runs.
  const auto has_session = [&](const std::string& token, const std::string& session) -> json::Json {
    const auto answer = rpc_data(port, token, "lan_test_context", {}, session);
    if (answer.value("error", "") == "Sin sesion activa") return false;
    return answer["data"]["has_session"];
  };
  const std::string other = paired_token(port, "term-b");
  const std::string other_session = signed_in(other);

  std::string token = paired_token(port, "term-a");
  const std::string first = signed_in(token);
  token = paired_token(port, "term-a");
  EXPECT_EQ(has_session(token, first), false);

  const std::string second = signed_in(token);
  sign_in_page_with_settings();
  EXPECT_TRUE(call("lan_revoke_terminal", {{"deviceId", "term-a"}}).ok);
  EXPECT_EQ(column("SELECT COUNT(*) FROM lan_sessions WHERE device_id = 'term-a'"), "0");
  token = paired_token(port, "term-a");
  EXPECT_EQ(has_session(token, second), false);
  EXPECT_EQ(has_session(other, other_session), true);
}

// Every call still marks its terminal and session as seen, at most once a
// minute: a mark on every call cost each call two disk syncs.
TEST_F(LanPairingTest, CallsMarkTheirTerminalAndSessionSeenOnceAMinute) {
  const auto start = *time::parse_rfc3339("2025-03-01T12:00:00Z");
  const auto at = [&](int seconds) { time::for_test_set_now(start + std::chrono::seconds(seconds)); };
  const auto stamp = [&](int seconds) { return time::to_rfc3339(start + std::chrono::seconds(seconds)); };
  const int port = start_server();
  at(0);
  const std::string token = paired_token(port, "term-a");
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, updated_at) "
       "VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'cajero', 1, 't')");
  const std::string session =
      rpc_data(port, token, "auth_login_pin", {{"pin", "111111"}})["data"].value("lan_session_token", "");
  ASSERT_FALSE(session.empty());
  exec("UPDATE lan_terminals SET last_seen_at = NULL");
  exec("UPDATE lan_sessions SET last_seen_at = NULL");
  const struct {
    int now;
    int seen;  // when both rows were last marked after this call
  } calls[] = {{1, 1}, {30, 1}, {60, 1}, {62, 62}, {121, 62}, {500, 500}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.now);
    at(call.now);
    EXPECT_EQ(rpc(port, token, "lan_test_context", {}, session).status, 200);
    EXPECT_EQ(column("SELECT last_seen_at FROM lan_terminals WHERE device_id = 'term-a'"), stamp(call.seen));
    EXPECT_EQ(column("SELECT last_seen_at FROM lan_sessions WHERE device_id = 'term-a'"), stamp(call.seen));
  }
  time::for_test_set_now(std::nullopt);
}

TEST_F(LanPairingTest, SessionsActForTheirUserOnTheirOwnTerminalOnly) {
  const int port = start_server();
  const std::string terminal_a = paired_token(port, "term-a");
  const std::string terminal_b = paired_token(port, "term-b");

  // No desktop user yet: no PIN sign-in, and the terminals act as the
  // server's own sign-in.
  EXPECT_EQ(rpc_data(port, terminal_a, "auth_login_pin", {{"pin", "111111"}})["error"],
            "No hay usuarios configurados en el servidor.");
  EXPECT_EQ(rpc_data(port, terminal_a, "lan_test_context", {})["data"]["lan"], false);

  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, role, is_active, "
       "updated_at) VALUES (7, 1, 'Ana', NULL, '" + std::string(kHash111111) + "', '" +
       std::string(fixture_lookup_of_hash(kHash111111)) + "', 'cajero', 1, 't'), "
       "(8, 1, 'Luis', 'l@x.ec', '" + std::string(kHash222222) + "', '', 'admin', 1, 't')");
  EXPECT_EQ(rpc_data(port, terminal_a, "auth_login_pin", {{"pin", "999999"}})["error"], "PIN incorrecto");
  EXPECT_EQ(rpc_data(port, terminal_a, "auth_login_pin", {{"pin", 111111}})["error"], "PIN incorrecto");

  const auto signed_in = rpc_data(port, terminal_a, "auth_login_pin", {{"pin", "111111"}})["data"];
  EXPECT_EQ(signed_in["user"], json::Json::parse(R"({"email":null,"id":7,"name":"Ana","role":"cajero"})"));
  EXPECT_EQ(signed_in["empresa_id"], 1);
  const std::string session = signed_in["lan_session_token"];
  EXPECT_EQ(column("SELECT token FROM lan_sessions WHERE user_id = 7"), lan_sha256_oracle(session));

  const auto company = column("SELECT COALESCE((SELECT remote_id FROM companies LIMIT 1), 0)");
  const auto as_ana = rpc_data(port, terminal_a, "lan_test_context", {}, session)["data"];
  EXPECT_EQ(as_ana["has_session"], true);
  EXPECT_EQ(as_ana["user_id"], 7);
  EXPECT_EQ(std::to_string(as_ana["empresa_id"].get<std::int64_t>()), company);
  EXPECT_EQ(as_ana["permissions"].size(), signed_in["permissions"].size());
  EXPECT_FALSE(as_ana["permissions"].empty());

  struct Case {
    const char* label;
    const std::string* token;
    std::string session;
  };
  const Case nobody[] = {
      {"no session", &terminal_a, ""},
      {"unknown session", &terminal_a, "00000000-0000-4000-8000-000000000000"},
      {"another terminal's session", &terminal_b, session},
  };
  // Nobody is answered only by the session commands.
  for (const auto& c : nobody) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rpc_data(port, *c.token, "lan_test_context", {}, c.session)["error"], "Sin sesion activa");
    EXPECT_EQ(rpc_data(port, *c.token, "has_desktop_users", {}, c.session)["ok"], true);
  }
  // A deactivated user's session holds no more: the terminal is nobody.
  exec("UPDATE desktop_users SET is_active = 0 WHERE remote_id = 7");
  EXPECT_EQ(rpc_data(port, terminal_a, "lan_test_context", {}, session)["error"], "Sin sesion activa");
}

// The last-seen times are one of the best-effort writes: only shown, so a
// failed refresh neither stops the request nor drops its session.
TEST_F(LanPairingTest, AFailedLastSeenRefreshStillServesTheRequest) {
  const int port = start_server();
  const std::string terminal = paired_token(port, "term-a");
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, role, is_active, "
       "updated_at) VALUES (7, 1, 'Ana', NULL, '" + std::string(kHash111111) + "', '" +
       std::string(fixture_lookup_of_hash(kHash111111)) + "', 'cajero', 1, 't')");
  const std::string session =
      rpc_data(port, terminal, "auth_login_pin", {{"pin", "111111"}})["data"].value("lan_session_token", "");
  ASSERT_FALSE(session.empty());
  exec("UPDATE lan_terminals SET last_seen_at = '2000-01-01T00:00:00Z'");
  exec("UPDATE lan_sessions SET last_seen_at = '2000-01-01T00:00:00Z'");
  for (const char* table : {"lan_terminals", "lan_sessions"}) {
    exec(std::string("CREATE TRIGGER no_seen_") + table + " BEFORE UPDATE OF last_seen_at ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  }
  const auto context = rpc_data(port, terminal, "lan_test_context", {}, session)["data"];
  EXPECT_EQ(context["has_session"], true);
  EXPECT_EQ(context["user_id"], 7);
  EXPECT_EQ(column("SELECT last_seen_at FROM lan_terminals"), "2000-01-01T00:00:00Z");
  EXPECT_EQ(column("SELECT last_seen_at FROM lan_sessions"), "2000-01-01T00:00:00Z");
}

TEST_F(LanPairingTest, TokensKeptInClearByAnEarlierVersionStillAuthenticateOnceMigrated) {
  const int port = start_server();
  exec("INSERT INTO lan_terminals (device_id, name, token, created_at) "
       "VALUES ('old-term', 'Vieja', '11111111-1111-4111-8111-111111111111', 't')");
  exec("DELETE FROM app_meta WHERE key = 'mig_2026_12_lan_token_digests'");
  {
    auto guard = database().lock();
    ASSERT_TRUE(db::run_data_migrations(guard.conn()));
  }
  EXPECT_EQ(column("SELECT token FROM lan_terminals WHERE device_id = 'old-term'"),
            lan_sha256_oracle("11111111-1111-4111-8111-111111111111"));
  EXPECT_EQ(rpc_data(port, "11111111-1111-4111-8111-111111111111", "lan_test_context", {})["data"]["device"],
            "old-term");
}

}  // namespace
}  // namespace mq::testing
