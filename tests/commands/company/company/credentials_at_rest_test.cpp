// The signature pass phrase and the SRI portal password never appear in
// clear in the database files, the logs or an answer.
#include <gtest/gtest.h>

#include "commands/company/company/company_fixture.hpp"
#include "commands/company/company/p12_maker.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

TEST_F(CompanyFixture, CredentialsAreNeverKeptOrShownInClear) {
  // Both secrets are long, distinctive strings, so a hit in the searches below can only come from
  // the secret itself and not from ordinary text.
  const std::string pass = "Frase-De-Firma-9931";
  const std::string sri = "Portal-SRI-7710";
  std::vector<std::uint8_t> file;
  {
    TempDir dir;
    P12Request request;
    request.pass = pass;
    file = make_p12(dir.path(), request);
  }
  seed_company(42, "1790012345001", "Andes", R"({"initial_setup_pending":true})");
  sign_in(7, 42, {"setting_system"});
  cloud.script("POST", "/company/setup", FakeReply::json(200, json::Json::object()));

  std::vector<std::string> answers;
  // Only the raw JSON is kept, whether the call succeeded or was refused, so error messages go
  // through the same search as results.
  auto keep = [&](const command::Answer& a) { answers.push_back(a.json); };
  keep(call("company_setup", {{"payload", {{"need_invoice", true}, {"clave_firma", pass}, {"clave_sri", sri}}},
                              {"firma", p12_data_url(file)}, {"firmaName", "firma.p12"}}));
  // The wrong phrase contains the real one, so a refusal that quoted the rejected input would be
  // caught by the search for the pass phrase.
  keep(call("set_signature_passphrase", {{"value", "no-abre-" + pass}}));
  keep(call("set_signature_passphrase", {{"value", pass}}));
  keep(call("save_sri_clave", {{"value", sri}}));
  keep(call("get_local_signature"));
  keep(call("get_signature_passphrase_configured"));
  keep(call("get_sri_clave_configured"));
  keep(call("check_signature_owner", {{"firma", p12_data_url(file)}, {"password", pass}}));
  keep(call("check_signature_owner", {{"firma", p12_data_url(file)}, {"password", "mala-" + pass}}));
  // These two checks prove that both secrets were really stored. Without them the searches could
  // succeed merely because nothing had been saved.
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "ok");
  EXPECT_EQ(ok("get_sri_clave_configured"), true);

  for (const auto& a : answers) {
    EXPECT_EQ(a.find(pass), std::string::npos) << a;
    EXPECT_EQ(a.find(sri), std::string::npos) << a;
  }
  // The database file and its journal, the log files and the error log.
  exec("PRAGMA wal_checkpoint(PASSIVE)");
  const auto files = files_on_disk();
  // With an empty list the loop below would check nothing and still succeed.
  ASSERT_FALSE(files.empty());
  for (const auto& [path, bytes] : files) {
    EXPECT_EQ(bytes.find(pass), std::string::npos) << path;
    EXPECT_EQ(bytes.find(sri), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace mq::testing
