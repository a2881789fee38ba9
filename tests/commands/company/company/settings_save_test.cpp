// The local save of the company form: how the payload is read, the fixed
// order of writes, the stored signature's name, and the credentials that
// must not be reported saved when they were not.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "commands/company/company/company_fixture.hpp"
#include "commands/company/company/p12_maker.hpp"
#include "commands/company/company/test_images.hpp"
#include "platform/file_sync.hpp"
#include "platform/secrets.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

// Made on the first call and kept for the whole run, because each store costs several openssl
// processes. The bytes are in memory, so the temporary directory may go at once. The default
// request is used, so "clave-firma" is the phrase that opens it.
const std::vector<std::uint8_t>& signature_file() {
  static const std::vector<std::uint8_t> file = [] {
    TempDir dir;
    return make_p12(dir.path(), P12Request{});
  }();
  return file;
}

// Compared whole. It comes with a save that succeeded, so tests look for it in the answer and not
// in an error.
const char* const kWarning = "No pudimos verificar la vigencia de tu firma con esa clave. Se guardó igual.";

class SettingsSave : public CompanyFixture {
 protected:
  // The base set-up runs first, since the seeding needs what it prepares. The 42 given here comes
  // back in the tests as the id of an issuer the save creates.
  void SetUp() override {
    CompanyFixture::SetUp();
    seed_company(42, "1790012345001");
    sign_in(7, 42, {"setting_system"}, "");  // offline: only the local save matters here
  }
  // Only the form goes under "payload"; what travels beside it, such as "firma" and "firmaName",
  // is passed in extra. Saves that should be refused call refused() instead.
  json::Json save(json::Json payload, json::Json extra = json::Json::object()) {
    extra["payload"] = std::move(payload);
    return ok("company_setup", extra);
  }
  // A key that is not there reads as "<no row>", which the tests use to tell a missing value from
  // an empty one.
  std::string meta(const std::string& key) { return value("SELECT value FROM app_meta WHERE key = '" + key + "'"); }
  // The query must pick one protected column. A value that cannot be unprotected becomes
  // "<unreadable>", so the comparison fails with a clear text.
  std::string secret(const std::string& sql) {
    return platform::unprotect_secret(value(sql)).value_or("<unreadable>");
  }
};

TEST_F(SettingsSave, APayloadThatIsNotAnObjectStillMarksTheCompanySetUp) {
  for (const json::Json& payload : {json::Json(nullptr), json::Json::array({1}), json::Json("texto")}) {
    SCOPED_TRACE(payload.dump());
    // The first warehouse is made only when there is none, so without this the second and third
    // payloads would pass on the row left by the first.
    exec("DELETE FROM warehouses");
    save(payload);
    // These are the seeded values: with no object to read fields from, the company row keeps what
    // it had.
    EXPECT_EQ(rows("SELECT commercial_name, legal_name, address FROM companies"),
              std::vector<std::string>{"Andes|Ferretería Andes S.A.|Av. Amazonas 1"});
    EXPECT_EQ(meta("fe_enabled") + "|" + meta("fe_establecimiento") + "|" + meta("fe_pto_emision") + "|" +
                  meta("fe_dir_establecimiento"),
              "0|001|001|");
    EXPECT_EQ(rows("SELECT name FROM warehouses"), std::vector<std::string>{"PRINCIPAL"});
    EXPECT_EQ(meta("initial_setup_done"), "1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM issuers_local"), "0");
  }
}

TEST_F(SettingsSave, TextsAreReadByTheirOwnRules) {
  save({{"comercialName", "   "}, {"phone", ""}, {"codigo_establecimiento", "  "}, {"codigo_pto_emision", " 7 "},
        {"location_name", "Bodega Norte"}, {"need_invoice", "1"}});
  // A blank name keeps the seeded "Andes", while the phone reads empty.
  EXPECT_EQ(value("SELECT commercial_name || '|' || phone FROM companies"), "Andes|");
  // A code of blanks alone falls back to 001, but " 7 " is kept with its spaces.
  EXPECT_EQ(meta("fe_establecimiento") + "|" + meta("fe_pto_emision"), "001| 7 ");
  EXPECT_EQ(rows("SELECT name FROM warehouses"), std::vector<std::string>{"Bodega Norte"});
  // The key is made of issuer id 42, environment 2, establishment 001 and point " 7 ", blanks
  // included. Any trimming on one side only would make the counter impossible to find.
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:42:2:001: 7 "), "1");

  // A company that has warehouses gets none, whatever the location says.
  save({{"location_name", "Otra"}});
  EXPECT_EQ(rows("SELECT name FROM warehouses"), std::vector<std::string>{"Bodega Norte"});
}

