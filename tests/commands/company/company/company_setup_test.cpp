// The first company set-up through the command road: a fresh database
// becomes a usable company, and the cloud's outcome only changes the answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "cloud/data_url.hpp"
#include "commands/company/company/company.hpp"
#include "core/text/base64.hpp"
#include "core/text/text_bound.hpp"
#include "commands/company/company/company_fixture.hpp"
#include "commands/company/company/p12_maker.hpp"
#include "commands/company/company/test_images.hpp"
#include "platform/secrets.hpp"
#include "support/failing_statement.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

// Built on first use and then shared: the function-local static keeps the bytes, so the temporary
// folder isn't needed once they are made. The serialNumber is the RUC that SetUp gives the
// company, so holder and company agree.
const std::vector<std::uint8_t>& holder_file() {
  static const std::vector<std::uint8_t> file = [] {
    TempDir dir;
    P12Request request;
    request.subject = "/CN=ANDES S.A./serialNumber=1790012345001";
    return make_p12(dir.path(), request);
  }();
  return file;
}

class CompanySetup : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    // What the cloud sign-in of a new company leaves: no grants to change
    // settings yet, and the set-up pending.
    seed_company(42, "1790012345001", "Andes", R"({"initial_setup_pending":true,"pos":true})");
    // Without setting_system a save gets through only while the set-up is pending, which the first
    // save of a test relies on unless it signs in again.
    sign_in(7, 42, {"Pos_view"});
  }
  // Some values are written to be changed on the way: "+120" is stored as 120, the spaces round
  // the SRI password are trimmed, and the null member nada is left out of the upload.
  json::Json full_form() {
    return {{"comercialName", "Ferretería Andes"},
            {"legalName", "Andes S.A."},
            {"direccion", "Av. Amazonas N24"},
            {"phone", "022345678"},
            {"need_invoice", true},
            {"codigo_establecimiento", "002"},
            {"codigo_pto_emision", "003"},
            {"tipos_regimen", "RIMPE"},
            {"obligadoCont", "NO"},
            {"secuencial_factura", "+120"},
            {"clave_firma", "clave-firma"},
            {"clave_sri", " Portal#2025 "},
            {"extra", {{"a", 1}}},
            {"nada", nullptr},
            {"flag", false}};
  }
  std::string secret(const std::string& sql) {
    // A secret that can't be unprotected gives a marker text, so the test fails on the comparison
    // and shows why.
    return platform::unprotect_secret(value(sql)).value_or("<unreadable>");
  }
};

