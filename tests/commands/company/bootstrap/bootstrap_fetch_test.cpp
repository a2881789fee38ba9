// The master-data fetch against the fake cloud: the request, each failure
// with its sentence, and the answer the page gets.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/bootstrap_test_support.hpp"
#include "core/log/log_setup.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Adds nothing to the fixture beyond a suite name. No import runs in a SetUp here: each test signs
// in when it needs to, so one of them can call the fetch with no session at all.
class BootstrapFetchTest : public BootstrapImportFixture {};

TEST_F(BootstrapFetchTest, TheRequestAndTheAnswer) {
  // Another address of this installation does not move the request.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', "
       "'https://otra.example.com/api/desktop-sync/v1', 'x')");
  // The address row above is in place before the sign-in, so both the sign-in and the fetch run
  // with it present.
  const auto signed_in = sign_in();
  ASSERT_TRUE(signed_in.ok) << signed_in.json;
  // Written after the sign-in, and with OR REPLACE, so the request and the answer below can be
  // checked against a known id whatever was stored before.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'equipo-ana-1', 'x')");
  const auto fetched = fetch(fixture_bootstrap_answer());
  ASSERT_TRUE(fetched.ok) << fetched.json;

  // The count is asserted before sent[0] is read: with no request recorded, the index would be out
  // of range.
  const auto sent = cloud.requests("GET", "/bootstrap");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/bootstrap?device_id=equipo-ana-1");
  EXPECT_EQ(sent[0].param("device_id"), "equipo-ana-1");
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kAccessToken);
  EXPECT_EQ(sent[0].header("x-sales-channel-version"), "1");
  // The value check alone would not show a header sent twice.
  EXPECT_EQ(sent[0].header_count("x-sales-channel-version"), 1u);
  EXPECT_EQ(sent[0].header("x-cash-legacy-drained"), "0");
  EXPECT_EQ(sent[0].body, "");

  const Json answer = Json::parse(fetched.json);
  // The stored configuration, not the cloud's value as sent.
  EXPECT_EQ(answer["sales_channels"]["_empresa_id"], 9);
  EXPECT_EQ(answer["sales_channels"]["local_device_id"], "equipo-ana-1");
  EXPECT_EQ(answer["sales_channels"]["revision"], 3);
  // The page never gets PIN material.
  for (const auto& user : answer["desktop_users"]) {
    EXPECT_EQ(user["pin_hash"], "");
    EXPECT_EQ(user["pin_lookup"], "");
  }
  // The row keeps the full hash, so the blanks above belong to the answer only and the import must
  // not store them.
  EXPECT_EQ(value("SELECT pin_hash FROM desktop_users WHERE remote_id = 501"),
            "$2b$04$VifydrOwuXd.0syybrwsmuoJhC/sdzqakB4QsS2zwjo/9pprxGc/a");
  EXPECT_EQ(answer["company"]["id"], 9);
  EXPECT_EQ(answer["default_warehouse_id"], 3);
  EXPECT_EQ(answer["warehouses"][0]["fiscal_routing"]["emisor_id"], 70);
}

// Revision 8 differs from the 3 of the fixture, so it can only come from the settings object.
TEST_F(BootstrapFetchTest, SettingsChannelsStandInForMissingOnes) {
  ASSERT_TRUE(sign_in().ok);
  Json answer = fixture_bootstrap_answer();
  answer.erase("sales_channels");
  answer["settings"]["sales_channels"] = Json::parse(R"({"revision": 8, "mode": "single"})");
  const auto fetched = fetch(answer);
  ASSERT_TRUE(fetched.ok) << fetched.json;
  EXPECT_EQ(Json::parse(fetched.json)["sales_channels"]["revision"], 8);
  // An exact text comparison: the object is stored without spaces and with its keys in sorted
  // order, and _empresa_id, which the cloud did not send, is added from the company.
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sales_channels'"),
            R"({"_empresa_id":9,"mode":"single","revision":8})");
}

