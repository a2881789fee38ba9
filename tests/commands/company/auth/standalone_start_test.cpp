/*
 * Checks `auth_login_standalone`, which from a display name alone prepares a local user, company,
 * warehouse, settings, grants and session. Cases plant the state a start may meet, run it, and
 * read the tables back, since the answer and the stored rows can rightly differ. Triggers make
 * single writes fail to show that a start is kept whole or not at all. The last case signs in by
 * PIN as the user a start made.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/company/auth/auth_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using json::Json;

class StandaloneStartTest : public AuthFixture {
 protected:
  command::Answer start(const std::string& name) { return call("auth_login_standalone", {{"displayName", name}}); }
  // Puts each value on a line of its own, so an expected text also fixes the number of rows:
  // "1000|Ana\n" fails if a second user exists.
  std::string rows(const std::string& sql) {
    std::string out;
    for (const auto& v : column(sql)) out += v + "\n";
    return out;
  }
};

TEST_F(StandaloneStartTest, AFreshDatabaseGetsCompanyUserWarehouseAndSession) {
  // Taken before the start and compared after it, `updated_at` included: payment methods already
  // present must not be rewritten.
  const std::string payment_methods = rows(
      "SELECT remote_id || '|' || name || '|' || updated_at FROM payment_methods_local ORDER BY remote_id");
  // Turned off first, so the 1 read later can only come from the start.
  exec("UPDATE settings_snapshot SET control_caja = 0");

  // The outer spaces must be gone from the answer, the user row and the session row.
  const auto a = start(" Ana ");
  ASSERT_TRUE(a.ok) << a.json;
  const Json user = answer_value(a);
  EXPECT_EQ(user["user_id"], 1000);
  EXPECT_EQ(user["user_name"], "Ana");
  EXPECT_EQ(user["user_email"], "standalone@merquelia.invalid");
  EXPECT_TRUE(user["user_type"].is_null());
  EXPECT_EQ(user["empresa_id"], 1);
  // This is the company's legal name; its commercial name, "POS Local", is not the one answered.
  EXPECT_EQ(user["empresa_name"], "Empresa Local");
  EXPECT_EQ(user["type_company"], Json::parse(R"(["general"])"));
  EXPECT_TRUE(user["orders_context"].is_null());
  // An admin signing in by PIN gets 63 grants; a standalone start gives 53, without the two names
  // checked at the end. First and last entries pin the order.
  ASSERT_EQ(user["permissions"].size(), 53u);
  EXPECT_EQ(user["permissions"].front(), "Pos_view");
  EXPECT_EQ(user["permissions"].back(), "raffles_manage");

  EXPECT_EQ(rows("SELECT remote_id || '|' || name || '|' || email || '|' || role || '|' || is_active "
                 "FROM desktop_users"),
            "1000|Ana|standalone@merquelia.invalid|admin|1\n");
  EXPECT_EQ(rows("SELECT remote_id || '|' || ruc || '|' || legal_name || '|' || commercial_name || '|' || "
                 "type_company_json FROM companies"),
            "1|0000000000001|Empresa Local|POS Local|[\"general\"]\n");
  EXPECT_EQ(rows("SELECT name || '|' || is_default || '|' || is_transactional FROM warehouses WHERE empresa_id = 1"),
            "General|1|1\n");
  EXPECT_EQ(value("SELECT control_caja FROM settings_snapshot WHERE id = 1"), "1");
  EXPECT_EQ(rows("SELECT remote_id || '|' || name || '|' || updated_at FROM payment_methods_local "
                 "ORDER BY remote_id"),
            payment_methods);
  EXPECT_EQ(rows("SELECT user_id || '|' || empresa_id || '|' || access_token || '|' || user_name || '|' || "
                 "user_email || '|' || type_company_json || '|' || timezone FROM auth_session"),
            "1000|1||Ana|standalone@merquelia.invalid|[\"general\"]|America/Guayaquil\n");
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "standalone");
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions"), 53);
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions WHERE name IN ('announcements_view', 'tools_scale')"), 0);
}

TEST_F(StandaloneStartTest, ASecondStartReusesTheUserAndRenewsTheSession) {
  ASSERT_TRUE(start("Ana").ok);
  const auto a = start("Luis");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(answer_value(a)["user_name"], "Luis");
  EXPECT_EQ(answer_value(a)["user_id"], 1000);
  // The new name goes to the session only: the reused user row keeps the name it was created with.
  EXPECT_EQ(rows("SELECT remote_id || '|' || name FROM desktop_users"), "1000|Ana\n");
  EXPECT_EQ(value("SELECT user_name FROM auth_session"), "Luis");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM warehouses"), 1);
}

TEST_F(StandaloneStartTest, TheNewUserTakesTheNextFreeIdFromOneThousand) {
  struct Case {
    const char* label;
    std::vector<std::int64_t> existing;
    std::int64_t expected;
  };
  // The new id is the highest existing one plus one, but at least 1000: 999 gives 1000 and 1500
  // gives 1501. A deactivated user still occupies its id, so after 1000 comes 1001.
  const Case cases[] = {
      {"only low ids", {3, 999}, 1000},
      {"ids up to 1500", {3, 1500}, 1501},
      {"a deactivated standalone user", {}, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, the active local user left by the previous case would be reused and no new id
    // taken.
    exec("DELETE FROM desktop_users");
    for (auto id : c.existing) add_user(id, kHash111111);
    // An empty `existing` marks the case whose earlier user comes from a real start, later
    // deactivated.
    if (c.existing.empty()) {
      ASSERT_TRUE(start("Ana").ok);
      exec("UPDATE desktop_users SET is_active = 0");
    }
    EXPECT_EQ(answer_value(start("Ana"))["user_id"], c.expected);
  }
}

TEST_F(StandaloneStartTest, LocallyChangedSettingsKeepCashControlOff) {
  exec("UPDATE settings_snapshot SET control_caja = 0");
  // With this mark set, the start leaves cash control at 0; without it, as in the first case, it
  // turns it on.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('pos_settings_local_dirty', '1', 'x')");
  ASSERT_TRUE(start("Ana").ok);
  EXPECT_EQ(value("SELECT control_caja FROM settings_snapshot WHERE id = 1"), "0");
}

TEST_F(StandaloneStartTest, AfterACloudSessionTheCloudFactsGoAndTheCompanyStays) {
  exec("INSERT INTO companies (remote_id, ruc, legal_name, type_company_json, updated_at) "
       "VALUES (1, '0990000000001', 'Nube SA', '[\"restaurant\"]', 'x')");
  exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, "
       "user_type, company_ruc, company_name, orders_context_json) VALUES (1, 77, 1, 'mqsec1:x', 'x', 'Nube', "
       "'n@example.com', 'owner', '0990000000001', 'Nube SA', '{\"a\":1}')");
  const auto a = start("Ana");
  ASSERT_TRUE(a.ok) << a.json;
  // The answer carries the fixed local name even though the existing company row, checked next,
  // keeps its own name and types.
  EXPECT_EQ(answer_value(a)["empresa_name"], "Empresa Local");
  EXPECT_EQ(rows("SELECT legal_name || '|' || type_company_json FROM companies"), "Nube SA|[\"restaurant\"]\n");
  // In SQL, `||` with a NULL operand gives NULL, so the nullable columns are spelled out to keep
  // the line readable. Token, user type and orders context are cleared, while the session's
  // company RUC and name stay.
  EXPECT_EQ(rows("SELECT access_token || '|' || COALESCE(user_type, 'NULL') || '|' || "
                 "COALESCE(orders_context_json, 'NULL') || '|' || company_ruc || '|' || company_name "
                 "FROM auth_session"),
            "|NULL|NULL|0990000000001|Nube SA\n");
}

TEST_F(StandaloneStartTest, ABlankNameWritesNothing) {
  // The last name mixes a tab with an ideographic space, so blank covers white space beyond ASCII.
  for (const char* name : {"", "   ", "\t\u3000"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(start(name)), "El nombre de usuario es requerido");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_users"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
}

TEST_F(StandaloneStartTest, AFailedWarehouseStepLeavesNothingBehind) {
  // RAISE(IGNORE) skips the insert without an error, so the company step appears to succeed and
  // the absence is only noticed later, by the warehouse step.
  exec("CREATE TRIGGER no_company BEFORE INSERT ON companies BEGIN SELECT RAISE(IGNORE); END");
  EXPECT_EQ(error_of(start("Ana")), "La empresa local no coincide con la sesión.");
  // The user is written before the company, so finding none here shows a rollback and not merely
  // an early stop.
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_users"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
  EXPECT_NE(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "standalone");
}

// One transaction from the user to the grants: whichever write fails, the
// first ones are gone too.
TEST_F(StandaloneStartTest, AnyFailedWriteLeavesEveryTableAsItWas) {
  // The comparison sees only the tables listed here. A start that writes to another table needs it
  // added, or leftovers there would go unnoticed.
  const std::vector<std::string> tables = {"desktop_users", "companies", "warehouses", "settings_snapshot", "pos_settings_snapshot",
                       "payment_methods_local", "auth_session", "app_meta", "permissions"};
  struct Case {
    const char* label;
    const char* trigger;
    const char* error;
  };
  // The triggers hit steps from the user insert to the grant inserted last, when everything else
  // has been written. Cash control and payment methods share one message, so the label tells them
  // apart.
  const Case cases[] = {
      {"user", "BEFORE INSERT ON desktop_users", "Error preparando el usuario local: vetado"},
      {"company", "BEFORE INSERT ON companies", "Error preparando la empresa local: vetado"},
      {"warehouse", "BEFORE INSERT ON warehouses", "Error creando la bodega de la empresa: vetado"},
      {"cash control", "BEFORE UPDATE ON settings_snapshot", "Error preparando la configuración local: vetado"},
      {"payment methods", "BEFORE INSERT ON payment_methods_local", "Error preparando la configuración local: vetado"},
      {"session row", "BEFORE INSERT ON auth_session", "Error guardando sesion: vetado"},
      {"sync mode", "BEFORE INSERT ON app_meta WHEN NEW.key = 'sync_mode'", "Error guardando el modo de sincronización: vetado"},
      {"device identity", "BEFORE INSERT ON app_meta WHEN NEW.key = 'device_id'", "Error guardando el identificador del equipo: vetado"},
      {"old grants", "BEFORE DELETE ON permissions", "Error limpiando permisos: vetado"},
      {"last grant", "BEFORE INSERT ON permissions WHEN NEW.name = 'raffles_manage'", "Error guardando permisos: vetado"},
  };
  // These four statements give the triggers something to fire on: no payment methods, so they are
  // inserted; no device id, so one is made; cash control off, so it is updated; and an old grant,
  // so there is a row to delete.
  exec("DELETE FROM payment_methods_local");
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  exec("UPDATE settings_snapshot SET control_caja = 0");
  exec("INSERT INTO permissions (name, enabled) VALUES ('antes', 1)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = table_dump(database(), tables);
    exec(std::string("CREATE TRIGGER t ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'vetado'); END");
    EXPECT_EQ(error_of(start("Ana")), c.error);
    // Dropped before the dump is compared, and so that the next case can reuse the name `t`.
    exec("DROP TRIGGER t");
    EXPECT_EQ(table_dump(database(), tables), before);
  }
  // The same start succeeds once no trigger is left, so the refusals came from the triggers and
  // not from the prepared state.
  ASSERT_TRUE(start("Ana").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_users"), 1);
}

TEST_F(StandaloneStartTest, AFailedGrantLeavesThePreviousSessionWhole) {
  ASSERT_TRUE(start("Ana").ok);
  // Fails partway through the grants, after the old ones were deleted and the session row was
  // written.
  exec("CREATE TRIGGER no_grant BEFORE INSERT ON permissions WHEN NEW.name = 'users_manage' "
       "BEGIN SELECT RAISE(ABORT, 'vetado'); END");
  // Leaves 52 of the 53 grants as a marker: a rollback brings back 52, while a finished renewal
  // would show 53.
  exec("DELETE FROM permissions WHERE name = 'Pos_view'");
  EXPECT_EQ(error_of(start("Luis")), "Error guardando permisos: vetado");
  EXPECT_EQ(value("SELECT user_name FROM auth_session"), "Ana");
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions"), 52);
}

TEST_F(StandaloneStartTest, TheStandaloneUserSignsInWithItsPin) {
  // The built-in PIN, checked against the built-in hash at full cost.
  ASSERT_TRUE(start("Ana").ok);
  ASSERT_TRUE(call("auth_logout").ok);
  const auto a = call("auth_login_pin", {{"pin", "1234"}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(answer_value(a)["user_id"], 1000);
  // The PIN sign-in replaces the 53 standalone grants with the full admin set and moves the mode
  // from standalone to offline.
  EXPECT_EQ(answer_value(a)["permissions"].size(), 63u);
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "offline");

  // The setting replaces the built-in hash for a user made afterwards.
  exec("UPDATE desktop_users SET is_active = 0");
  exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('standalone_pin_hash', '") +
       kHash222222 + "', 'x')");
  ASSERT_TRUE(start("Eva").ok);
  EXPECT_EQ(answer_value(call("auth_login_pin", {{"pin", "222222"}}))["user_id"], 1001);
}

}  // namespace
}  // namespace mq::testing
