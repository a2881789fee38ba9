#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/auth_fixture.hpp"
#include "commands/company/auth/operations.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

using json::Json;

class PinSignInTest : public AuthFixture {
 protected:
  void TearDown() override {
    auth::for_test_while_checking_pins({});
    time::for_test_set_now(std::nullopt);
    AuthFixture::TearDown();
  }
  command::Answer sign_in(const std::string& pin) { return call("auth_login_pin", {{"pin", pin}}); }
  // The screen's wrong PINs wait after three in a row (their own test): a
  // case about which PIN opens which user starts with none counted.
  void forget_wrong_tries() { exec("DELETE FROM lan_wrong_tries WHERE 1"); }
  std::int64_t session_user() { return count("SELECT COALESCE(MAX(user_id), 0) FROM auth_session WHERE id = 1"); }
  // Runs `work` on a thread of its own and waits for it: work that needs the
  // database lock can only finish while the sign-in does not hold it.
  static void on_another_thread(const std::function<void()>& work) { std::thread(work).join(); }
};

TEST_F(PinSignInTest, OtherCommandsRunWhileThePinIsChecked) {
  add_user(10, kHash111111);
  std::string during;
  auth::for_test_while_checking_pins([&] {
    on_another_thread([&] { during = call("has_desktop_users").json; });
  });
  const auto a = sign_in("111111");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(during, "true");
  EXPECT_EQ(session_user(), 10);
}

TEST_F(PinSignInTest, AUserChangedWhileThePinIsCheckedIsCheckedAgain) {
  struct Case {
    const char* label;
    std::string change;
    std::int64_t signed_in;  // 0: refused with "PIN incorrecto."
  };
  const Case cases[] = {
      {"deactivated", "UPDATE desktop_users SET is_active = 0 WHERE remote_id = 10", 0},
      {"given another PIN", std::string("UPDATE desktop_users SET pin_hash = '") + kHash333333 + "' WHERE remote_id = 10",
       0},
      {"given the same PIN again",
       std::string("UPDATE desktop_users SET pin_hash = '") + kHash555555b + "' WHERE remote_id = 10", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM desktop_users; DELETE FROM auth_session");
    add_user(10, kHash555555a);
    add_user(20, kHash222222);
    bool changed = false;
    auth::for_test_while_checking_pins([&] {
      if (std::exchange(changed, true)) return;
      on_another_thread([&] { exec(c.change); });
    });
    const auto a = sign_in("555555");
    if (c.signed_in == 0) {
      EXPECT_EQ(error_of(a), "PIN incorrecto.");
    } else {
      EXPECT_TRUE(a.ok) << a.json;
    }
    EXPECT_EQ(session_user(), c.signed_in);
  }
}

// The screen's wrong PINs are limited as a terminal's are: three in a row
// cost nothing, then every try waits, longer after each wrong one; a right
// PIN clears no count, and a restart forgives none.
TEST_F(PinSignInTest, WrongPinsOnTheScreenHoldTheNextTryBack) {
  add_user(10, kHash111111);
  const auto at = [](int seconds) {
    time::for_test_set_now(*time::parse_rfc3339("2025-03-01T12:00:00Z") + std::chrono::seconds(seconds));
  };
  const auto held = [](const char* wait) {
    return std::string("Demasiados intentos con un PIN incorrecto. Espera ") + wait + " antes de intentarlo de nuevo.";
  };
  struct Step {
    int at;
    const char* pin;
    std::string refusal;  // empty: signed in
  };
  const Step steps[] = {
      {0, "999999", "PIN incorrecto."},
      {0, "999998", "PIN incorrecto."},
      {0, "111111", ""},
      {1, "999997", "PIN incorrecto."},
      {1, "111111", held("30 segundos")},
      {31, "999996", "PIN incorrecto."},
      {31, "111111", held("1 minuto")},
      {91, "111111", ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.at) + " " + step.pin);
    at(step.at);
    const auto answer = sign_in(step.pin);
    if (step.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json;
    } else {
      EXPECT_EQ(error_of(answer), step.refusal);
    }
  }
  EXPECT_EQ(error_of(sign_in("999995")), "PIN incorrecto.");
  restart_program();
  EXPECT_EQ(error_of(sign_in("111111")), held("2 minutos"));
  at(91 + 120);
  EXPECT_TRUE(sign_in("111111").ok);
}

