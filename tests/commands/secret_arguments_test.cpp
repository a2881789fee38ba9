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

// A table of commands runs through call(), each with a number where a secret text belongs, and
// each answer is compared word for word with the expected refusal. The log capture and a dump of
// the tables are taken before the first call and checked after the last, so they cover the whole
// loop together.
class SecretArgumentsTest : public testing::AppFixture {};

TEST_F(SecretArgumentsTest, WrongKindIsRefusedWithoutItsValue) {
  // One number serves nearly all cases so that a single search string finds a leak. The fractional
  // PIN of auth_set_pin begins with the same digits and is found by the same search.
  constexpr std::int64_t kSecretNumber = 918273;
  const std::string shown = std::to_string(kSecretNumber);
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Just the secret argument has the wrong kind, so the refusal must name that one. For a nested
  // argument the name is the full path, as in args.claveSri.
  const Case cases[] = {
      {"create_user",
       {{"name", "Ana"}, {"pin", kSecretNumber}, {"role", "cajero"}},
       "Dato inválido en «pin» del comando create_user: se esperaba un texto y llegó un número"},
      {"auth_login",
       {{"email", "caja@example.com"}, {"password", kSecretNumber}},
       "Dato inválido en «password» del comando auth_login: se esperaba un texto y llegó un número"},
      {"change_user_pin",
       {{"id", 1}, {"pin", kSecretNumber}},
       "Dato inválido en «pin» del comando change_user_pin: se esperaba un texto y llegó un número"},
      {"auth_login_pin",
       {{"pin", kSecretNumber}},
       "Dato inválido en «pin» del comando auth_login_pin: se esperaba un texto y llegó un número"},
      {"auth_set_pin",
       {{"pin", 918273.5}},
       "Dato inválido en «pin» del comando auth_set_pin: se esperaba un texto y llegó un número"},
      {"save_sri_clave",
       {{"value", kSecretNumber}},
       "Dato inválido en «value» del comando save_sri_clave: se esperaba un texto y llegó un número"},
      {"set_signature_passphrase",
       {{"value", kSecretNumber}},
       "Dato inválido en «value» del comando set_signature_passphrase: se esperaba un texto y llegó un número"},
      {"company_setup",
       {{"payload", Json::object()}, {"firma", kSecretNumber}},
       "Dato inválido en «firma» del comando company_setup: se esperaba un texto y llegó un número"},
      {"check_signature_owner",
       {{"firma", "MIIB"}, {"password", kSecretNumber}},
       "Dato inválido en «password» del comando check_signature_owner: se esperaba un texto y llegó un número"},
      {"create_ruc_adicional",
       {{"args", {{"ruc", "1790011223001"}, {"legalName", "X"}, {"claveSri", kSecretNumber}}}},
       "Dato inválido en «args.claveSri» del comando create_ruc_adicional: se esperaba un texto y llegó un número"},
  };
  const std::vector<std::string> tables = {"desktop_users", "issuers_local", "app_meta", "auth_session"};
  // The capture must exist before the first command runs, or lines logged by that command would
  // escape the search at the end.
  testing::LogFileCapture capture;
  const auto before = testing::table_dump(database(), tables);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    // The answer is JSON text, so the expected sentence is dumped as a JSON string too, quotes
    // included.
    EXPECT_EQ(answer.json, Json(c.error).dump());
    EXPECT_EQ(answer.json.find(shown), std::string::npos);
  }
  EXPECT_EQ(testing::table_dump(database(), tables), before);
  EXPECT_EQ(capture.text().find(shown), std::string::npos);
}

}  // namespace
}  // namespace mq
