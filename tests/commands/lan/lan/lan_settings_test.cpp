// The LAN settings commands on the local road: defaults, the role, the port
// reading, the saved configuration, the pairing codes and the terminal list.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/db/query.hpp"
#include "db/queries/meta_queries.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Calls the LAN settings commands through the app's command entry and compares the exact JSON they
// answer with what lies in the database. The fixture writes raw `app_meta` rows beneath the
// commands with `store`, so a test can put in texts that the save command would refuse, and reads
// them back through `lan_get_config` with `config`. A refusal is shown to write nothing by dumping
// the tables before and after it. The last test adds a signed-in user by SQL and runs the changing
// commands twice, first without and then with `setting_system`.
class LanSettingsTest : public AppFixture {
 protected:
  // The guard is let go on return, before the test calls a command. A failed ASSERT leaves only
  // this helper, and the test goes on.
  void store(const std::string& key, const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // An ASSERT needs a void function, so a refusal is only recorded here and its text is parsed all
  // the same.
  json::Json config() {
    const auto answer = call("lan_get_config");
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::Json::parse(answer.json);
  }
};

TEST_F(LanSettingsTest, ANewDatabaseHasNoRoleNoServerAndTheDefaultPort) {
  // Compared as whole text, which also fixes the types: the port is a number although its row
  // holds text, and a value never stored reads as "" and not as null.
  EXPECT_EQ(call("lan_get_config").json,
            R"({"device_name":"","enabled":false,"port":47600,"role":"","server_url":""})");
  EXPECT_EQ(call("lan_get_role").json, R"("")");
  EXPECT_EQ(call("lan_server_status").json,
            R"({"enabled":false,"error":null,"port":47600,"running":false,"state":"stopped"})");
}

TEST_F(LanSettingsTest, StoredPortAndFlagTextsReadByTheirRules) {
  struct Case {
    const char* port;
    int read;
  };
  // A leading plus is read, but a space on either side, a sign alone or letters drop the whole
  // text for 47600. The range is 0 to 65535: "70000" falls back, while "0" is a value of its own
  // and stays 0.
  const Case ports[] = {{"48000", 48000}, {"+48000", 48000}, {" 48000", 47600}, {"48000 ", 47600},
                        {"-1", 47600},    {"70000", 47600},  {"abc", 47600},    {"", 47600},
                        {"0", 0},         {"+", 47600},      {"65535", 65535}};
  for (const auto& c : ports) {
    SCOPED_TRACE(c.port);
    store("lan_port", c.port);
    // The row changes between calls within one app, so a port remembered from an earlier call
    // would show here.
    EXPECT_EQ(config()["port"], c.read);
  }
  struct Flag {
    const char* stored;
    bool enabled;
  };
  // Of these texts only the exact "1" turns the flag on; "true" and " 1" read as off, without an
  // error.
  const Flag flags[] = {{"1", true}, {"true", false}, {" 1", false}, {"0", false}};
  for (const auto& f : flags) {
    SCOPED_TRACE(f.stored);
    store("lan_enabled", f.stored);
    EXPECT_EQ(config()["enabled"], f.enabled);
  }
}

TEST_F(LanSettingsTest, OnlyTheFourRolesAreStored) {
  // The empty text counts as a role here, and storing it takes the device back to having none.
  for (const char* role : {"server", "terminal", "standalone", ""}) {
    SCOPED_TRACE(role);
    EXPECT_TRUE(call("lan_set_role", {{"role", role}}).ok);
    EXPECT_EQ(call("lan_get_role").json, json::Json(role).dump());
  }
  // The loop above ended on the empty role. A real one is put in its place, so that a refused call
  // that cleared or replaced it would change the dump.
  store("device_role", "terminal");
  const auto before = table_dump(database(), {"app_meta"});
  // The match is exact: neither letter case nor a leading space is forgiven.
  for (const char* role : {"Server", " server", "admin"}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(call("lan_set_role", {{"role", role}}).json, R"("Rol inválido")");
  }
  EXPECT_EQ(table_dump(database(), {"app_meta"}), before);
}

TEST_F(LanSettingsTest, SaveConfigWritesWhatItIsGivenAndRefusesBadPortsBeforeWriting) {
  store("lan_port", "48000");
  store("lan_device_name", "Caja 1");
  // Only the flag is sent. A port or name left out keeps its stored row, so 48000 and "Caja 1"
  // must still be there.
  ASSERT_TRUE(call("lan_save_config", {{"enabled", false}}).ok);
  EXPECT_EQ(config()["port"], 48000);
  EXPECT_EQ(config()["device_name"], "Caja 1");
  EXPECT_EQ(config()["enabled"], false);

  // The name is kept with its spaces, unlike the address given to `lan_pair`, which is trimmed.
  ASSERT_TRUE(call("lan_save_config", {{"enabled", true}, {"port", 47700}, {"deviceName", " Mostrador "}}).ok);
  EXPECT_EQ(config(), json::Json::parse(
                          R"({"device_name":" Mostrador ","enabled":true,"port":47700,"role":"","server_url":""})"));
  // A null port means "leave it", so 47700 stays, but an empty name is a value and replaces the
  // old one.
  ASSERT_TRUE(call("lan_save_config", {{"enabled", true}, {"port", nullptr}, {"deviceName", ""}}).ok);
  EXPECT_EQ(config()["port"], 47700);
  EXPECT_EQ(config()["device_name"], "");

  const auto before = table_dump(database(), {"app_meta"});
  // One above 65535, one number sent as text and one below zero. Each comes with `enabled` false
  // while the stored flag is true, so a flag written before the port was checked would show in the
  // dump.
  for (const json::Json& port : {json::Json(70000), json::Json("47600"), json::Json(-1)}) {
    SCOPED_TRACE(port.dump());
    const auto answer = call("lan_save_config", {{"enabled", false}, {"port", port}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("Dato inválido en «port» del comando lan_save_config"), std::string::npos) << answer.json;
  }
  EXPECT_EQ(table_dump(database(), {"app_meta"}), before);
}

TEST_F(LanSettingsTest, EveryPairingCodeIsNewSixDigitsAndTheLastOneIsStored) {
  std::set<std::string> codes;
  for (int i = 0; i < 20; ++i) {
    const auto answer = call("lan_get_pairing_code");
    ASSERT_TRUE(answer.ok);
    const std::string code = json::Json::parse(answer.json).get<std::string>();
    ASSERT_EQ(code.size(), 6u) << code;
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    codes.insert(code);
    // Taken anew in each round and released at its end, before the next call asks for a code.
    auto guard = database().lock();
    EXPECT_EQ(db::get_meta_value(guard.conn(), "lan_pairing_code").value(), code);
  }
  // Twenty random draws from a million codes may repeat by chance, so a few repeats are allowed; a
  // fixed or barely changing code would still fail.
  EXPECT_GT(codes.size(), 15u);
}

TEST_F(LanSettingsTest, TerminalsAreListedNewestFirstWithoutTheirTokensAndRevokedInPlace) {
  EXPECT_EQ(call("lan_list_terminals").json, "[]");
  {
    auto guard = database().lock();
    // The older terminal goes in first, so rows listed in the order of insertion would fail. `?3`
    // fills both dates, and the order is the same by either.
    for (const auto& [id, at] : {std::pair{"t-old", "2026-01-01T00:00:00+00:00"},
                                 std::pair{"t-new", "2026-02-01T00:00:00+00:00"}}) {
      ASSERT_TRUE(db::execute(guard.conn(), "",
                              "INSERT INTO lan_terminals (device_id, name, token, created_at, last_seen_at) "
                              "VALUES (?1, ?2, 'secret-hash', ?3, ?3)",
                              id, std::string("Caja ") + id, at)
                      .ok());
    }
  }
  EXPECT_TRUE(call("lan_revoke_terminal", {{"deviceId", "t-old"}}).ok);
  // Revoking an id that is not paired is no error: it answers null, as a change without a result
  // does.
  EXPECT_EQ(call("lan_revoke_terminal", {{"deviceId", "nobody"}}).json, "null");
  const auto listed = call("lan_list_terminals").json;
  EXPECT_EQ(listed,
            R"([{"device_id":"t-new","last_seen_at":"2026-02-01T00:00:00+00:00","name":"Caja t-new","revoked":false},)"
            R"({"device_id":"t-old","last_seen_at":"2026-01-01T00:00:00+00:00","name":"Caja t-old","revoked":true}])");
  EXPECT_EQ(listed.find("secret"), std::string::npos);
}

// The server switch, the pairing code, the role, the configuration and a
// terminal's revocation change how terminals reach this desktop: once a
// desktop user exists each needs `setting_system`, and a refusal writes
// nothing.
TEST_F(LanSettingsTest, ChangesNeedSettingSystemOnceADesktopUserExists) {
  {
    auto guard = database().lock();
    // The session's `user_id` 7 is the user's `remote_id`. The permissions are emptied and one
    // unrelated grant is added, so the refusals below come from the missing `setting_system` and
    // not from an empty table.
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT INTO lan_terminals (device_id, name, token, created_at) VALUES ('t-1', 'Caja', 'h', 't');"
                          "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, "
                          "updated_at) VALUES (7, 1, 'Ana', 'h', '', 1, 't');"
                          "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                          "user_name, user_email) VALUES (1, 7, 1, '', 't', 'Ana', '');"
                          "DELETE FROM permissions WHERE 1;"
                          "INSERT INTO permissions (name, enabled) VALUES ('Sales_view', 1)")
                    .ok());
  }
  // Differs from the "terminal" sent below, so a role change that slipped through would be seen.
  store("device_role", "server");
  struct Case {
    const char* cmd;
    json::Json args;
  };
  const Case cases[] = {
      {"lan_start_server", json::Json::object()},
      {"lan_stop_server", json::Json::object()},
      {"lan_get_pairing_code", json::Json::object()},
      {"lan_set_role", {{"role", "terminal"}}},
      {"lan_save_config", {{"enabled", true}, {"port", 47700}}},
      {"lan_revoke_terminal", {{"deviceId", "t-1"}}},
  };
  // Both tables are needed: a revocation changes `lan_terminals`, the role and the configuration
  // change `app_meta`.
  const auto before = table_dump(database(), {"app_meta", "lan_terminals"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(call(c.cmd, c.args).json, R"("No tienes permiso para modificar la configuración de la empresa.")");
  }
  EXPECT_EQ(table_dump(database(), {"app_meta", "lan_terminals"}), before);
  EXPECT_EQ(call("lan_server_status").json,
            R"({"enabled":false,"error":null,"port":47600,"running":false,"state":"stopped"})");
  // The reads stay open to the screen.
  EXPECT_TRUE(call("lan_get_config").ok);
  EXPECT_TRUE(call("lan_list_terminals").ok);

  {
    auto guard = database().lock();
    // The session row is not touched: the new grant counts from the next call, without signing in
    // again.
    ASSERT_TRUE(guard.conn().exec("INSERT INTO permissions (name, enabled) VALUES ('setting_system', 1)").ok());
  }
  for (const auto& c : cases) {
    if (std::string_view(c.cmd) == "lan_start_server") continue;  // no network of its own here
    SCOPED_TRACE(c.cmd);
    EXPECT_TRUE(call(c.cmd, c.args).ok);
  }
  // Shows that the second round did write: "server" has become "terminal" and the default port
  // 47700.
  EXPECT_EQ(config()["role"], "terminal");
  EXPECT_EQ(config()["port"], 47700);
}

}  // namespace
}  // namespace mq::testing
