// A terminal's PIN sign-in: the page's own PIN check (the same user for the
// same PIN, the same lookups stored, the hashes checked without the lock),
// wrong PINs held back per terminal and for the server, and the built-in
// first PIN kept to the server's own screen. The LAN row runs in-process, as
// the server runs it for a terminal.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/auth_fixture.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "error_log/error_log.hpp"
#include "support/failing_statement.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

class LanPinSignInTest : public AuthFixture {
 protected:
  void SetUp() override {
    AuthFixture::SetUp();
    set_clock(0);
  }
  void TearDown() override {
    auth::for_test_while_checking_pins({});
    time::for_test_set_now(std::nullopt);
    AuthFixture::TearDown();
  }
  static void set_clock(int seconds) {
    time::for_test_set_now(*time::parse_rfc3339("2025-03-01T12:00:00Z") + std::chrono::seconds(seconds));
  }
  // The answer a terminal gets: the signed-in user's id as text, or "error: "
  // and the sentence. A terminal's call without a session, as sign-ins are.
  std::string lan_sign_in(const std::string& device, const Json& pin) {
    const command::LanRow* row = app().dispatcher().find_lan("auth_login_pin");
    if (row == nullptr) return "no LAN row";
    LanSessionContext nobody;
    nobody.device_id = device;
    const RequestCtx ctx = RequestCtx::lan(nobody);
    const command::Shell shell = app().shell();
    const Json args = Json{{"pin", pin}};
    const command::LanCall lan_call{"auth_login_pin", args, ctx, device, false, shell};
    auto answer = row->run(lan_call);
    if (!answer.ok()) return "error: " + answer.error().message;
    return std::to_string((*answer)["user"]["id"].get<std::int64_t>());
  }
  std::string page_sign_in(const std::string& pin) {
    const auto a = call("auth_login_pin", {{"pin", pin}});
    if (!a.ok) return "error: " + error_of(a);
    return std::to_string(answer_value(a)["user_id"].get<std::int64_t>());
  }
};

// One PIN check for both roads: for the same users and PIN, the terminal
// signs in the user the page would (keyed users before those stored without
// a lookup, whatever their ids) and stores the same lookups; each road
// answers a refusal in its own words.
TEST_F(LanPinSignInTest, BothRoadsSignInTheSameUserAndKeepTheSameLookups) {
  struct Case {
    const char* label;
    std::vector<UserRow> users;
    const char* pin;
    const char* lan;   // what the terminal is answered
    const char* page;  // what the page is answered
  };
  const std::string lookup111111(fixture_lookup_of_hash(kHash111111));
  const Case cases[] = {
      {"keyed users", {{10, kHash111111, 1, {}}, {20, kHash222222, 1, {}}}, "222222", "20", "20"},
      {"a keyed user before an unkeyed one of a lower id", {{10, kHash555555a, 1, ""}, {20, kHash555555b, 1, {}}},
       "555555", "20", "20"},
      {"unkeyed users in id order", {{10, kHash555555a, 1, ""}, {20, kHash555555b, 1, ""}}, "555555", "10", "10"},
      {"an unkeyed user when no key matches", {{10, kHash111111, 1, {}}, {20, kHash222222, 1, ""}}, "222222", "20",
       "20"},
      {"a key that is not its hash's PIN's", {{10, kHash333333, 1, lookup111111}}, "333333",
       "error: PIN incorrecto", "error: PIN incorrecto."},
      {"an inactive user", {{5, kHash111111, 0, {}}, {10, kHash222222, 1, {}}}, "111111", "error: PIN incorrecto",
       "error: PIN incorrecto."},
      {"white space around the PIN", {{10, kHash111111, 1, {}}}, " 111111", "error: PIN incorrecto",
       "error: PIN incorrecto."},
      {"no active user", {{10, kHash111111, 0, {}}}, "111111", "error: No hay usuarios configurados en el servidor.",
       "error: No hay usuarios configurados. Conecte a la nube primero."},
  };
  const std::string lookups = "SELECT remote_id || ':' || pin_lookup FROM desktop_users ORDER BY remote_id";
  int terminal = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // A terminal of its own each time, and the screen's count forgotten: the
    // wrong tries of one case hold no later case back.
    const std::string device = "term-" + std::to_string(++terminal);
    exec("DELETE FROM lan_sessions WHERE 1");
    exec("DELETE FROM lan_wrong_tries WHERE kind IN ('local_pin', 'local_pin_server')");
    replace_users(k.users);
    EXPECT_EQ(lan_sign_in(device, k.pin), k.lan);
    const auto after_lan = column(lookups);
    replace_users(k.users);
    EXPECT_EQ(page_sign_in(k.pin), k.page);
    EXPECT_EQ(column(lookups), after_lan);
  }
}

