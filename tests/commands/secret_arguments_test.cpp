// Secret arguments given the wrong kind through the real command road: the
// refusal names the kind found and nothing is written, and neither the answer
// nor the log holds the value.
#include <gtest/gtest.h>

#include <string>

#include "startup/log_file_capture.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

class SecretArgumentsTest : public testing::AppFixture {};

TEST_F(SecretArgumentsTest, WrongKindIsRefusedWithoutItsValue) {
  constexpr std::int64_t kSecretNumber = 918273;
  const std::string shown = std::to_string(kSecretNumber);
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"create_user",
       {{"name", "Ana"}, {"pin", kSecretNumber}, {"role", "cajero"}},
       "invalid args `pin` for command `create_user`: invalid type: integer, expected a string"},
      {"auth_login",
       {{"email", "caja@example.com"}, {"password", kSecretNumber}},
       "invalid args `password` for command `auth_login`: invalid type: integer, expected a string"},
      {"change_user_pin",
       {{"id", 1}, {"pin", kSecretNumber}},
       "invalid args `pin` for command `change_user_pin`: invalid type: integer, expected a string"},
      {"auth_login_pin",
       {{"pin", kSecretNumber}},
       "invalid args `pin` for command `auth_login_pin`: invalid type: integer, expected a string"},
      {"auth_set_pin",
       {{"pin", 918273.5}},
       "invalid args `pin` for command `auth_set_pin`: invalid type: floating point, expected a string"},
      {"save_sri_clave",
       {{"value", kSecretNumber}},
       "invalid args `value` for command `save_sri_clave`: invalid type: integer, expected a string"},
      {"set_signature_passphrase",
       {{"value", kSecretNumber}},
       "invalid args `value` for command `set_signature_passphrase`: invalid type: integer, expected a string"},
      {"company_setup",
       {{"payload", Json::object()}, {"firma", kSecretNumber}},
       "invalid args `firma` for command `company_setup`: invalid type: integer, expected a string"},
      {"check_signature_owner",
       {{"firma", "MIIB"}, {"password", kSecretNumber}},
       "invalid args `password` for command `check_signature_owner`: invalid type: integer, expected a string"},
      {"create_ruc_adicional",
       {{"args", {{"ruc", "1790011223001"}, {"legalName", "X"}, {"claveSri", kSecretNumber}}}},
       "invalid args `args` for command `create_ruc_adicional`: invalid type: integer, expected a string"},
  };
  const std::vector<std::string> tables = {"desktop_users", "issuers_local", "app_meta", "auth_session"};
  testing::LogFileCapture capture;
  const auto before = testing::table_dump(database(), tables);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, Json(c.error).dump());
    EXPECT_EQ(answer.json.find(shown), std::string::npos);
  }
  EXPECT_EQ(testing::table_dump(database(), tables), before);
  EXPECT_EQ(capture.text().find(shown), std::string::npos);
}

}  // namespace
}  // namespace mq
