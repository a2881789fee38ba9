// Support mode through the command road: the password's exact form, its
// stored hash, and the switch that every support operation checks first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/db/database.hpp"
#include "support/app_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/file_text.hpp"
#include "support/refused_column_read.hpp"

namespace mq::support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// bcrypt at cost 4 of "Soporte-2026!x" (14 characters), made with Python's
// crypt module; and a DES crypt of the same, which must never be accepted.
constexpr const char* kSupportPassword = "Soporte-2026!x";
constexpr const char* kSupportPasswordHash = "$2b$04$KaG9U28MVyQmBn4wyuFYgeBqhpkQM.BdhA2hkxxk2LMKPeyvMUT.C";
constexpr const char* kSupportPasswordDes = "abdm9OCaKVZ/6";
// The same at cost 13, one above the program's own.
constexpr const char* kSupportPasswordCost13Hash = "$2b$13$AataPJv3VvPc93gr3YbmZOEcN7icJ9l9tqfOZP4DREzAtqNqB5Z8.";
// bcrypt at cost 4 of "Soporte-2026!", 13 characters (made the same way).
constexpr const char* kShortPasswordHash = "$2b$04$4UqWj0SmHqrFMddlHzbvY.UrfH1BjrBmvWb1xdw7m0a3YZAlmclsK";

const std::string kWrongSupportPassword = "\"Contraseña incorrecta.\"";
std::string wait_refusal(int seconds) {
  return "\"Demasiados intentos fallidos; vuelve a intentarlo en " + std::to_string(seconds) + " s.\"";
}
const std::string kSupportLocked = "\"Sesión de soporte no autorizada.\"";

class SupportModeTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(m_now);
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  void later(std::chrono::seconds by) {
    m_now += by;
    time::for_test_set_now(m_now);
  }
  // A try made once any wait an earlier wrong one set is over.
  command::Answer unlock_after_waiting(const std::string& password) {
    later(std::chrono::hours(1));
    return unlock(password);
  }
  time::TimePoint m_now = *time::parse_rfc3339("2026-05-01T12:00:00Z");
  void set_password_hash(const std::string& hash) {
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('support_password_hash', ?1, 'x')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, hash).run().ok());
  }
  command::Answer unlock(const std::string& password) { return call("support_unlock", {{"password", password}}); }
  std::string unlocked() { return call("support_is_unlocked").json; }
};

TEST_F(SupportModeTest, OnlyTheExactPasswordOfTheStoredHashOpensIt) {
  EXPECT_EQ(unlocked(), "false");
  EXPECT_EQ(unlock_after_waiting(kSupportPassword).json, kWrongSupportPassword);  // no hash set: nothing opens it

  set_password_hash(kSupportPasswordDes);
  EXPECT_EQ(unlock_after_waiting(kSupportPassword).json, kWrongSupportPassword);  // not a bcrypt hash
  // Fourteen characters whose trimmed form is the hashed text: the check
  // is exact, so white space never pads a password.
  set_password_hash(kShortPasswordHash);
  EXPECT_EQ(unlock_after_waiting("Soporte-2026! ").json, kWrongSupportPassword);
  EXPECT_EQ(unlock_after_waiting(" Soporte-2026!").json, kWrongSupportPassword);
  EXPECT_EQ(unlocked(), "false");

  set_password_hash(kSupportPasswordHash);
  struct Case {
    const char* label;
    std::string password;
  };
  const Case wrong[] = {
      {"13 characters", "Soporte-2026!"},
      {"15 characters", "Soporte-2026!xx"},
      {"a trailing space", "Soporte-2026!x "},
      {"a leading space", " Soporte-2026!x"},
      {"another letter case", "soporte-2026!X"},
      {"a different last letter", "Soporte-2026!y"},
      {"a 14-character text with a NUL", std::string("Soporte-2026!\0", 14)},
      {"empty", ""},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(unlock_after_waiting(c.password).json, kWrongSupportPassword);
    EXPECT_EQ(unlocked(), "false");
  }

  const auto opened = unlock_after_waiting(kSupportPassword);
  ASSERT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(opened.json, "null");
  EXPECT_EQ(unlocked(), "true");
  // A wrong attempt while open leaves it open; opening again succeeds.
  EXPECT_EQ(unlock_after_waiting("Soporte-2026!y").json, kWrongSupportPassword);
  EXPECT_EQ(unlocked(), "true");
  EXPECT_TRUE(unlock_after_waiting(kSupportPassword).ok);

  const std::string log = testing::file_text(app().log_dir / "merquelia.log");
  EXPECT_THAT(log, HasSubstr("[app_lib::commands::support][INFO] Sesión de soporte iniciada."));
  EXPECT_THAT(log, Not(HasSubstr("Soporte-2026")));
}

