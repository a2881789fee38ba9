// The invoice environment, the cloud's company record and the pending
// first set-up.
#include <gtest/gtest.h>

#include "commands/company/company/company_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

class CompanyInfo : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    // Company 42 is both the seeded row and the session's company. No issuer is added here, since
    // it matters only to the environment tests.
    seed_company(42, "1790012345001");
    sign_in(7, 42, {"setting_system"});
  }
  void add_issuer() {
    // Starts at environment 1 and not edited, so "1|0" later means untouched and "2|1" means
    // changed and marked as edited.
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, locally_edited, "
         "updated_at) VALUES (42, 'sridata', '1790012345001', 'Andes', 1, 0, 'x')");
  }
};

TEST_F(CompanyInfo, EnvironmentIsChangedLocallyAndTheCloudIsToldAfterwards) {
  add_issuer();
  // The cloud fails with 500, yet the command answers 2 and the row keeps the change: the cloud's
  // outcome isn't part of the result.
  cloud.script("PATCH", "/company/update", FakeReply::status(500));
  EXPECT_EQ(ok("update_sridata_environment", {{"environment", 2}}), 2);
  EXPECT_EQ(value("SELECT invoice_environment || '|' || locally_edited FROM issuers_local"), "2|1");
  const auto sent = cloud.requests("PATCH", "/company/update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["empresa_id"], 42);
  EXPECT_EQ(sent[0].json()["invoice_environment"], 2);
  EXPECT_TRUE(sent[0].json()["device_id"].is_string());
  EXPECT_EQ(sent[0].header("authorization"), "Bearer hdr.payload.sig");
}

TEST_F(CompanyInfo, EnvironmentWorksOfflineAndRefusesOtherValues) {
  add_issuer();
  // The neighbours of the two allowed values, and a negative one.
  for (int bad : {0, 3, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refused("update_sridata_environment", {{"environment", bad}}),
              "Ambiente inválido: debe ser 1 (Pruebas) o 2 (Producción).");
  }
  EXPECT_EQ(value("SELECT invoice_environment || '|' || locally_edited FROM issuers_local"), "1|0");

  exec("UPDATE app_meta SET value = '" + FakeCloud::refused_base_url() + "' WHERE key = 'cloud_base_url'");
  EXPECT_EQ(ok("update_sridata_environment", {{"environment", 2}}), 2);
  EXPECT_EQ(value("SELECT invoice_environment FROM issuers_local"), "2");

  // Without a token nothing is sent; without the issuer nothing changes.
  sign_in(7, 42, {"setting_system"}, "");
  exec("DELETE FROM issuers_local");
  EXPECT_EQ(ok("update_sridata_environment", {{"environment", 1}}), 1);
  // The refused values were tried while the address still led to the fake, so the empty list shows
  // they were turned down before any sending.
  EXPECT_TRUE(cloud.requests().empty());

  sign_in(7, 42, {"Pos_view"});
  EXPECT_EQ(refused("update_sridata_environment", {{"environment", 1}}),
            "No tienes permiso para modificar la configuración de la empresa.");
}

TEST_F(CompanyInfo, AnUnreadableCloudTokenRefusesTheChangeWhole) {
  add_issuer();
  // The cloud stands ready to accept, so an empty request list can't be put down to a missing
  // reply.
  cloud.script("PATCH", "/company/update", FakeReply::json(200, json::Json::object()));
  std::string error;
  {
    // The fault lasts only while this object lives; the braces end it before the checks below read
    // the database.
    FailingStatement failing(database(), "key = 'cloud_access_token'");
    error = refused("update_sridata_environment", {{"environment", 2}});
  }
  EXPECT_EQ(error, std::string("Error leyendo el token de la nube: ") + db::kWriteFaultMessage);
  // A token that can't be read stops the change, unlike an empty token, with which the command
  // succeeds and sends nothing.
  EXPECT_EQ(value("SELECT invoice_environment || '|' || locally_edited FROM issuers_local"), "1|0");
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(CompanyInfo, CompanyInformationIsTheCloudsAnswerUnchanged) {
  cloud.script("GET", "/company/info", FakeReply::json(200, {{"ruc", "1790012345001"}, {"plan", {{"id", 3}}}}).times(1));
  EXPECT_EQ(ok("get_company_info"), (json::Json{{"ruc", "1790012345001"}, {"plan", {{"id", 3}}}}));
  const auto sent = cloud.requests("GET", "/company/info");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("empresa_id"), "42");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer hdr.payload.sig");

  // An empty body with status 200 isn't JSON, so it is refused. Only the opening words are
  // compared: rfind from position 0 tests for a prefix.
  cloud.script("GET", "/company/info", FakeReply::text(200, ""));
  EXPECT_EQ(refused("get_company_info").rfind("Respuesta inválida: ", 0), 0u);
}

TEST_F(CompanyInfo, CompanyInformationFailuresAreSentences) {
  // The cloud's own message reaches the user word for word.
  cloud.script("GET", "/company/info", FakeReply::json(401, {{"message", "Token vencido"}}).times(1));
  EXPECT_EQ(refused("get_company_info"), "Token vencido");
  exec("UPDATE app_meta SET value = '" + FakeCloud::refused_base_url() + "' WHERE key = 'cloud_base_url'");
  EXPECT_EQ(refused("get_company_info").rfind("Error de conexión: ", 0), 0u);
  // A token without dots gets the authentication sentence although the address still refuses
  // connections, so this isn't reported as a network failure.
  sign_in(7, 42, {}, "sin-punto");
  EXPECT_EQ(refused("get_company_info"),
            "No se pudo autenticar con la nube. Revisa tu conexión a internet e inténtalo de nuevo.");
  exec("DELETE FROM companies");
  exec("DELETE FROM auth_session");
  EXPECT_EQ(refused("get_company_info"), "No hay empresa local registrada.");
}

TEST_F(CompanyInfo, SetupIsPendingOnlyWhileNotDoneAndTheCompanySaysSo) {
  struct Case {
    const char* done;  // nullptr: no row
    const char* permissions;
    bool pending;
  };
  // Only a logical true counts: 1 and "true" are not pending, and JSON cut off in the middle reads
  // as not pending instead of failing. The marker "1" wins over the company's record, while "0" is
  // the same as no marker.
  const Case cases[] = {
      {nullptr, R"({"initial_setup_pending":true})", true},
      {"0", R"({"initial_setup_pending":true,"x":1})", true},
      {"1", R"({"initial_setup_pending":true})", false},
      {nullptr, R"({"initial_setup_pending":1})", false},
      {nullptr, R"({"initial_setup_pending":"true"})", false},
      {nullptr, R"({"initial_setup_pending":)", false},
      {nullptr, "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    // Clears the last case's marker, so nullptr really means no row.
    exec("DELETE FROM app_meta WHERE key = 'initial_setup_done'");
    if (c.done) {
      exec(std::string("INSERT INTO app_meta (key, value, updated_at) VALUES ('initial_setup_done', '") + c.done +
           "', 'x')");
    }
    exec(std::string("UPDATE companies SET global_permissions_json = '") + c.permissions + "'");
    EXPECT_EQ(ok("is_setup_pending"), c.pending);
  }
  exec("DELETE FROM companies");
  EXPECT_EQ(ok("is_setup_pending"), false);
}

}  // namespace
}  // namespace mq::testing