TEST_F(SettingsSave, InvoicingIsOnOnlyForTrueOneOrTheTextOne) {
  struct Case {
    json::Json flag;
    bool on;
  };
  // The type counts as well as the value: the integer 1 turns invoicing on and the floating 1.0
  // does not, and among the texts "1" does and "true" does not.
  const Case cases[] = {{true, true},      {1, true},        {"1", true},        {false, false}, {0, false},
                        {2, false},        {1.0, false},     {"true", false},    {"si", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag.dump());
    // An earlier case that turned invoicing on leaves its issuer and keys behind, and a later
    // "off" case would count them.
    exec("DELETE FROM issuers_local");
    exec("DELETE FROM app_meta WHERE key LIKE 'fe%'");
    save({{"need_invoice", c.flag}});
    EXPECT_EQ(meta("fe_enabled"), c.on ? "1" : "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM issuers_local"), c.on ? "1" : "0");
    // The pattern asks for ":sridata:", so it counts the keys kept per issuer and leaves out plain
    // ones such as fe_enabled.
    EXPECT_EQ(value("SELECT COUNT(*) FROM app_meta WHERE key LIKE 'fe%:sridata:%'"), c.on ? "4" : "0");
  }
}

TEST_F(SettingsSave, NextInvoiceNumberIsTakenOnlyWhenPositiveAndPlain) {
  struct Case {
    json::Json given;
    const char* stored;
  };
  // A number that is not taken does not refuse the save; it just leaves no row. "+120" is read as
  // 120, while " 120" is dropped for its leading blank and 1.5 for not being whole.
  const Case cases[] = {{120, "120"},     {"120", "120"}, {"+120", "120"}, {0, "<no row>"},  {-5, "<no row>"},
                        {"12a", "<no row>"}, {" 120", "<no row>"}, {1.5, "<no row>"}, {"", "<no row>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.dump());
    // The prefix also matches the credit note counter, so each round has to write its 1 again.
    exec("DELETE FROM app_meta WHERE key LIKE 'fe_next%'");
    save({{"need_invoice", true}, {"secuencial_factura", c.given}});
    EXPECT_EQ(meta("fe_next_secuencial:sridata:42:2:001:001"), c.stored);
    // The credit note counter starts at 1 whatever was given for invoices.
    EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:42:2:001:001"), "1");
  }
}

TEST_F(SettingsSave, SequenceKeysFollowTheExistingIssuer) {
  // This issuer has id 5 and environment 1, so the keys must carry 5:1 and not the 42:2 seen when
  // the save creates the issuer itself.
  exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, updated_at) "
       "VALUES (5, 'sridata', '1790012345001', 'Andes', 1, 'x')");
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('fe_next_secuencial_nc:sridata:5:1:001:001', '9', 'x')");
  save({{"need_invoice", true}, {"secuencial_factura", 33}});
  EXPECT_EQ(meta("fe_establecimiento:sridata:5"), "001");
  EXPECT_EQ(meta("fe_next_secuencial:sridata:5:1:001:001"), "33");
  // A counter that already exists is left alone: the 9 stays and is not set back to 1, which would
  // repeat numbers already used.
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:5:1:001:001"), "9");
}

TEST_F(SettingsSave, SignatureFileNameIsMadeSafe) {
  struct Case {
    json::Json name;
    std::string stored;
  };
  // Characters that do not belong in a file name are removed, not replaced: "../../etc/passwd"
  // loses its three slashes and becomes one plain name. When nothing usable is left the name is
  // firma.p12, yet blanks around a real name stay. The long name is cut to 120 characters with its
  // extension kept: 116 letters and the four of ".p12".
  const Case cases[] = {
      {"mi:firma?.p12", "mifirma.p12"},
      {":?*", "firma.p12"},
      {"   ", "firma.p12"},
      {nullptr, "firma.p12"},
      {"..", "firma.p12"},
      {"../../etc/passwd", "....etcpasswd"},
      {"fir\x01ma\n.p12", "firma.p12"},
      {" con espacios.pfx ", " con espacios.pfx "},
      {std::string(300, 'a') + ".p12", std::string(116, 'a') + ".p12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    save({{"clave_firma", "clave-firma"}},
         {{"firma", p12_data_url(signature_file())}, {"firmaName", c.name}});
    const fs::path expected = app().data_dir / "signature" / c.stored;
    // One row is expected in every round, so each save replaces the signature before it and does
    // not add a second.
    EXPECT_EQ(rows("SELECT file_name, file_path FROM signature_files_local"),
              std::vector<std::string>{c.stored + "|" + expected.string()});
    EXPECT_TRUE(fs::exists(expected));
  }
  // Only the files themselves: every temporary name was renamed away.
  for (const auto& entry : fs::directory_iterator(app().data_dir / "signature")) {
    // rfind with position 0 matches only at the start of the name, so "....etcpasswd" from the
    // cases above is not mistaken for a temporary file.
    EXPECT_EQ(entry.path().filename().string().rfind(".firma-", 0), std::string::npos) << entry.path();
  }
}