TEST_F(PinSignInTest, WithoutActiveUsersNobodyCanSignIn) {
  EXPECT_EQ(error_of(sign_in("111111")), "No hay usuarios configurados. Conecte a la nube primero.");
  add_user(10, kHash111111, "admin", /*active=*/0);
  EXPECT_EQ(error_of(sign_in("111111")), "No hay usuarios configurados. Conecte a la nube primero.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
}

TEST_F(PinSignInTest, AWrongPinChangesNothing) {
  add_user(10, kHash111111);
  add_user(20, kHash222222);
  add_user(30, kHash333333, "cashier", /*active=*/0);
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'cloud', 'x')");
  const auto grants = column("SELECT name FROM permissions ORDER BY name");
  // Stored hashes are of the trimmed PIN, so the right PIN with white space
  // around it is wrong; an inactive user's PIN is never accepted.
  for (const char* pin : {"999999", " 111111", "111111 ", "\t222222", "333333", "", "1111110"}) {
    SCOPED_TRACE(pin);
    forget_wrong_tries();
    EXPECT_EQ(error_of(sign_in(pin)), "PIN incorrecto.");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
  EXPECT_EQ(column("SELECT name FROM permissions ORDER BY name"), grants);
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "cloud");
}

TEST_F(PinSignInTest, EachUserSignsInWithOwnPinAndRole) {
  exec("INSERT INTO companies (remote_id, legal_name, type_company_json, updated_at) "
       "VALUES (1, 'Ferretería Sur', '[\"general\",\"workshop\"]', 'x')");
  add_user(10, kHash111111, "admin");
  add_user(20, kHash222222, "supervisor");
  add_user(30, kHash333333, "cashier");
  struct Case {
    const char* pin;
    std::int64_t user;
    std::size_t grants;
    bool manages_users;
  };
  const Case cases[] = {
      {"111111", 10, 63, true},
      {"222222", 20, 43, false},
      {"333333", 30, 21, false},
      {"111111", 10, 63, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    const auto a = sign_in(c.pin);
    ASSERT_TRUE(a.ok) << a.json;
    const Json user = answer_value(a);
    EXPECT_EQ(user["user_id"], c.user);
    EXPECT_EQ(user["user_name"], "Usuario " + std::to_string(c.user));
    EXPECT_EQ(user["empresa_id"], 1);
    EXPECT_EQ(user["empresa_name"], "Ferretería Sur");
    EXPECT_EQ(user["type_company"], Json::parse(R"(["general","workshop"])"));
    EXPECT_EQ(user["permissions"].size(), c.grants);
    EXPECT_EQ(session_user(), c.user);
    EXPECT_EQ(count("SELECT COUNT(*) FROM permissions WHERE enabled = 1"), static_cast<std::int64_t>(c.grants));
    EXPECT_EQ(count("SELECT COUNT(*) FROM permissions WHERE name = 'users_manage'"), c.manages_users ? 1 : 0);
    EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "offline");
    EXPECT_EQ(value("SELECT type_company_json FROM auth_session"), R"(["general","workshop"])");
  }
}