TEST_F(CompanySetup, FreshCompanyBecomesUsableAndIsUploaded) {
  ASSERT_EQ(ok("is_setup_pending"), true);
  // These permissions lack initial_setup_pending and replace the local ones whole, as the stored
  // {"pos":true,"x":2} shows below.
  cloud.script("POST", "/company/setup", FakeReply::json(200, {{"global_permissions", {{"pos", true}, {"x", 2}}}}));
  const json::Json answer =
      ok("company_setup", {{"payload", full_form()},
                           {"logo", data_url("image/png", png_bytes(1000, 500))},
                           {"logoName", "marca.png"},
                           {"firma", p12_data_url(holder_file())},
                           {"firmaName", "mi:firma?.p12"}});
  EXPECT_EQ(answer, (json::Json{{"success", true},
                                {"local_saved", true},
                                {"signature_warning", nullptr},
                                {"cloud_synced", true},
                                {"firma_pending", false},
                                {"message", "Configuración guardada y sincronizada."},
                                {"cloud_error", nullptr}}));

  // The company, its first warehouse and the set-up markers.
  EXPECT_EQ(rows("SELECT commercial_name, legal_name, address, phone, global_permissions_json FROM companies"),
            std::vector<std::string>{
                R"(Ferretería Andes|Andes S.A.|Av. Amazonas N24|022345678|{"pos":true,"x":2})"});
  // The stored logo is shrunk with its proportions kept: 1000 by 500 becomes 800 by 400, both
  // sides times 0.8.
  EXPECT_EQ(png_size(cloud::parse_data_url(value("SELECT logo_url FROM companies")).bytes), (ImageSize{800, 400}));
  // The first warehouse takes the commercial name from the form and becomes the company's default.
  EXPECT_EQ(rows("SELECT empresa_id, name, is_default, is_transactional FROM warehouses"),
            std::vector<std::string>{"42|Ferretería Andes|1|1"});
  EXPECT_EQ(ok("is_setup_pending"), false);
  EXPECT_EQ(value("SELECT company_name FROM auth_session"), "Andes S.A.");

  // Invoicing: the issuer, its establishment keys and its sequences.
  EXPECT_EQ(rows("SELECT key, value FROM app_meta WHERE key LIKE 'fe\\_%' ESCAPE '\\' ORDER BY key"),
            (std::vector<std::string>{
                "fe_dir_establecimiento|Av. Amazonas N24", "fe_dir_establecimiento:sridata:42|Av. Amazonas N24",
                "fe_enabled|1", "fe_establecimiento|002", "fe_establecimiento:sridata:42|002",
                "fe_next_secuencial:sridata:42:2:002:003|120", "fe_next_secuencial_nc:sridata:42:2:002:003|1",
                "fe_pto_emision|003", "fe_pto_emision:sridata:42|003"}));
  // The form names no environment, yet the issuer is stored with environment 2 and marked as
  // edited. The names come from the form, while the RUC is the seeded company's.
  EXPECT_EQ(rows("SELECT remote_id, ruc, legal_name, comercial_name, tipo_sri, mandatory_accounting, dir_matriz, "
                 "invoice_environment, locally_edited FROM issuers_local"),
            std::vector<std::string>{
                "42|1790012345001|Andes S.A.|Ferretería Andes|RIMPE|NO|Av. Amazonas N24|2|1"});

  // The signature under its safe name, its pass phrase and the SRI password.
  const fs::path file = app().data_dir / "signature" / "mifirma.p12";
  // The characters : and ? are dropped for the local file, so mi:firma?.p12 becomes mifirma.p12.
  // The upload further down keeps the name as it was given.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(rows("SELECT issuer_type, file_name, file_path, file_size FROM signature_files_local"),
            std::vector<std::string>{"sridata|mifirma.p12|" + file.string() + "|" +
                                     std::to_string(holder_file().size())});
  // The pass phrase is kept in app_meta and the SRI password on the issuer row. Both are stored
  // protected, so the text must be unprotected before it can be compared with the form.
  EXPECT_EQ(secret("SELECT value FROM app_meta WHERE key = 'signature_passphrase:sridata'"), "clave-firma");
  EXPECT_EQ(secret("SELECT sri_password FROM issuers_local"), "Portal#2025");
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "ok");

  // The upload: identity, every non-null member of the form, the files. (The
  // fake records parts by name, so their order on the wire is not seen here.)
  const auto sent = cloud.requests("POST", "/company/setup");
  // Fatal, because the lines below index the first request.
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> names;
  for (const auto& p : sent[0].parts) names.push_back(p.name);
  std::sort(names.begin(), names.end());
  // Fourteen of the form's fifteen members, without the null nada, plus device_id, empresa_id,
  // logo and firma_electronica make eighteen parts.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "clave_firma", "clave_sri", "codigo_establecimiento", "codigo_pto_emision", "comercialName",
                       "device_id", "direccion", "empresa_id", "extra", "firma_electronica", "flag", "legalName",
                       "logo", "need_invoice", "obligadoCont", "phone", "secuencial_factura", "tipos_regimen"}));
  // The result of find_if is dereferenced as it is, so ask only for names in the list above.
  auto part = [&](const std::string& name) {
    return *std::find_if(sent[0].parts.begin(), sent[0].parts.end(), [&](const auto& p) { return p.name == name; });
  };
  EXPECT_EQ(part("empresa_id").data, "42");
  // Parts carry text: an object goes as compact JSON, and logical values go as "0" and "1" instead
  // of false and true.
  EXPECT_EQ(part("extra").data, R"({"a":1})");
  EXPECT_EQ(part("flag").data, "0");
  EXPECT_EQ(part("need_invoice").data, "1");
  EXPECT_EQ(part("logo").filename, "marca.png");
  EXPECT_EQ(part("logo").content_type, "image/png");
  EXPECT_EQ(part("firma_electronica").filename, "mi:firma?.p12");
  EXPECT_EQ(part("firma_electronica").content_type, "application/x-pkcs12");
  EXPECT_EQ(part("firma_electronica").data.size(), holder_file().size());
  EXPECT_EQ(sent[0].header("authorization"), "Bearer hdr.payload.sig");
}