TEST_F(SettingsSave, PassPhraseIsCheckedAsTypedAndStoredTrimmed) {
  // Against a new file, with the blanks: the warning, but the trimmed text kept.
  json::Json answer = save({{"clave_firma", " clave-firma "}}, {{"firma", p12_data_url(signature_file())}});
  // The blanks are part of the phrase when a new file is opened, so " clave-firma " does not fit
  // it.
  EXPECT_EQ(answer["signature_warning"], kWarning);
  EXPECT_EQ(secret("SELECT value FROM app_meta WHERE key = 'signature_passphrase:sridata'"), "clave-firma");
  // Without a new file it is checked against the kept one, trimmed.
  answer = save({{"clave_firma", " clave-firma "}});
  // The kept file and the trimmed phrase do match, so the same typed text now gives no warning.
  EXPECT_EQ(answer["signature_warning"], nullptr);

  // A file that does not decode: the warning, and nothing about the file changes.
  answer = save({{"clave_firma", "clave-firma"}}, {{"firma", "%%%"}, {"firmaName", "nueva.p12"}});
  EXPECT_EQ(answer["signature_warning"], kWarning);
  // The new name came with content that could not be used, so the row still holds the earlier name
  // and not "nueva.p12".
  EXPECT_EQ(value("SELECT file_name FROM signature_files_local"), "firma.p12");

  exec("DELETE FROM signature_files_local");
  answer = save({{"clave_firma", "otra"}});
  // With no file stored there is nothing to check the phrase against; that gives the warning too,
  // and the phrase is still kept.
  EXPECT_EQ(answer["signature_warning"], kWarning);
  EXPECT_EQ(secret("SELECT value FROM app_meta WHERE key = 'signature_passphrase:sridata'"), "otra");
}

TEST_F(SettingsSave, SriPasswordPrefersClaveSriEvenWhenUnusable) {
  save({{"clave_sri", nullptr}, {"sri_key", "desde-sri-key"}});
  // The null clave_sri counts as given, so sri_key is not looked at. No password results, and no
  // issuer is made to hold one.
  EXPECT_EQ(value("SELECT COUNT(*) FROM issuers_local"), "0");

  // No issuer and invoicing off: the issuer is made under the identity's id.
  save({{"sri_key", "  desde-sri-key "}, {"comercialName", "Andes Com"}});
  EXPECT_EQ(rows("SELECT remote_id, comercial_name, invoice_environment, locally_edited FROM issuers_local"),
            std::vector<std::string>{"42|Andes Com|2|1"});
  EXPECT_EQ(secret("SELECT sri_password FROM issuers_local"), "desde-sri-key");

  save({{"clave_sri", " nueva "}, {"sri_key", "ignorada"}});
  // With both present clave_sri wins, and like the other it is stored trimmed.
  EXPECT_EQ(secret("SELECT sri_password FROM issuers_local"), "nueva");
}