// Only the users whose stored lookup is the PIN's, or empty, have their hash
// checked, those with the PIN's lookup first: a keyed user never waits for
// the hashes of users stored without one.
TEST_F(PinSignInTest, TheLookupChoosesWhichHashesAreChecked) {
  const std::string lookup111111(fixture_lookup_of_hash(kHash111111));
  struct Case {
    const char* label;
    std::vector<UserRow> users;
    const char* pin;
    std::int64_t signed_in;  // 0: refused with `refusal`
    const char* refusal;
  };
  const char* const wrong = "PIN incorrecto.";
  const Case cases[] = {
      {"one user", {{10, kHash111111, 1, {}}}, "111111", 10, ""},
      {"several users", {{10, kHash111111, 1, {}}, {20, kHash222222, 1, {}}, {30, kHash333333, 1, {}}}, "222222",
       20, ""},
      {"a wrong PIN", {{10, kHash111111, 1, {}}, {20, kHash222222, 1, {}}}, "999999", 0, wrong},
      {"an inactive user with the same PIN", {{5, kHash111111, 0, {}}, {10, kHash111111, 1, {}}}, "111111", 10,
       ""},
      {"only an inactive user has it", {{5, kHash111111, 0, {}}, {10, kHash222222, 1, {}}}, "111111", 0, wrong},
      {"an empty lookup is checked by hash", {{10, kHash111111, 1, {}}, {20, kHash222222, 1, ""}}, "222222", 20,
       ""},
      {"a stored lookup wins over an empty one with a lower id",
       {{10, kHash555555a, 1, ""}, {20, kHash555555b, 1, {}}}, "555555", 20, ""},
      {"a lookup that is not its hash's PIN's is not tried", {{10, kHash333333, 1, lookup111111}}, "333333", 0,
       wrong},
      {"nor is its hash accepted for the lookup's PIN", {{10, kHash333333, 1, lookup111111}}, "111111", 0, wrong},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    replace_users(k.users);
    forget_wrong_tries();
    const auto a = sign_in(k.pin);
    if (k.signed_in != 0) {
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_EQ(answer_value(a)["user_id"], k.signed_in);
      EXPECT_EQ(session_user(), k.signed_in);
    } else {
      EXPECT_EQ(error_of(a), k.refusal);
      EXPECT_EQ(session_user(), 0);
    }
  }
}

