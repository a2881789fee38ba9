// The SRI portal password: stored protected on the company's own issuer row,
// which is made when missing.
#include <gtest/gtest.h>

#include "commands/company/company/company_fixture.hpp"
#include "platform/secrets.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

class SriPassword : public CompanyFixture {
 protected:
  // A column that cannot be unprotected gives the marker text, so the comparison in the test fails
  // with something readable in its message.
  std::string stored_password() {
    return platform::unprotect_secret(value("SELECT sri_password FROM issuers_local WHERE issuer_type = 'sridata'"))
        .value_or("<unreadable>");
  }
};

TEST_F(SriPassword, IsStoredTrimmedAndProtectedOnTheExistingIssuer) {
  sign_in(7, 42, {"setting_system"});
  // locally_edited starts at 0 so that the last check can show that saving the password on an
  // existing issuer does not mark it as edited.
  exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, locally_edited, updated_at) "
       "VALUES (42, 'sridata', '1790012345001', 'Andes', 0, 'x')");
  EXPECT_EQ(ok("get_sri_clave_configured"), false);
  EXPECT_EQ(ok("save_sri_clave", {{"value", "  Portal#2025 "}}), nullptr);
  EXPECT_EQ(ok("get_sri_clave_configured"), true);
  EXPECT_EQ(stored_password(), "Portal#2025");
  // The protected text must not show the password; with the check above this proves that it is
  // stored changed and can still be recovered.
  EXPECT_EQ(value("SELECT sri_password LIKE '%Portal%' FROM issuers_local"), "0");
  EXPECT_EQ(value("SELECT locally_edited FROM issuers_local"), "0");
}

TEST_F(SriPassword, MakesTheIssuerFromTheCompanyOrFromDefaults) {
  sign_in(7, 7, {"setting_system"});
  EXPECT_EQ(ok("save_sri_clave", {{"value", "clave"}}), nullptr);
  // There is no company row yet, so the issuer is made from defaults: remote_id 1 although the
  // session is for company 7, an empty RUC, PRINCIPAL for both names and environment 2. In the
  // expected text an empty value shows as nothing between the bars and a null as NULL.
  EXPECT_EQ(rows("SELECT remote_id, ruc, legal_name, comercial_name, dir_matriz, invoice_environment, is_default, "
                 "sync_state, is_active, locally_edited, tipo_sri FROM issuers_local"),
            std::vector<std::string>{"1||PRINCIPAL|PRINCIPAL||2|1|synced|1|1|NULL"});

  // The issuer made above has to go, or the save would update it and not build one from the
  // company.
  exec("DELETE FROM issuers_local");
  exec("INSERT INTO companies (remote_id, ruc, legal_name, address, updated_at) "
       "VALUES (7, '1790012345001', 'Andes S.A.', 'Quito', 'x')");
  EXPECT_EQ(ok("save_sri_clave", {{"value", "clave"}}), nullptr);
  // The company was stored without a commercial name, so its legal name fills both columns, and
  // its address becomes dir_matriz.
  EXPECT_EQ(rows("SELECT remote_id, ruc, legal_name, comercial_name, dir_matriz, invoice_environment, is_default, "
                 "sync_state, is_active, locally_edited FROM issuers_local"),
            std::vector<std::string>{"7|1790012345001|Andes S.A.|Andes S.A.|Quito|2|1|synced|1|1"});
  EXPECT_EQ(stored_password(), "clave");

  // An additional RUC row under the company's id becomes the company's issuer.
  exec("DELETE FROM issuers_local");
  // The row is taken over because its remote_id is the company's 7, although its type differs. The
  // save turns the type into sridata and keeps the RUC and names, and there is still one row
  // afterwards.
  exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, updated_at) "
       "VALUES (7, 'rucadicional', '0999999999001', 'Otra', 'Otra Com', 'x')");
  EXPECT_EQ(ok("save_sri_clave", {{"value", "clave2"}}), nullptr);
  EXPECT_EQ(rows("SELECT remote_id, issuer_type, ruc, comercial_name, locally_edited FROM issuers_local"),
            std::vector<std::string>{"7|sridata|0999999999001|Otra Com|1"});
  EXPECT_EQ(stored_password(), "clave2");
}

TEST_F(SriPassword, RefusesBlankAndUnpermittedSaves) {
  sign_in(7, 7, {"Pos_view"});
  // This user also lacks the permission, so the answer shows that a blank value is refused first.
  EXPECT_EQ(refused("save_sri_clave", {{"value", " \t"}}), "La clave no puede estar vacía.");
  EXPECT_EQ(refused("save_sri_clave", {{"value", "clave"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  // Without a session the save is refused just as it is for a user without the permission.
  exec("DELETE FROM auth_session");
  EXPECT_EQ(refused("save_sri_clave", {{"value", "clave"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(value("SELECT COUNT(*) FROM issuers_local"), "0");
}

TEST_F(SriPassword, AFailedWriteIsADatabaseErrorNotASave) {
  sign_in(7, 7, {"setting_system"});
  // No issuer exists, so the save has to insert one, and the trigger aborts that insert. Its text
  // disco lleno must come back after the colon.
  exec("CREATE TRIGGER refuse_issuer BEFORE INSERT ON issuers_local BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  EXPECT_EQ(refused("save_sri_clave", {{"value", "clave"}}),
            "No se pudo registrar el emisor para guardar la clave del SRI: disco lleno");
  EXPECT_EQ(ok("get_sri_clave_configured"), false);
}

// The settings' stores on the issuer and in app_meta: one that fails refuses
// with what it was saving and leaves both as they were.
TEST_F(SriPassword, AFailedStoreOfASettingRefusesNamingIt) {
  // The state lets all three commands get as far as their write: the issuer exists and is active,
  // and its environment is 1 while the command asks for 2.
  sign_in(7, 42, {"setting_system"});
  exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_active, "
       "locally_edited, updated_at) VALUES (42, 'sridata', '1790012345001', 'Andes', 1, 1, 0, 'x')");
  // statement is the start of the SQL that is made to fail, and context is how the refusal must
  // begin.
  const struct {
    const char* command;
    json::Json args;
    const char* statement;
    const char* context;
  } cases[] = {
      {"save_sri_clave", {{"value", "clave"}}, "UPDATE issuers_local SET sri_password",
       "Error guardando la clave del SRI"},
      {"update_sridata_environment", {{"environment", 2}}, "UPDATE issuers_local SET invoice_environment",
       "Error guardando el ambiente de facturación"},
      {"set_signature_passphrase", {{"value", "clave-firma"}}, "INSERT OR REPLACE INTO app_meta",
       "Error guardando la clave de la firma"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Full copies of the rows, taken anew for each command, so a change to any column would show
    // and not only one to the column being saved.
    const auto before = rows("SELECT * FROM issuers_local");
    const auto passes = rows("SELECT * FROM app_meta WHERE key LIKE 'signature%'");
    std::string sentence;
    {
      // Lives in a block of its own, so the failure is over before the tables are read again;
      // sentence is declared outside to outlast it.
      FailingStatement failing(database(), c.statement);
      sentence = refused(c.command, c.args);
    }
    EXPECT_EQ(sentence, std::string(c.context) + ": " + db::kWriteFaultMessage);
    EXPECT_EQ(rows("SELECT * FROM issuers_local"), before);
    EXPECT_EQ(rows("SELECT * FROM app_meta WHERE key LIKE 'signature%'"), passes);
  }
}

}  // namespace
}  // namespace mq::testing