TEST_F(CompanySetup, LaterSavesNeedTheSettingsPermission) {
  cloud.script("POST", "/company/setup", FakeReply::json(200, json::Json::object()));
  // The first save goes through with Pos_view alone because the set-up is pending. It also ends
  // that state, so the same session is refused on the next one.
  EXPECT_TRUE(ok("company_setup", {{"payload", {{"comercialName", "Uno"}}}})["cloud_synced"]);
  EXPECT_EQ(refused("company_setup", {{"payload", {{"comercialName", "Dos"}}}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(value("SELECT commercial_name FROM companies"), "Uno");
  sign_in(7, 42, {"setting_system"});
  EXPECT_TRUE(ok("company_setup", {{"payload", {{"comercialName", "Dos"}}}})["success"]);
  EXPECT_EQ(value("SELECT commercial_name FROM companies"), "Dos");
  // The cloud answered without global permissions: the local markers stay.
  EXPECT_EQ(value("SELECT global_permissions_json FROM companies"), R"({"initial_setup_pending":false,"pos":true})");
}

TEST_F(CompanySetup, CloudOutcomesOnlyChangeTheAnswer) {
  const std::string local = "Configuración guardada localmente. Se sincronizará con la nube cuando haya conexión.";
  // Which text is expected depends on the signature alone, not on the kind of failure: a case with
  // a firma gets the one that asks the user to save it again.
  const std::string certificate =
      "Configuración guardada localmente. El certificado no se pudo subir por falta de conexión: vuelve a "
      "guardarlo cuando tengas internet.";
  struct Case {
    const char* label;
    std::optional<FakeReply> reply;  // nullopt: no token kept
    bool with_firma;
    // Null when the cloud reported no error, as for a 2xx that can't be read; the answer is still
    // not synced.
    json::Json cloud_error;
    std::string message;
  };
  // A web page or an empty body isn't shown to the user: the sentence carries the status instead,
  // 403 as a refusal and 503 as an error. From the 422 body the text is taken out of the nested
  // errors object.
  const Case cases[] = {
      {"no token", std::nullopt, false, "Sin conexión con la nube.", local},
      {"no token, with a signature", std::nullopt, true, "Sin conexión con la nube.", certificate},
      {"2xx that is not JSON", FakeReply::text(200, "ok"), false, nullptr, local},
      {"403 web page", FakeReply::text(403, "<html>prohibido</html>", "text/html"), false,
       "La nube de Merquelia rechazó la operación (HTTP 403).", local},
      {"503 without a body", FakeReply::status(503), true, "La nube de Merquelia respondió con un error (HTTP 503).", certificate},
      {"validation message", FakeReply::json(422, {{"errors", {{"ruc", {"RUC inválido"}}}}}), false, "RUC inválido",
       local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The grant is needed from the second pass on, since the first save ends the pending set-up.
    // Signing in again also sets or removes the token for the case.
    sign_in(7, 42, {"setting_system"}, c.reply ? "hdr.payload.sig" : "");
    // Lasts for one request, so a case's reply can't answer the next case.
    if (c.reply) cloud.script("POST", "/company/setup", c.reply->times(1));
    json::Json args = {{"payload", {{"legalName", "Andes S.A."}}}};
    if (c.with_firma) args["firma"] = p12_data_url(holder_file());
    const json::Json answer = ok("company_setup", args);
    EXPECT_EQ(answer["cloud_synced"], false);
    EXPECT_EQ(answer["cloud_error"], c.cloud_error);
    EXPECT_EQ(answer["message"], c.message);
    // Pending here means that a signature was given and the cloud didn't take it.
    EXPECT_EQ(answer["firma_pending"], c.with_firma);
    EXPECT_EQ(answer["local_saved"], true);
    EXPECT_EQ(value("SELECT legal_name FROM companies"), "Andes S.A.");
  }

  exec("UPDATE app_meta SET value = '" + FakeCloud::refused_base_url() + "/' WHERE key = 'cloud_base_url'");
  // An empty form is a valid save. Only the beginning of the error is compared, as the rest
  // depends on how the connection failed.
  const json::Json answer = ok("company_setup", {{"payload", json::Json::object()}});
  EXPECT_EQ(answer["cloud_error"].get<std::string>().rfind("Sin conexión: ", 0), 0u);
}

TEST_F(CompanySetup, FilesThatCannotBeSentAreLeftOutOfTheUpload) {
  // Trailing "/" of the base address: the request still reaches /company/setup.
  exec("UPDATE app_meta SET value = '" + cloud.base_url() + "//' WHERE key = 'cloud_base_url'");
  cloud.script("POST", "/company/setup", FakeReply::json(200, {{"global_permissions", nullptr}}));
  // A media type without a slash, and a signature that does not decode.
  const std::string logo = "data:imagen;base64,eA==";
  const json::Json answer = ok("company_setup", {{"payload", {{"legalName", "Andes S.A."}}},
                                                 {"logo", logo},
                                                 {"logoName", "marca"},
                                                 {"firma", "%%%"},
                                                 {"firmaName", "firma.p12"}});
  // The upload counts as synced and no signature is pending although neither file was sent; the
  // signature that can't be decoded shows only in signature_warning.
  EXPECT_EQ(answer, (json::Json{{"success", true},
                                {"local_saved", true},
                                {"signature_warning",
                                 "No pudimos verificar la vigencia de tu firma con esa clave. Se guardó igual."},
                                {"cloud_synced", true},
                                {"firma_pending", false},
                                {"message", "Configuración guardada y sincronizada."},
                                {"cloud_error", nullptr}}));
  const auto sent = cloud.requests("POST", "/company/setup");
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> names;
  for (const auto& p : sent[0].parts) names.push_back(p.name);
  std::sort(names.begin(), names.end());
  // Neither logo nor firma_electronica is there: a file that can't be turned into a part is
  // skipped and the rest of the form still goes.
  EXPECT_EQ(names, (std::vector<std::string>{"device_id", "empresa_id", "legalName"}));

  // Stored locally all the same; a null global_permissions keeps the local markers.
  EXPECT_EQ(value("SELECT logo_url FROM companies"), logo);
  EXPECT_EQ(value("SELECT global_permissions_json FROM companies"), R"({"initial_setup_pending":false,"pos":true})");
  EXPECT_EQ(value("SELECT COUNT(*) FROM signature_files_local"), "0");
}

TEST_F(CompanySetup, AFailedFirstWarehouseStopsTheSaveAndTheUpload) {
  ok("get_device_id");  // the identity the command stores on first use
  // The dump must come after the device identity is stored, or its new row would count as a change
  // made by the save.
  const auto before = table_dump(database(), {"companies", "pos_settings_snapshot", "app_meta", "issuers_local"});
  // The trigger's words come back after the command's own prefix, which names the step that
  // failed.
  exec("CREATE TRIGGER t BEFORE INSERT ON warehouses BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  cloud.script("POST", "/company/setup", FakeReply::json(200, json::Json::object()));
  // The logo and need_invoice give the save more to write, so the comparison covers the company
  // row and the invoicing rows as well.
  EXPECT_EQ(refused("company_setup", {{"payload", {{"legalName", "Andes S.A."}, {"need_invoice", true}}},
                                      {"logo", data_url("image/png", png_bytes(10, 10))}}),
            "Error creando la bodega de la empresa: sin espacio");
  // A success was scripted, so the empty list means that no upload was tried.
  EXPECT_TRUE(cloud.requests().empty());
  // Nothing of the save stays: not what comes before the warehouse either.
  EXPECT_EQ(table_dump(database(), {"companies", "pos_settings_snapshot", "app_meta", "issuers_local"}), before);
  EXPECT_EQ(value("SELECT legal_name FROM companies"), "Andes");
}

TEST_F(CompanySetup, AnUnreadableCloudTokenRefusesBeforeAnythingIsSaved) {
  sign_in(7, 42, {"setting_system"});
  ok("get_device_id");  // the identity the command stores on first use
  const std::vector<std::string> tables = {"companies", "pos_settings_snapshot", "app_meta", "issuers_local",
                                           "warehouses"};
  const auto before = table_dump(database(), tables);
  cloud.script("POST", "/company/setup", FakeReply::json(200, json::Json::object()));
  std::string error;
  {
    // The fault is confined to these braces, so the dump afterwards reads normally.
    FailingStatement failing(database(), "key = 'cloud_access_token'");
    error = refused("company_setup", {{"payload", {{"legalName", "Andes S.A."}, {"need_invoice", true}}}});
  }
  // An unreadable token isn't taken for a missing one: with no token the command saves locally and
  // answers with success, as CloudOutcomesOnlyChangeTheAnswer shows.
  EXPECT_EQ(error, std::string("Error leyendo el token de la nube: ") + db::kWriteFaultMessage);
  EXPECT_EQ(table_dump(database(), tables), before);
  EXPECT_TRUE(cloud.requests().empty());
}

// Every member of the form goes to the cloud: each is refused above its bound
// before anything is saved or sent, a secret without its text.
TEST_F(CompanySetup, TextsAndFilesAboveTheirBoundsSaveAndSendNothing) {
  sign_in(7, 42, {"setting_system"});
  ok("get_device_id");  // the identity the command stores on first use
  cloud.script("POST", "/company/setup", FakeReply::json(200, json::Json::object()));
  const std::vector<std::string> tables = {"companies", "pos_settings_snapshot", "app_meta", "issuers_local",
                                           "warehouses", "signature_files_local"};
  const auto before = table_dump(database(), tables);
  // One character over the bound that applies to members without a bound of their own.
  const std::string over_a_note(text::kNoteBound + 1, 'n');
  struct Case {
    const char* label;
    json::Json args;
    std::string refusal;
  };
  // Apart from the code in the list, the sizes are one over their bound, so a check that is off by
  // one shows here. The code is held to its own 64 characters even inside a list, while a text
  // nested in extra falls under the general 2000. The signature file is one byte over before it is
  // encoded.
  const Case cases[] = {
      {"legal name", {{"payload", {{"legalName", std::string(text::kNameBound + 1, 'x')}}}},
       "La razón social no puede tener más de 150 caracteres."},
      {"SRI password", {{"payload", {{"clave_sri", std::string(text::kSecretBound + 1, 's')}}}},
       "La clave del SRI no puede tener más de 256 caracteres."},
      {"code sent as a list", {{"payload", {{"codigo_establecimiento", json::Json::array({over_a_note})}}}},
       "El código del establecimiento no puede tener más de 64 caracteres."},
      {"member the save does not read", {{"payload", {{"extra", {{"a", over_a_note}}}}}},
       "Un dato de la empresa no puede tener más de 2000 caracteres."},
      {"member's name", {{"payload", {{std::string(text::kLabelBound + 1, 'k'), 1}}}},
       "El nombre de un dato de la empresa no puede tener más de 50 caracteres."},
      {"signature file",
       {{"payload", json::Json::object()},
        {"firma", "data:application/x-pkcs12;base64," + text::base64_encode(std::string(
                                                            company::kMaxSignatureFileBytes + 1, 'x'))}},
       "El archivo de la firma no puede pesar más de 4 MB."},
      {"signature's name", {{"payload", json::Json::object()}, {"firmaName", std::string(text::kPathBound + 1, 'f')}},
       "El nombre del archivo de la firma no puede tener más de 4096 caracteres."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole text is compared, so a refusal that repeated the secret would fail.
    EXPECT_EQ(refused("company_setup", c.args), c.refusal);
    EXPECT_EQ(table_dump(database(), tables), before);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(CompanySetup, LocalFailuresFailTheCommandAndSendNothing) {
  // The session belongs to company 99 while the only company row is 42.
  sign_in(7, 99, {"setting_system"});
  EXPECT_EQ(refused("company_setup", {{"payload", {{"legalName", "X"}}}}),
            "La empresa local no coincide con la sesión.");
  EXPECT_EQ(value("SELECT legal_name || '|' || global_permissions_json FROM companies"),
            R"(Andes|{"initial_setup_pending":true,"pos":true})");
  // No done marker and no invoicing keys: the refused save left nothing half set up.
  EXPECT_EQ(value("SELECT COUNT(*) FROM app_meta WHERE key = 'initial_setup_done' OR key LIKE 'fe%'"), "0");

  // A logo alone isn't enough: payload is required, and the refusal names both the argument and
  // the command.
  EXPECT_EQ(refused("company_setup", {{"logo", "x"}}),
            "Dato inválido en «payload» del comando company_setup: es obligatorio y no llegó");
  // The image is 5001 by 1, one pixel too wide and otherwise tiny, so the pixel limit refuses it
  // and not the byte limit. The session still names company 99, so the image is checked before the
  // company is compared with the session.
  EXPECT_EQ(refused("company_setup", {{"payload", json::Json::object()},
                                      {"logo", data_url("image/gif", gif_bytes(5001, 1))}}),
            "La imagen del logo es demasiado grande: el máximo es 10 MB y 5000 × 5000 píxeles.");

  exec("DELETE FROM companies");
  // With company 0 in the session and no company row, there is nothing to save into, and the
  // refusal says so instead of speaking of a mismatch.
  sign_in(7, 0, {"setting_system"});
  EXPECT_EQ(refused("company_setup", {{"payload", json::Json::object()}}), "No hay empresa local registrada.");
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
}  // namespace mq::testing