// Users stored without a lookup (as the cloud may send them) are all
// candidates; the answer is the one of checking them in id order. The many
// users outnumber the checking threads, so they split the candidates, and of
// the two hashes of 555555 side by side the one of the lower id is the slow
// one: the later match is found first.
TEST_F(PinSignInTest, WithoutLookupsTheFirstUserWhoseHashMatchesSignsIn) {
  const std::vector<const char*> two = {kHash111111, kHash222222};
  std::vector<const char*> many;
  for (const char* pin : {"190000", "200000", "210000", "220000", "230000", "240000", "111111"}) {
    many.push_back(fixture_pin_hash(pin).data());
  }
  many.insert(many.end(), {kHash555555Slow, kHash555555a, kHash222222, kHash333333, kHash123456, kHash1234,
                           fixture_pin_hash("250000").data()});
  struct Case {
    const char* label;
    const std::vector<const char*>& hashes;  // user i has id 10 * (i + 1)
    const char* pin;
    std::int64_t signed_in;  // 0: refused with "PIN incorrecto."
  };
  const Case cases[] = {
      {"two users, the first one's PIN", two, "111111", 10},
      {"two users, the second one's PIN", two, "222222", 20},
      {"two users, a wrong PIN", two, "333333", 0},
      {"many users, the last one's PIN", many, "250000", 140},
      {"many users, a PIN in the middle", many, "222222", 100},
      {"many users, two hold the PIN", many, "555555", 80},
      {"many users, a wrong PIN", many, "999999", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    exec("DELETE FROM desktop_users WHERE 1");
    exec("DELETE FROM auth_session WHERE 1");
    for (std::size_t i = 0; i < k.hashes.size(); ++i) {
      add_user(static_cast<std::int64_t>(10 * (i + 1)), k.hashes[i], "admin", 1, "");
    }
    const auto a = sign_in(k.pin);
    if (k.signed_in == 0) {
      EXPECT_EQ(error_of(a), "PIN incorrecto.");
    } else {
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_EQ(answer_value(a)["user_id"], k.signed_in);
    }
    EXPECT_EQ(session_user(), k.signed_in);
    // Only the user who signed in has a lookup now.
    const auto with_lookup = column("SELECT remote_id FROM desktop_users WHERE pin_lookup != ''");
    EXPECT_EQ(with_lookup, k.signed_in == 0 ? std::vector<std::string>{}
                                            : std::vector<std::string>{std::to_string(k.signed_in)});
  }
}

// The lookup a first sign-in stores is the one the users' commands compare
// (made here by sha256sum, not by our code); the user's other columns and the
// other users stay as they were.
TEST_F(PinSignInTest, AUserWithoutALookupGetsThePinsAtItsFirstSignIn) {
  add_user(10, kHash111111, "admin", 1, "");
  add_user(20, kHash222222, "cashier", 1, "");
  add_user(30, kHash333333, "cashier");
  const std::string l111111(fixture_lookup_of_hash(kHash111111));
  const std::string l222222(fixture_lookup_of_hash(kHash222222));
  const std::string l333333(fixture_lookup_of_hash(kHash333333));
  const std::string other_columns =
      "SELECT remote_id || '|' || empresa_id || '|' || name || '|' || email || '|' || pin_hash || '|' || "
      "is_active || '|' || updated_at || '|' || role || '|' || sync_state FROM desktop_users ORDER BY remote_id";
  const auto others_before = column(other_columns);
  struct Step {
    const char* pin;
    std::int64_t user;
    std::vector<std::string> lookups;  // in id order, after the sign-in
  };
  const Step steps[] = {
      {"222222", 20, {"", l222222, l333333}},
      {"222222", 20, {"", l222222, l333333}},
      {"333333", 30, {"", l222222, l333333}},
      {"111111", 10, {l111111, l222222, l333333}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pin);
    const auto a = sign_in(step.pin);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(answer_value(a)["user_id"], step.user);
    EXPECT_EQ(column("SELECT pin_lookup FROM desktop_users ORDER BY remote_id"), step.lookups);
  }
  EXPECT_EQ(column(other_columns), others_before);
}

// A refused sign-in leaves the users as they were: no lookup is stored for a
// wrong PIN, nor when the session cannot be written.
TEST_F(PinSignInTest, ARefusedSignInStoresNoLookup) {
  struct Case {
    const char* label;
    const char* pin;
    std::string blocker;  // SQL run before the sign-in
    const char* refusal;
  };
  const Case cases[] = {
      {"a wrong PIN", "999999", "", "PIN incorrecto."},
      {"the PIN with white space around it", " 111111", "", "PIN incorrecto."},
      {"an inactive user's PIN", "333333", "", "PIN incorrecto."},
      {"a session that cannot be written", "111111",
       "CREATE TRIGGER no_session BEFORE INSERT ON auth_session BEGIN SELECT RAISE(ABORT, 'bloqueado'); END",
       "Error guardando sesion: bloqueado"},
  };
  const std::string users =
      "SELECT remote_id || '|' || pin_hash || '|' || pin_lookup || '|' || is_active || '|' || updated_at "
      "FROM desktop_users ORDER BY remote_id";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    exec("DELETE FROM desktop_users WHERE 1");
    exec("DELETE FROM auth_session WHERE 1");
    exec("DROP TRIGGER IF EXISTS no_session");
    add_user(10, kHash111111, "admin", 1, "");
    add_user(20, kHash222222, "admin", 1, "");
    add_user(30, kHash333333, "admin", /*active=*/0, "");
    if (!k.blocker.empty()) exec(k.blocker);
    forget_wrong_tries();
    const auto before = column(users);
    EXPECT_EQ(error_of(sign_in(k.pin)), k.refusal);
    EXPECT_EQ(column(users), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
  }
}

TEST_F(PinSignInTest, TheLowerIdWinsWhenTwoHashesMatch) {
  add_user(30, kHash555555a);
  add_user(25, kHash555555b, "cashier");
  const Json user = answer_value(sign_in("555555"));
  EXPECT_EQ(user["user_id"], 25);
  EXPECT_EQ(user["permissions"].size(), 21u);
}

TEST_F(PinSignInTest, MissingFactsGiveEmptyValues) {
  add_user(10, kHash111111);
  exec("UPDATE desktop_users SET email = NULL, orders_context_json = '[1,2]', user_type = 'waiter' "
       "WHERE remote_id = 10");
  const auto a = sign_in("111111");
  ASSERT_TRUE(a.ok) << a.json;
  const Json user = answer_value(a);
  std::vector<std::string> keys;
  for (const auto& item : user.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "user_name", "user_email", "user_type", "empresa_id",
                                            "empresa_name", "permissions", "type_company", "orders_context"}));
  EXPECT_EQ(user["user_email"], "");
  EXPECT_EQ(user["user_type"], "waiter");
  EXPECT_TRUE(user["empresa_name"].is_null());
  EXPECT_EQ(user["type_company"], Json::array());
  EXPECT_TRUE(user["orders_context"].is_null());
  EXPECT_EQ(value("SELECT user_email FROM auth_session"), "");
  EXPECT_EQ(value("SELECT type_company_json FROM auth_session"), "[]");
  EXPECT_EQ(value("SELECT orders_context_json FROM auth_session"), "[1,2]");
  EXPECT_EQ(value("SELECT timezone FROM auth_session"), "America/Guayaquil");
  EXPECT_EQ(value("SELECT access_token FROM auth_session"), "");
}