TEST_F(SupportModeTest, LockClosesItAndARestartStartsLocked) {
  set_password_hash(kSupportPasswordHash);
  ASSERT_TRUE(unlock(kSupportPassword).ok);
  EXPECT_TRUE(call("support_list_profiles").ok);
  EXPECT_EQ(call("support_lock").json, "null");
  EXPECT_EQ(call("support_lock").json, "null");  // already closed
  EXPECT_EQ(unlocked(), "false");
  EXPECT_EQ(call("support_list_profiles").json, kSupportLocked);
  EXPECT_THAT(testing::file_text(app().log_dir / "merquelia.log"),
              HasSubstr("[app_lib::commands::support][INFO] Sesión de soporte cerrada."));

  ASSERT_TRUE(unlock(kSupportPassword).ok);
  restart_program();
  EXPECT_EQ(unlocked(), "false");
  EXPECT_EQ(call("support_list_profiles").json, kSupportLocked);
}

// Three wrong passwords are free: the fourth try waits. From the third on
// each wrong one sets a wait that doubles, during which even the right
// password is refused unchecked. A right one starts the count again.
TEST_F(SupportModeTest, WrongPasswordsWaitLongerEachTime) {
  set_password_hash(kSupportPasswordHash);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(unlock("Soporte-2026!y").json, kWrongSupportPassword) << i;
  EXPECT_EQ(unlock("Soporte-2026!y").json, kWrongSupportPassword);  // the third sets 5 s
  struct Step {
    int after;  // seconds the clock moves first
    const char* password;
    std::string answer;
  };
  const Step steps[] = {
      {0, kSupportPassword, wait_refusal(5)},
      {4, kSupportPassword, wait_refusal(1)},
      {1, "Soporte-2026!y", kWrongSupportPassword},  // sets 10 s
      {9, kSupportPassword, wait_refusal(1)},
      {1, "Soporte-2026!y", kWrongSupportPassword},  // sets 20 s
      {19, "Soporte-2026!y", wait_refusal(1)},        // not counted: the wait stays 20 s
      {1, kSupportPassword, "null"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.after) + " s later: " + step.password);
    later(std::chrono::seconds(step.after));
    EXPECT_EQ(unlock(step.password).json, step.answer);
    EXPECT_EQ(unlocked(), step.answer == "null" ? "true" : "false");
  }
  ASSERT_TRUE(call("support_lock").ok);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(unlock("Soporte-2026!y").json, kWrongSupportPassword) << i;
  EXPECT_EQ(unlock(kSupportPassword).json, wait_refusal(5));
  EXPECT_THAT(testing::file_text(app().log_dir / "merquelia.log"),
              HasSubstr("[app_lib::commands::support][WARN] Contraseña de soporte incorrecta; el siguiente intento "
                        "espera 20 s."));
}

// A hash that cannot be read is the database's error: neither "wrong" nor a
// try that brings the wait closer.
TEST_F(SupportModeTest, AnUnreadableHashIsAnErrorAndNoWrongTry) {
  set_password_hash(kSupportPasswordHash);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(unlock("Soporte-2026!y").json, kWrongSupportPassword) << i;
  const auto failed = [&] {
    testing::RefusedColumnRead refused(database(), "app_meta", "value");
    return unlock(kSupportPassword);
  }();
  EXPECT_EQ(failed.json, "\"Error leyendo la contraseña de soporte: la base de datos no autorizó la operación.\"");
  EXPECT_EQ(unlocked(), "false");
  // A third wrong try would have set a wait of 5 s.
  EXPECT_EQ(unlock(kSupportPassword).json, "null");
}