TEST_F(LanPinSignInTest, OtherCommandsRunWhileATerminalsPinIsChecked) {
  add_user(10, kHash111111);
  std::string during;
  auth::for_test_while_checking_pins([&] {
    std::thread([&] { during = call("has_desktop_users").json; }).join();
  });
  EXPECT_EQ(lan_sign_in("term-a", "111111"), "10");
  EXPECT_EQ(during, "true");
}

// A few wrong PINs in a row cost nothing; then each try waits, longer after
// every wrong one, for the terminal and, across terminals, for the server.
// A right PIN clears no count, or a guesser would mix in a PIN it knows;
// a held-back try checks nothing.
TEST_F(LanPinSignInTest, WrongPinsInARowHoldTheNextTryBack) {
  add_user(10, kHash111111);
  add_user(20, kHash222222);
  const std::string wrong = "error: PIN incorrecto";
  const auto held = [](const char* wait) {
    return std::string("error: Demasiados intentos con un PIN incorrecto. Espera ") + wait +
           " antes de intentarlo de nuevo.";
  };
  struct Step {
    int at;  // seconds on the test's clock
    const char* device;
    const char* pin;
    std::string answer;
  };
  const Step steps[] = {
      // Two mistypes, then the right PIN: no wait, but both stay counted.
      {0, "term-a", "999999", wrong},
      {0, "term-a", "999998", wrong},
      {0, "term-a", "111111", "10"},
      // A third wrong one, and every try of that terminal waits.
      {1, "term-a", "999997", wrong},
      {1, "term-a", "111111", held("30 segundos")},
      {30, "term-a", "111111", held("1 segundo")},
      // Another terminal is not held back by this one's count.
      {30, "term-b", "222222", "20"},
      {31, "term-a", "999996", wrong},
      {31, "term-a", "111111", held("1 minuto")},
      {91, "term-a", "999995", wrong},
      {92, "term-a", "999994", held("2 minutos")},
      {211, "term-a", "111111", "10"},
      {211, "term-a", "999999", wrong},
      {211, "term-a", "111111", held("4 minutos")},
      // Only time forgives: an hour without a wrong try starts it again.
      {3811, "term-a", "999999", wrong},
      {3811, "term-a", "111111", "10"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.at) + " " + s.device + " " + s.pin);
    set_clock(s.at);
    EXPECT_EQ(lan_sign_in(s.device, s.pin), s.answer);
  }
  // Across terminals: ten wrong in a row hold back every terminal that sent
  // one, until the server's wait is over, and never one that has sent none.
  set_clock(10000);
  for (const char* device : {"t1", "t2", "t3", "t4", "t5"}) {
    EXPECT_EQ(lan_sign_in(device, "999999"), wrong) << device;
    EXPECT_EQ(lan_sign_in(device, "999998"), wrong) << device;
  }
  EXPECT_EQ(lan_sign_in("t1", "111111"), held("30 segundos"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM lan_sessions WHERE device_id = 't1'"), 0);
  EXPECT_EQ(lan_sign_in("t6", "111111"), "10");
  set_clock(10030);
  EXPECT_EQ(lan_sign_in("t1", "111111"), "10");
  // The page's own sign-in is never held back.
  set_clock(20000);
  for (const char* pin : {"1", "2", "3"}) EXPECT_EQ(lan_sign_in("term-c", pin), wrong);
  EXPECT_EQ(lan_sign_in("term-c", "111111"), held("30 segundos"));
  EXPECT_EQ(page_sign_in("111111"), "10");
}

// A PIN too long to be one is refused before it is counted, on both roads:
// no run of them holds back the right PIN.
TEST_F(LanPinSignInTest, APinAboveItsBoundIsRefusedUncounted) {
  add_user(10, kHash111111);
  const std::string too_long(text::kSecretBound + 1, '1');
  const std::string refusal = "error: El PIN no puede tener más de 256 caracteres.";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lan_sign_in("term-a", too_long), refusal);
    EXPECT_EQ(page_sign_in(too_long), refusal);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM lan_wrong_tries"), 0);
  EXPECT_EQ(lan_sign_in("term-a", "111111"), "10");
  EXPECT_EQ(page_sign_in("111111"), "10");
}

