/*
 * Runs the session commands through `call` against the fixture's database and checks both the JSON
 * answered and the rows left behind. Most cases plant rows with plain SQL, run a command, then
 * read the tables back, so a wrong answer and a wrong write show up apart. Failures are provoked
 * by armed read faults, by tables dropped or renamed, and by triggers that abort a write. Steps
 * inside a case build on the rows of earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/company/auth/auth_fixture.hpp"
#include "core/db/write_faults.hpp"
#include "platform/secrets.hpp"

namespace mq::testing {
namespace {

using json::Json;

class AuthSessionCommandsTest : public AuthFixture {
 protected:
  // Replaces the row with id 1, so a second call switches the user instead of adding a session. It
  // creates no desktop user: a case decides for itself whether the signed-in id also exists in
  // `desktop_users`.
  void sign_in_as(std::int64_t user_id) {
    exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
         "user_email) VALUES (1, " + std::to_string(user_id) + ", 3, '', '2025-01-01T00:00:00Z', 'U', '')");
  }
};

TEST_F(AuthSessionCommandsTest, WithoutASessionNothingIsAnsweredForAnyone) {
  EXPECT_EQ(call("auth_session").json, "null");
  EXPECT_EQ(call("current_user_needs_pin").json, "false");
  EXPECT_EQ(call("get_preferred_pos").json, "null");
  EXPECT_EQ(error_of(call("set_preferred_pos", {{"mode", "normal"}})), "Sin sesión activa");
  // The pattern matches the key of whatever user id, so a preference saved under a made-up id such
  // as 0 would be caught too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_meta WHERE key LIKE 'preferred_pos:%'"), 0);
}

TEST_F(AuthSessionCommandsTest, DesktopUsersCountOnlyWhenActive) {
  EXPECT_EQ(call("has_desktop_users").json, "false");
  add_user(5, "x", "cashier", 0);
  EXPECT_EQ(call("has_desktop_users").json, "false") << "an inactive user does not count";
  add_user(6, "x", "cashier", 1);
  EXPECT_EQ(call("has_desktop_users").json, "true");
  exec("DROP TABLE desktop_users");
  EXPECT_EQ(error_of(call("has_desktop_users")), "Error leyendo los usuarios del equipo: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.")
      << "an unreadable table is no answer";
}

// A read that fails refuses with what it was reading: never the answer of
// an empty table, nor a PIN asked for on a guess.
TEST_F(AuthSessionCommandsTest, AFailedReadRefusesTheSessionQuestions) {
  sign_in_as(7);
  // With an active user and a stored preference, these commands have real answers to give, which
  // the two calls after the loop confirm.
  add_user(7, "x", "cashier", 1);
  ASSERT_TRUE(call("set_preferred_pos", {{"mode", "normal"}}).ok);
  struct Case {
    const char* command;
    // SQL fragment that picks the statement to fail. `current_user_needs_pin` has two rows because
    // it reads two tables, and either read failing must refuse.
    const char* read;
    const char* error;
  };
  const Case cases[] = {
      {"has_desktop_users", "FROM desktop_users", "Error leyendo los usuarios del equipo: escritura fallida a propósito"},
      {"current_user_needs_pin", "FROM auth_session",
       "Error leyendo los usuarios del equipo: escritura fallida a propósito"},
      {"current_user_needs_pin", "FROM desktop_users",
       "Error leyendo los usuarios del equipo: escritura fallida a propósito"},
      {"get_preferred_pos", "FROM app_meta", "Error leyendo preferencia: escritura fallida a propósito"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.read);
    db::WriteFaults faults{.fail_matching = c.read, .reads = true};
    {
      // The guard's scope ends before `call`, so the command does not run while the test still
      // holds the database lock.
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    const auto answer = call(c.command);
    // Disarmed before the next iteration: `faults` is local to this one, and the connection must
    // not keep a pointer to it. The calls after the loop also need working reads.
    db::arm_write_faults(nullptr, nullptr);
    EXPECT_EQ(error_of(answer), c.error);
    // Shows that the intended statement failed. Both `current_user_needs_pin` rows expect the same
    // message, so only this check tells their reads apart.
    EXPECT_NE(faults.failed_sql.find(c.read), std::string::npos) << faults.failed_sql;
  }
  EXPECT_EQ(call("current_user_needs_pin").json, "false");
  EXPECT_EQ(call("get_preferred_pos").json, "\"normal\"");
}

TEST_F(AuthSessionCommandsTest, PreferredScreenTakesOnlyTheTwoExactWords) {
  // Signed out runs first because the session row, once written, stays. The refusal is the same in
  // both passes, so a bad word is reported ahead of a missing session; a good word without a
  // session gets "Sin sesión activa" instead.
  for (bool signed_in : {false, true}) {
    if (signed_in) sign_in_as(7);
    for (const char* mode : {"Restaurant", " normal", "NORMAL", ""}) {
      SCOPED_TRACE(std::string(mode) + (signed_in ? " signed in" : " signed out"));
      EXPECT_EQ(error_of(call("set_preferred_pos", {{"mode", mode}})), "Modo de POS inválido");
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_meta WHERE key LIKE 'preferred_pos:%'"), 0);
}

TEST_F(AuthSessionCommandsTest, PreferredScreenIsKeptPerUser) {
  sign_in_as(7);
  ASSERT_TRUE(call("set_preferred_pos", {{"mode", "restaurant"}}).ok);
  EXPECT_EQ(call("get_preferred_pos").json, "\"restaurant\"");
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'preferred_pos:7'"), "restaurant");

  sign_in_as(8);
  // The key ends in the user id, so user 8 does not inherit the "restaurant" saved under
  // `preferred_pos:7`.
  EXPECT_EQ(call("get_preferred_pos").json, "null");
  ASSERT_TRUE(call("set_preferred_pos", {{"mode", "normal"}}).ok);
  EXPECT_EQ(call("get_preferred_pos").json, "\"normal\"");

  // A stored value other than the two words reads as none.
  exec("UPDATE app_meta SET value = 'Normal' WHERE key = 'preferred_pos:8'");
  EXPECT_EQ(call("get_preferred_pos").json, "null");
}

TEST_F(AuthSessionCommandsTest, AuthSessionAnswersTheRowWithTheTokenInClear) {
  // The row must hold the protected form, made at run time, while the answer below must show the
  // original text.
  const auto stored = platform::protect_secret("eyJ.token");
  ASSERT_TRUE(stored.ok());
  exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, timezone, logged_in_at, user_name, "
       "user_email, user_type, company_ruc, company_name, type_company_json, orders_context_json) VALUES (1, 41, "
       "9, '" + *stored + "', 'America/Lima', '2025-01-01T00:00:00Z', 'Ana', 'ana@example.com', 'owner', "
       "'0990000000001', 'Ana SA', '[\"general\",\"restaurant\"]', '{\"mesa\":3}')");
  // The disabled `users_manage` row must be missing from the answered list.
  exec("DELETE FROM permissions; INSERT INTO permissions (name, enabled) VALUES ('Pos_view', 1), "
       "('users_manage', 0), ('Sales_add', 1)");
  // Compared as one string, so key order and unexpected extra keys are checked too, and the two
  // stored JSON columns must come out as nested values, not as quoted text.
  EXPECT_EQ(call("auth_session").json,
            R"({"user_id":41,"empresa_id":9,"access_token":"eyJ.token","timezone":"America/Lima",)"
            R"("user_name":"Ana","user_type":"owner","user_email":"ana@example.com","company_ruc":"0990000000001",)"
            R"("company_name":"Ana SA","permissions":["Pos_view","Sales_add"],)"
            R"("type_company":["general","restaurant"],"orders_context":{"mesa":3}})");
}

TEST_F(AuthSessionCommandsTest, UnreadableStoredListsGiveEmptyValues) {
  struct Case {
    // Both inputs are SQL literals carrying their own quotes, so that one of them can be a bare
    // NULL.
    const char* types;
    const char* orders;
    const char* expected_types;
    const char* expected_orders;
  };
  // One bad element empties the whole list: `["a",2]` gives `[]`, not `["a"]`. Orders must be an
  // object, so an array, broken text, NULL and a JSON string each give null.
  const Case cases[] = {
      {"'no json'", "'[1,2]'", "[]", "null"},
      {"'[\"a\",2]'", "'{roto'", "[]", "null"},
      {"'{\"a\":1}'", "NULL", "[]", "null"},
      {"'[]'", "'\"texto\"'", "[]", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.types);
    exec(std::string("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                     "user_name, user_email, type_company_json, orders_context_json) VALUES (1, 1, 1, '', 'x', "
                     "'U', '', ") + c.types + ", " + c.orders + ")");
    const Json session = answer_value(call("auth_session"));
    EXPECT_EQ(session["type_company"].dump(), c.expected_types);
    EXPECT_EQ(session["orders_context"].dump(), c.expected_orders);
  }
}

TEST_F(AuthSessionCommandsTest, AProtectedTokenFromAnotherAccountReadsAsNone) {
  exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 1, 1, 'mqsec1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', 'x', 'U', '')");
  // The session is still answered, with an empty token rather than an error or the stored text.
  EXPECT_EQ(answer_value(call("auth_session"))["access_token"], "");
}

TEST_F(AuthSessionCommandsTest, NeedsPinFollowsTheUsersActiveDesktopUser) {
  sign_in_as(5);
  // No row for the user and an inactive row count alike: the answer goes true, false, true as user
  // 5 is absent, added and deactivated.
  EXPECT_EQ(call("current_user_needs_pin").json, "true");
  add_user(5, kHash111111);
  EXPECT_EQ(call("current_user_needs_pin").json, "false");
  exec("UPDATE desktop_users SET is_active = 0 WHERE remote_id = 5");
  EXPECT_EQ(call("current_user_needs_pin").json, "true");
  // A user id below 1 is no user.
  sign_in_as(0);
  EXPECT_EQ(call("current_user_needs_pin").json, "false");
}

TEST_F(AuthSessionCommandsTest, DeviceIdIsAnsweredAsStoredOrMadeWhenBlank) {
  // White space alone counts as blank, so a new id is made and stored in its place.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '   ', 'x')");
  const Json made = answer_value(call("get_device_id"));
  ASSERT_TRUE(made.is_string());
  EXPECT_EQ(made.get<std::string>().size(), 36u);
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'device_id'"), made.get<std::string>());
  // A second call must answer the stored id, not make another one.
  EXPECT_EQ(answer_value(call("get_device_id")), made);

  // Only blankness is tested: an id with other characters keeps its outer spaces.
  exec("UPDATE app_meta SET value = ' equipo-7 ' WHERE key = 'device_id'");
  EXPECT_EQ(call("get_device_id").json, "\" equipo-7 \"");
}

TEST_F(AuthSessionCommandsTest, SignOutDeletesOnlyTheSessionRow) {
  sign_in_as(7);
  exec("DELETE FROM permissions; INSERT INTO permissions (name, enabled) VALUES ('Pos_view', 1)");
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', 'a.b', 'x')");
  ASSERT_TRUE(call("set_sync_mode_standalone").ok);
  // The second pass signs out with no session left and must succeed just the same.
  for (int i = 0; i < 2; ++i) {
    const auto out = call("auth_logout");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.json, "null");
  }
  EXPECT_EQ(call("auth_session").json, "null");
  EXPECT_EQ(column("SELECT name FROM permissions WHERE enabled = 1"), std::vector<std::string>{"Pos_view"});
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "standalone");
  EXPECT_EQ(call("has_cloud_token").json, "true");
}

TEST_F(AuthSessionCommandsTest, DatabaseFailuresCarryTheirPrefix) {
  // Renamed rather than dropped, so the table can come back for the sign-out step.
  exec("ALTER TABLE auth_session RENAME TO auth_session_old");
  EXPECT_EQ(error_of(call("auth_session")), "Error consultando sesion: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  exec("ALTER TABLE auth_session_old RENAME TO auth_session");
  exec("CREATE TRIGGER no_logout BEFORE DELETE ON auth_session BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
  // SQLite fires the delete trigger per row, so without a session row the sign-out would have
  // nothing to abort.
  sign_in_as(7);
  EXPECT_EQ(error_of(call("auth_logout")), "Error cerrando sesion: bloqueado");
  exec("CREATE TRIGGER no_pref BEFORE INSERT ON app_meta BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  EXPECT_EQ(error_of(call("set_preferred_pos", {{"mode", "normal"}})), "Error guardando preferencia: sin espacio");
  EXPECT_EQ(error_of(call("set_sync_mode_standalone")), "Error guardando el modo de sincronización: sin espacio");
  exec("DROP TABLE permissions");
  // The refused sign-out left user 7's row in place, so this call gets past the session and fails
  // on the permissions.
  EXPECT_EQ(error_of(call("auth_session")), "Error leyendo los permisos: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

}  // namespace
}  // namespace mq::testing