TEST_F(SettingsSave, CredentialWritesThatFailFailTheSave) {
  struct Case {
    const char* label;
    const char* trigger;
    json::Json payload;
    bool with_firma;
    std::string error;
  };
  // Each trigger aborts one write with the text "disco lleno". The refusal must name the step in
  // its own words and end with that text, which shows that the database's reason reaches the user.
  const Case cases[] = {
      {"signature row",
       "CREATE TRIGGER t BEFORE INSERT ON signature_files_local BEGIN SELECT RAISE(ABORT, 'disco lleno'); END",
       json::Json::object(), true, "No se pudo registrar la firma electrónica: disco lleno"},
      {"pass phrase",
       "CREATE TRIGGER t BEFORE INSERT ON app_meta WHEN NEW.key = 'signature_passphrase:sridata' "
       "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END",
       {{"clave_firma", "clave-firma"}}, false, "No se pudo guardar la clave de la firma: disco lleno"},
      {"SRI password",
       "CREATE TRIGGER t BEFORE INSERT ON issuers_local BEGIN SELECT RAISE(ABORT, 'disco lleno'); END",
       {{"clave_sri", "portal"}}, false, "No se pudo guardar la clave del SRI: disco lleno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(c.trigger);
    json::Json args = {{"payload", c.payload}};
    if (c.with_firma) args["firma"] = p12_data_url(signature_file());
    EXPECT_EQ(refused("company_setup", args), c.error);
    // Every case reuses the name t, and a trigger left in place would make the next case fail at
    // the wrong step.
    exec("DROP TRIGGER t");
  }
  // Checked after all three refusals: none may leave a row or make a credential look configured.
  EXPECT_EQ(value("SELECT COUNT(*) FROM signature_files_local"), "0");
  EXPECT_EQ(ok("get_signature_passphrase_configured"), false);
  EXPECT_EQ(ok("get_sri_clave_configured"), false);
}

// Every table the save writes, and the signature files on disk.
class SettingsSaveWhole : public SettingsSave {
 protected:
  void SetUp() override {
    SettingsSave::SetUp();
    // Gives the step that clears the pending mark something to change; the "set-up pending" case
    // depends on that update taking place.
    exec("UPDATE companies SET global_permissions_json = '{\"initial_setup_pending\":true}'");
    // An issuer with an old password is already there, so the password step is an update whose
    // undoing can be seen: 'antes' must survive a failed save.
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, sri_password, "
         "updated_at) VALUES (42, 'sridata', '1790012345001', 'Andes', 2, 'antes', 'x')");
    // A save that went through: its file is the one a failed save must leave.
    save({{"clave_firma", "clave-firma"}}, {{"firma", p12_data_url(signature_file())}});
    ASSERT_TRUE(ok("get_device_id").is_string());
  }
  // File names and full contents go in beside the table rows, so a replaced signature and a
  // leftover temporary file both show up as a difference.
  std::vector<std::string> state() {
    std::vector<std::string> out =
        table_dump(database(), {"companies", "pos_settings_snapshot", "auth_session", "issuers_local", "app_meta",
                                "warehouses", "signature_files_local"});
    for (const auto& entry : fs::directory_iterator(app().data_dir / "signature")) {
      std::ifstream in(entry.path(), std::ios::binary);
      out.push_back(entry.path().filename().string() + ": " +
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return out;
  }
  // Every step of the save has something to write.
  json::Json full_form() {
    // The four bytes are no real store, but they decode, and a phrase that cannot be verified does
    // not stop a save. They go under the name of the file kept by SetUp, so a failed save that had
    // overwritten it would be noticed.
    return {{"payload",
             {{"comercialName", "Andes Com"}, {"legalName", "Andes S.A."}, {"direccion", "Av. 2"}, {"phone", "099"},
              {"need_invoice", true}, {"secuencial_factura", 10}, {"tipos_regimen", "RIMPE"},
              {"obligadoCont", "SI"}, {"clave_firma", "otra-clave"}, {"clave_sri", "portal"}}},
            {"logo", data_url("image/png", png_bytes(8, 8))},
            {"firma", p12_data_url({1, 2, 3, 4})},
            {"firmaName", "firma.p12"}};
  }
};

TEST_F(SettingsSaveWhole, AnyFailedWriteFailsTheSaveAndLeavesEverythingAsItWas) {
  struct Case {
    const char* label;
    const char* trigger;
    std::string error;
  };
  // UPDATE OF with a column aims at one statement where several touch the same table: the logo and
  // the names both live in companies. The INSERT triggers also stop rows that exist already, as
  // with the issuer and the pass phrase made in SetUp, because the save attempts an insert for
  // them. A late case such as the SRI password matters most, since more writes have to be undone.
  const Case cases[] = {
      {"logo", "BEFORE UPDATE OF logo_url ON companies", "Error guardando logo local: disco lleno"},
      {"logo shown", "BEFORE UPDATE ON pos_settings_snapshot", "Error guardando logo local: disco lleno"},
      {"company row", "BEFORE UPDATE OF commercial_name ON companies", "Error actualizando la empresa: disco lleno"},
      {"session name", "BEFORE UPDATE ON auth_session", "Error actualizando la sesión: disco lleno"},
      {"issuer name", "BEFORE UPDATE OF legal_name ON issuers_local", "Error actualizando el emisor: disco lleno"},
      {"set-up done", "BEFORE INSERT ON app_meta WHEN NEW.key = 'initial_setup_done'",
       "Error marcando la configuración inicial: disco lleno"},
      {"set-up pending", "BEFORE UPDATE OF global_permissions_json ON companies",
       "Error marcando la configuración inicial: disco lleno"},
      {"first warehouse", "BEFORE INSERT ON warehouses", "Error creando la bodega de la empresa: disco lleno"},
      {"invoicing on", "BEFORE INSERT ON app_meta WHEN NEW.key = 'fe_enabled'",
       "Error guardando la facturación electrónica: disco lleno"},
      {"issuer created", "BEFORE INSERT ON issuers_local", "Error actualizando el emisor: disco lleno"},
      {"issuer updated", "BEFORE UPDATE OF tipo_sri ON issuers_local", "Error actualizando el emisor: disco lleno"},
      {"issuer codes", "BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'fe_pto_emision:sridata:%'",
       "Error guardando la facturación electrónica: disco lleno"},
      {"next invoice", "BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'fe_next_secuencial:%'",
       "Error guardando la facturación electrónica: disco lleno"},
      {"next credit note", "BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'fe_next_secuencial_nc:%'",
       "Error guardando la facturación electrónica: disco lleno"},
      {"signature row", "BEFORE INSERT ON signature_files_local",
       "No se pudo registrar la firma electrónica: disco lleno"},
      {"pass phrase", "BEFORE INSERT ON app_meta WHEN NEW.key = 'signature_passphrase:sridata'",
       "No se pudo guardar la clave de la firma: disco lleno"},
      {"SRI password", "BEFORE UPDATE OF sri_password ON issuers_local",
       "No se pudo guardar la clave del SRI: disco lleno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The save skips a warehouse or a credit note counter that exists, so both are removed to make
    // those steps write. This comes before the snapshot, or the removal itself would count as a
    // change.
    exec("DELETE FROM warehouses");
    exec("DELETE FROM app_meta WHERE key LIKE 'fe_next_secuencial_nc:%'");
    const auto before = state();
    exec(std::string("CREATE TRIGGER t ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    EXPECT_EQ(refused("company_setup", full_form()), c.error);
    exec("DROP TRIGGER t");
    // The whole state is compared, not just the table that failed, because the writes made before
    // the failing one have to be gone as well.
    EXPECT_EQ(state(), before);
  }
  // Without a trigger the same form goes through whole.
  ok("company_setup", full_form());
  // Shows that the refusals above came from the triggers and not from the form itself.
  EXPECT_EQ(value("SELECT commercial_name || '|' || legal_name FROM companies"), "Andes Com|Andes S.A.");
  EXPECT_EQ(meta("fe_next_secuencial:sridata:42:2:001:001"), "10");
  EXPECT_EQ(secret("SELECT sri_password FROM issuers_local"), "portal");
}

// The signature file and its pass phrase change together: a file the disk
// does not take refuses the save, rather than keep a phrase that opens
// nothing.
TEST_F(SettingsSaveWhole, ASignatureFileTheDiskDoesNotTakeFailsTheSave) {
  const auto before = state();
  bool saved = false;
  // Moves the fault one place further each round, from 1 up to 19 at most, until the save gets
  // past it. This way each point of failure is tried without the test knowing how many there are.
  for (int n = 1; !saved && n < 20; ++n) {
    platform::FileFaults faults{.fail_at = n, .stays = true};
    platform::for_test_arm_file_faults(&faults);
    const auto answer = call("company_setup", full_form());
    // Disarmed before the state is read and before faults, a local of this round, goes away while
    // still pointed to.
    platform::for_test_arm_file_faults(nullptr);
    SCOPED_TRACE(faults.failed);
    saved = answer.ok;
    // A save that went through does change the state, so it must leave before the comparison.
    if (saved) break;
    // The answer is compared as JSON text, which is why the quotes are part of it.
    EXPECT_EQ(answer.json, "\"No se pudo guardar el archivo de la firma electrónica: el disco está lleno; libera espacio e intenta de nuevo.\"");
    EXPECT_EQ(state(), before);
  }
  // Fails if the rounds ran out first; without it a save that can never succeed would pass
  // unnoticed.
  EXPECT_TRUE(saved);
  // The new phrase is in place only now, together with the file it was sent with.
  EXPECT_EQ(secret("SELECT value FROM app_meta WHERE key = 'signature_passphrase:sridata'"), "otra-clave");
}

}  // namespace
}  // namespace mq::testing