// The counts are kept with the data, written before the PIN is checked: a
// restart of the program, even one that cut a check short, forgives none.
TEST_F(LanPinSignInTest, WrongPinsStayCountedAcrossARestart) {
  add_user(10, kHash111111);
  for (const char* pin : {"1", "2"}) EXPECT_EQ(lan_sign_in("term-a", pin), "error: PIN incorrecto");
  // A check that never ended, as a kill during it leaves it.
  auth::for_test_while_checking_pins([&] { throw std::runtime_error("cortado"); });
  EXPECT_THROW(lan_sign_in("term-a", "3"), std::runtime_error);
  auth::for_test_while_checking_pins({});
  restart_program();
  EXPECT_EQ(lan_sign_in("term-a", "111111"),
            "error: Demasiados intentos con un PIN incorrecto. Espera 30 segundos antes de intentarlo de nuevo.");
  set_clock(30);
  EXPECT_EQ(lan_sign_in("term-a", "111111"), "10");
}

// Another connection on the file (the error-log writer's) commits between
// the sign-in's read of the user and its write of the session: the write
// waits its turn like any other, it does not fail the sign-in.
struct WriteBeforeSession {
  db::Conn* other;
  bool written = false;
};

int write_before_session(void* data, int action, const char* table, const char*, const char*, const char*) {
  auto& w = *static_cast<WriteBeforeSession*>(data);
  if (action == SQLITE_INSERT && table != nullptr && std::string_view(table) == "lan_sessions" && !w.written) {
    w.written = w.other->exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('otra_conexion', '1', 'x')").ok();
  }
  return SQLITE_OK;
}

TEST_F(LanPinSignInTest, ASessionIsWrittenWhenAnotherConnectionWroteDuringTheSignIn) {
  add_user(10, kHash111111);
  std::string file;
  {
    auto guard = database().lock();
    file = guard.conn().file_name();
  }
  auto other = error_log::open_writer_connection(file);
  ASSERT_TRUE(other.ok()) << other.error().message;
  WriteBeforeSession hook{other.value().get()};
  {
    auto guard = database().lock();
    sqlite3_set_authorizer(guard.conn().raw(), write_before_session, &hook);
  }
  const std::string answer = lan_sign_in("term-a", "111111");
  {
    auto guard = database().lock();
    sqlite3_set_authorizer(guard.conn().raw(), nullptr, nullptr);
  }
  ASSERT_TRUE(hook.written);
  EXPECT_EQ(answer, "10");
  EXPECT_EQ(count("SELECT COUNT(*) FROM lan_sessions WHERE device_id = 'term-a' AND user_id = 10"), 1);
}

// The built-in first PIN, while a user still has it, signs in on the server's
// own screen only; a terminal is told to change it there first, and that
// answer counts as no wrong try.
TEST_F(LanPinSignInTest, TheBuiltInFirstPinIsRefusedFromATerminal) {
  exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('standalone_pin_hash', '") +
       kHash1234 + "', 'x')");
  add_user(1000, kHash1234, "admin", 1, "");
  add_user(20, kHash222222);
  const std::string refused =
      "error: Cambia el PIN inicial en este equipo antes de usarlo desde una terminal.";
  for (int attempt = 0; attempt < 5; ++attempt) EXPECT_EQ(lan_sign_in("term-a", "1234"), refused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lan_sessions"), 0);
  // Its lookup is not stored by a refused sign-in either.
  EXPECT_EQ(value("SELECT pin_lookup FROM desktop_users WHERE remote_id = 1000"), "");
  EXPECT_EQ(lan_sign_in("term-a", "222222"), "20");
  EXPECT_EQ(page_sign_in("1234"), "1000");
}

// A read of the sign-in that fails refuses it naming what it read, never the
// engine's text alone, opens no session and counts no wrong try.
TEST_F(LanPinSignInTest, AReadThatFailsRefusesTheSignInNamingIt) {
  add_user(10, kHash111111);
  const struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {"CASE WHEN typeof(pin_lookup)", "error: Error leyendo los usuarios con PIN: "},
      {"SELECT pin_hash FROM desktop_users", "error: Error leyendo el PIN del usuario: "},
      {"AS role FROM desktop_users", "error: Error leyendo el usuario del PIN: "},
      // The modules decide what the terminal offers.
      {"SELECT type_company_json FROM companies", "error: Error leyendo los módulos de la empresa: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string answer;
    {
      FailingStatement failing(database(), c.statement);
      answer = lan_sign_in("term-a", "111111");
      EXPECT_NE(failing.failed_sql(), "");
    }
    EXPECT_EQ(answer.rfind(c.error, 0), 0u) << answer;
    EXPECT_EQ(count("SELECT COUNT(*) FROM lan_sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lan_wrong_tries"), 0);
  }
  EXPECT_EQ(lan_sign_in("term-a", "111111"), "10");
}

}  // namespace
}  // namespace mq::testing