TEST_F(PinSignInTest, AfterACloudSessionTheCompanyFactsAndTokenStay) {
  exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, token_type, logged_in_at, user_name, "
       "user_email, company_ruc, company_name, expires_at) VALUES (1, 77, 1, 'viejo', 'Bearer', 'x', 'Nube', "
       "'n@example.com', '0990000000001', 'Nube SA', '2030-01-01')");
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', 'eyJ.kept.sig', 'x')");
  add_user(10, kHash111111);
  ASSERT_TRUE(sign_in("111111").ok);
  EXPECT_EQ(value("SELECT company_ruc || '|' || company_name || '|' || expires_at FROM auth_session"),
            "0990000000001|Nube SA|2030-01-01");
  // Kept protected in the row, answered in clear.
  const auto stored = value("SELECT access_token FROM auth_session");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->rfind("mqsec1:", 0), 0u) << *stored;
  EXPECT_EQ(answer_value(call("auth_session"))["access_token"], "eyJ.kept.sig");
}

TEST_F(PinSignInTest, AFailedSessionWriteLeavesThePreviousSessionWhole) {
  add_user(10, kHash111111, "admin");
  add_user(30, kHash333333, "cashier");
  ASSERT_TRUE(sign_in("333333").ok);
  const auto grants = column("SELECT name FROM permissions ORDER BY name");
  exec("CREATE TRIGGER no_session BEFORE UPDATE ON auth_session BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
  exec("UPDATE app_meta SET value = 'standalone' WHERE key = 'sync_mode'");
  EXPECT_EQ(error_of(sign_in("111111")), "Error guardando sesion: bloqueado");
  EXPECT_EQ(session_user(), 30);
  EXPECT_EQ(column("SELECT name FROM permissions ORDER BY name"), grants);
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "standalone");
}

// The granted permissions that cannot be read refuse the sign-in, named:
// never a session answered with no permissions at all.
TEST_F(PinSignInTest, UnreadablePermissionsRefuseTheSignIn) {
  add_user(10, kHash111111, "admin");
  add_user(30, kHash333333, "cashier");
  ASSERT_TRUE(sign_in("333333").ok);
  const auto grants = column("SELECT name FROM permissions ORDER BY name");
  std::string refused;
  {
    FailingStatement failing(database(), "SELECT name FROM permissions WHERE enabled = 1");
    refused = error_of(sign_in("111111"));
  }
  EXPECT_EQ(refused, std::string("Error leyendo los permisos: ") + db::kWriteFaultMessage);
  EXPECT_EQ(session_user(), 30);
  EXPECT_EQ(column("SELECT name FROM permissions ORDER BY name"), grants);
}

}  // namespace
}  // namespace mq::testing