// The order matters: no session first, then a session with failing answers, then a session whose
// token is gone.
TEST_F(BootstrapFetchTest, FailuresAnswerTheirSentences) {
  // Before any sign-in there is no session to bind the answer to.
  EXPECT_EQ(error_of(call("bootstrap_fetch")), "La sesión de sincronización no está disponible.");
  ASSERT_TRUE(sign_in().ok);
  const std::string url = cloud.base_url() + "/bootstrap";
  const std::string http_401 =
      "Bootstrap HTTP 401 al consultar " + url + ". Verifique la URL de la nube y que el token sea valido. Respuesta: ";
  const std::string http_500 = "Bootstrap HTTP 500 al consultar " + url +
                               ". Verifique la URL de la nube y que el token sea valido. Respuesta: ";
  // Text the redaction leaves alone, so only the cuts show.
  std::string words;
  while (words.size() < 320) words += "sin datos ";
  // 30 whole repeats, so the text ends in a space; the expected sentence keeps it, which shows
  // that the body is not trimmed.
  const std::string b300 = words.substr(0, 300);
  const std::string b301 = words.substr(0, 301);
  const std::string accent_at_300 = words.substr(0, 299) + "é" + "fin";  // é is bytes 300 and 301
  // One byte of "<" and 198 of words make 199, so a cut at 200 would split the ñ and falls back to
  // 199. Unlike the HTTP sentences, this one adds no dots after a cut.
  const std::string not_json_long = "<" + words.substr(0, 198) + "ñ" + "más";  // ñ is bytes 200 and 201

  struct FetchFailure {
    const char* label;
    int status;
    std::string body;
    std::string error;
  };
  // In "no es json" the n could begin null and the o breaks it, hence column 2; "<" can begin
  // nothing, hence column 1.
  const std::vector<FetchFailure> cases = {
      {"401 expired", 401, "expired", http_401 + "expired"},
      {"300 bytes shown whole", 500, b300, http_500 + b300},
      {"301 bytes cut to 300", 500, b301, http_500 + b300 + "..."},
      {"cut back to a whole character", 500, accent_at_300, http_500 + words.substr(0, 299) + "..."},
      {"a token in the body is masked", 401, "Bearer eyJhbGciOi.cGF5bG9hZA.c2lnLTQy",
       http_401 + "Bearer ***"},
      {"not JSON", 200, "no es json",
       "JSON invalido en bootstrap: invalid literal at line 1 column 2. Body (first 200): no es json"},
      {"not JSON, cut at 200", 200, not_json_long,
       "JSON invalido en bootstrap: expected value at line 1 column 1. Body (first 200): <" + words.substr(0, 198)},
      {"not the record", 200, "[]",
       "JSON invalido en bootstrap: invalid length 1, expected struct BootstrapData with 20 elements at line 1 "
       "column 2. Body (first 200): []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole sentence is compared, so the address, the masking and the cut are all checked at
    // once.
    EXPECT_EQ(error_of(fetch_text(c.status, c.body)), c.error);
  }
  // Nothing was imported before the loop, so a single user row would mean that a failed answer had
  // been written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_users"), 0);

  // A blank token must count as none. The copy in app_meta goes too, so neither place offers one,
  // and the sentence differs from the one for a missing session.
  exec("UPDATE auth_session SET access_token = ' ' WHERE id = 1");
  exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
  EXPECT_EQ(error_of(call("bootstrap_fetch")), "Estacion sin conectar a la nube.");
}

// The fetch's diagnostic lines go to the log and its console, never straight
// to standard output, which carries the headless program's answer.
TEST_F(BootstrapFetchTest, DiagnosticLinesGoToTheLogNotToStandardOutput) {
  // Signing in before the capture starts keeps its output out of the text checked below.
  ASSERT_TRUE(sign_in().ok);
  const std::string url = cloud.base_url() + "/bootstrap";
  log::set_console(log::Console::StandardError);
  ::testing::internal::CaptureStdout();
  // Results are only kept here and checked after the capture ends, because a failed expectation
  // prints to standard output itself. One success and one refusal cover both paths.
  const bool fetched = fetch(fixture_bootstrap_answer()).ok;
  const bool refused = !fetch_text(503, "mantenimiento").ok;
  const std::string out = ::testing::internal::GetCapturedStdout();
  log::set_console(log::Console::StandardOutput);
  EXPECT_TRUE(fetched);
  EXPECT_TRUE(refused);
  EXPECT_EQ(out, "");
  std::ifstream in(app().log_dir / "merquelia.log");
  std::stringstream log_text;
  log_text << in.rdbuf();
  // The newline in the searched text pins the end of the line, so nothing may follow the address.
  EXPECT_NE(log_text.str().find("[app_lib::commands::bootstrap][INFO] [bootstrap] GET " + url + "\n"),
            std::string::npos)
      << log_text.str();
  EXPECT_NE(log_text.str().find("[app_lib::commands::bootstrap][INFO] [bootstrap] HTTP 503: mantenimiento\n"),
            std::string::npos)
      << log_text.str();
}

// Each step of the fetch failing in turn, reads too, until it goes through:
// a refused fetch keeps nothing of the import (the reads after its writes
// are inside its transaction), and the one that goes through answers as a
// clean fetch does.
TEST_F(BootstrapFetchTest, AFetchThatFailsAtAnyStepKeepsNothing) {
  ASSERT_TRUE(sign_in().ok);
  const auto before = import_tables_dump();
  command::Answer answer;
  // The bound only stops a fetch that never succeeds; the assertion after the loop then fails.
  for (int step = 1; step < 5000; ++step) {
    SCOPED_TRACE(step);
    std::string failed;
    {
      // The inner scope ends the fault before the tables are dumped, since the dump reads the same
      // database. The failed SQL is copied out first.
      FailingStep failing(database(), step);
      answer = fetch(fixture_bootstrap_answer());
      failed = failing.failed_sql();
    }
    if (answer.ok) break;
    // An empty text would mean the fetch was refused for some reason other than the injected
    // failure.
    ASSERT_FALSE(failed.empty()) << answer.json;
    ASSERT_EQ(import_tables_dump(), before) << failed << "\n" << answer.json;
  }
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(Json::parse(answer.json)["sales_channels"]["revision"], 3);
  EXPECT_EQ(Json::parse(answer.json)["sales_channels"]["_empresa_id"], 9);
}

TEST_F(BootstrapFetchTest, AConnectionRefusedNamesTheAddress) {
  ASSERT_TRUE(sign_in().ok);
  // The address changes only after the sign-in, which needs the fake cloud to answer.
  const std::string refused = FakeCloud::refused_base_url();
  cloud::set_default_cloud_base_url(refused);
  const std::string url = refused + "/bootstrap";
  const std::string error = error_of(call("bootstrap_fetch"));
  // Only the start is compared; what follows is the connection error's own text.
  EXPECT_EQ(error.rfind("Error de conexion al servidor (" + url + "): ", 0), 0u) << error;
}

}  // namespace
}  // namespace mq::testing