// The count and the wait live in the data folder, written before the
// password is checked: a restart (a new program on the folder) finds them,
// and so would a program killed during the check.
TEST_F(SupportModeTest, TheWaitSurvivesARestartAndATryIsCountedBeforeItIsChecked) {
  set_password_hash(kSupportPasswordHash);
  for (int i = 0; i < 3; ++i) {
    restart_program();
    EXPECT_EQ(unlock("Soporte-2026!y").json, kWrongSupportPassword) << i;
  }
  restart_program();
  EXPECT_EQ(unlock(kSupportPassword).json, wait_refusal(5));
  later(std::chrono::seconds(5));
  EXPECT_EQ(unlock("Soporte-2026!y").json, kWrongSupportPassword);  // sets 10 s
  restart_program();
  EXPECT_EQ(unlock(kSupportPassword).json, wait_refusal(10));

  // While the hash is read for the check, the try is already on disk.
  later(std::chrono::seconds(10));
  struct Seen {
    std::filesystem::path file;
    std::string text;
  } seen{app().data_dir / "support_unlock_tries.json", ""};
  {
    auto guard = database().lock();
    sqlite3_set_authorizer(
        guard.conn().raw(),
        [](void* data, int action, const char* table, const char*, const char*, const char*) {
          auto& s = *static_cast<Seen*>(data);
          if (action == SQLITE_READ && table != nullptr && std::string_view(table) == "app_meta") {
            s.text = testing::file_text(s.file);
          }
          return SQLITE_OK;
        },
        &seen);
  }
  EXPECT_EQ(unlock(kSupportPassword).json, "null");
  {
    auto guard = database().lock();
    sqlite3_set_authorizer(guard.conn().raw(), nullptr, nullptr);
  }
  EXPECT_EQ(seen.text, R"({"next_try":"2026-05-01T12:00:35+00:00","wrong":5})");
  EXPECT_EQ(testing::file_text(seen.file), R"({"next_try":"1970-01-01T00:00:00+00:00","wrong":0})");
  EXPECT_EQ(std::filesystem::status(seen.file).permissions(), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write);

  // A count that cannot be read gives no free tries back.
  ASSERT_TRUE(call("support_lock").ok);
  std::ofstream(seen.file) << "{";
  EXPECT_EQ(unlock(kSupportPassword).json,
            "\"No se pudo leer la cuenta de intentos de soporte: el archivo está dañado\"");
  EXPECT_EQ(unlocked(), "false");
}

// A stored cost above the program's own (12) is refused unchecked: at 31 a
// check takes days, and every try would wait behind it.
TEST_F(SupportModeTest, AHashCostlierThanTheProgramsOwnIsRefusedUnchecked) {
  const std::string body = std::string(kSupportPasswordHash).substr(7);
  for (const std::string& hash : {std::string(kSupportPasswordCost13Hash), "$2b$31$" + body}) {
    SCOPED_TRACE(hash);
    set_password_hash(hash);
    EXPECT_EQ(unlock_after_waiting(kSupportPassword).json, kWrongSupportPassword);
    EXPECT_EQ(unlocked(), "false");
  }
}

// The same hash in the other bcrypt dialects checks the same password, but
// the program writes "$2b$" only: anything else was put there by hand.
TEST_F(SupportModeTest, OnlyTheHashFormTheProgramWritesOpensIt) {
  const std::string body = std::string(kSupportPasswordHash).substr(4);
  for (const char* prefix : {"$2a$", "$2y$"}) {
    SCOPED_TRACE(prefix);
    set_password_hash(prefix + body);
    EXPECT_EQ(unlock_after_waiting(kSupportPassword).json, kWrongSupportPassword);
    EXPECT_EQ(unlocked(), "false");
  }
  set_password_hash(kSupportPasswordHash);
  EXPECT_EQ(unlock_after_waiting(kSupportPassword).json, "null");
}

}  // namespace
}  // namespace mq::support
