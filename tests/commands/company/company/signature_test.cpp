// The stored electronic signature: reading its holder certificate, its state
// for the page, the file handed back, and the pass phrase.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/company/company/company_fixture.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/p12_maker.hpp"
#include "core/text/base64.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/secrets.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

// Signature files are slow to make: each kind is made once for the suite.
class SignatureFiles {
 public:
  static const SignatureFiles& get() {
    static const SignatureFiles files;
    return files;
  }
  std::vector<std::uint8_t> valid, legacy, with_ca, key_only, bmp;

 private:
  // The request goes back to its defaults between kinds, so an option set for one file does not
  // reach the next. The legacy file differs from the valid one only in its encryption, and the 30
  // days belong to the file with the authority alone.
  SignatureFiles() {
    TempDir a, b, c, d, e;
    valid = make_p12(a.path(), P12Request{});
    P12Request request;
    request.legacy = true;
    legacy = make_p12(b.path(), request);
    request = P12Request{};
    request.days = 30;
    request.with_ca = true;
    with_ca = make_p12(c.path(), request);
    request = P12Request{};
    request.key_only = true;
    key_only = make_p12(d.path(), request);
    request = P12Request{};
    request.subject = "/CN=JOSÉ ÑANDÚ/serialNumber=1712345678";
    request.bmp_strings = true;
    bmp = make_p12(e.path(), request);
  }
};

// Flattens either outcome into one string, so a table of cases can hold successes and failures
// side by side. The "ok: " prefix keeps a subject from being taken for an error, and the message
// is shown only for Unreadable, as WrongPassword says enough by its kind.
std::string read_error_text(const std::variant<company::SignatureCertificate, company::SignatureReadError>& r) {
  if (const auto* e = std::get_if<company::SignatureReadError>(&r)) {
    return e->kind == company::SignatureReadFailure::WrongPassword ? "WrongPassword" : "Unreadable: " + e->message;
  }
  return "ok: " + std::get<company::SignatureCertificate>(r).subject;
}

TEST(ReadSignatureCertificate, OpensCurrentAndLegacyFilesAndNamesEachFailure) {
  const auto& f = SignatureFiles::get();
  const std::vector<std::uint8_t> not_p12 = {'n', 'o', ' ', 'p', '1', '2'};
  struct Case {
    const char* label;
    const std::vector<std::uint8_t>* file;
    const char* pass;
    std::string expected;
  };
  // A wrong pass phrase must come out as WrongPassword under both encryptions and not as a damaged
  // file, since the page shows the two differently. The entries point into the shared static
  // files, which outlive the table.
  const Case cases[] = {
      {"current encryption", &f.valid, "clave-firma", "ok: ANA MARIA PEREZ"},
      {"RC2-40 and 3DES", &f.legacy, "clave-firma", "ok: ANA MARIA PEREZ"},
      {"wrong pass phrase", &f.valid, "otra-clave", "WrongPassword"},
      {"wrong pass phrase, legacy", &f.legacy, "otra-clave", "WrongPassword"},
      {"key without certificate", &f.key_only, "clave-firma",
       "Unreadable: el archivo no contiene el certificado del titular"},
      {"BMPString common name: the whole subject line", &f.bmp, "clave-firma",
       "ok: CN=JOSÉ ÑANDÚ, serialNumber=1712345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_error_text(company::read_signature_certificate(*c.file, c.pass)), c.expected);
  }
  // Any other failure carries OpenSSL's own text, for the log.
  auto corrupt = company::read_signature_certificate(not_p12, "clave-firma");
  // Has to stop the test here: std::get below throws when the variant holds the certificate
  // instead.
  ASSERT_TRUE(std::holds_alternative<company::SignatureReadError>(corrupt));
  EXPECT_EQ(std::get<company::SignatureReadError>(corrupt).kind, company::SignatureReadFailure::Unreadable);
  // The wording is the library's and may change with it, so only its presence is checked.
  EXPECT_FALSE(std::get<company::SignatureReadError>(corrupt).message.empty());
}

TEST(ReadSignatureCertificate, HolderExpiryIsTheHoldersNotTheAuthoritys) {
  // The files are made on first use, which takes seconds under the sanitizers.
  const auto& files = SignatureFiles::get();
  // Read after the files exist. The check on not_before allows one second past this instant, which
  // a time taken before the slow file making could miss.
  const auto before = time::now();
  auto read = company::read_signature_certificate(files.with_ca, "clave-firma");
  ASSERT_TRUE(std::holds_alternative<company::SignatureCertificate>(read)) << read_error_text(read);
  const auto& cert = std::get<company::SignatureCertificate>(read);
  // Both divisions drop the remainder: a 30-day certificate made moments ago has 719 full hours
  // left, and 719 / 24 gives 29. Exactly 720 hours gives 30, hence the range of two values below.
  const auto days = std::chrono::duration_cast<std::chrono::hours>(cert.not_after - before).count() / 24;
  EXPECT_GE(days, 29);
  EXPECT_LE(days, 30);  // the authority's runs ten years
  EXPECT_LE(cert.not_before, before + std::chrono::seconds(1));
}

// Each test starts with a seeded company and a session holding setting_system, but with no
// signature, pass phrase or issuer. The tests add these one at a time through the helpers, because
// the answers depend on which of them are present.
class SignatureCommands : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    seed_company(42, "1790012345001");
    sign_in(7, 42, {"setting_system"});
  }

  // The row and the file as the company settings save leaves them.
  fs::path store_file(const std::vector<std::uint8_t>& bytes, const std::string& key = "sridata") {
    const fs::path path = m_files.path() / (key + ".p12");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // The values become part of the statement's text, so key and path must hold no single quote.
    // The file_name given here differs from the name on disk, sridata.p12, which lets a test see
    // that the page is shown the former.
    exec("INSERT OR REPLACE INTO signature_files_local (issuer_type, file_name, file_path, file_size, uploaded_at) "
         "VALUES ('" + key + "', 'mi firma.p12', '" + path.string() + "', " + std::to_string(bytes.size()) +
         ", '2025-02-01T10:00:00+00:00')");
    return path;
  }
  // Writes to app_meta directly, past set_signature_passphrase and its checks, so a test can also
  // store a blank pass phrase, which the command refuses.
  void store_pass(const std::string& pass, const std::string& key = "sridata") {
    auto p = platform::protect_secret(pass);
    // A failure leaves only this helper; the calling test is marked failed but goes on.
    ASSERT_TRUE(p.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('signature_passphrase:" + key + "', '" +
         *p + "', 'x')");
  }
  // The row that set_signature_passphrase looks for before it saves; one that is not active counts
  // as none.
  void add_issuer(bool active = true) {
    exec(std::string("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, is_active, updated_at) "
                     "VALUES (42, 'sridata', '1790012345001', 'Andes', ") +
         (active ? "1" : "0") + ", 'x')");
  }

  TempDir m_files;
};

TEST_F(SignatureCommands, StatusFollowsTheRowTheFileAndThePassPhrase) {
  const auto& f = SignatureFiles::get();
  // Having no signature is a normal answer, not an error, and a missing or blank issuerType stands
  // for sridata.
  EXPECT_EQ(ok("get_local_signature"), (json::Json{{"has", false}, {"issuer_type", "sridata"}}));
  EXPECT_EQ(ok("get_local_signature", {{"issuerType", "   "}}),
            (json::Json{{"has", false}, {"issuer_type", "sridata"}}));

  const fs::path file = store_file(f.valid);
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "no_passphrase");
  // A stored pass phrase of blanks counts as none, so it gives no_passphrase and not
  // wrong_password.
  store_pass("   ");
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "no_passphrase");
  store_pass("otra-clave");
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "wrong_password");
  // The command still succeeds with a wrong pass phrase; the cause goes to the log.
  EXPECT_NE(log_text().find("get_local_signature: no se pudo leer el .p12 local: WrongPassword"), std::string::npos);
  store_pass("clave-firma");

  // The blanks around the type are trimmed, or the row stored under sridata would not be found.
  const json::Json status = ok("get_local_signature", {{"issuerType", " sridata "}});
  EXPECT_EQ(status["has"], true);
  EXPECT_EQ(status["issuer_type"], "sridata");
  EXPECT_EQ(status["file_name"], "mi firma.p12");
  EXPECT_EQ(status["file_size"], f.valid.size());
  EXPECT_EQ(status["uploaded_at"], "2025-02-01T10:00:00+00:00");
  EXPECT_EQ(status["cert_subject"], "ANA MARIA PEREZ");
  EXPECT_EQ(status["cert_status"], "ok");
  ASSERT_TRUE(status["expires_at"].is_string());
  // The dates depend on when the file was made, so only their format is checked.
  EXPECT_TRUE(time::parse_rfc3339(status["expires_at"].get<std::string>()).has_value());
  EXPECT_TRUE(time::parse_rfc3339(status["valid_from"].get<std::string>()).has_value());

  // Past its expiry the certificate still reads "ok", with that date.
  time::for_test_set_now(time::now() + std::chrono::hours(24 * 800));
  const json::Json expired = ok("get_local_signature");
  // The clock goes back right after the one call that needs it, so the steps below run at the real
  // time.
  time::for_test_set_now(std::nullopt);
  EXPECT_EQ(expired["cert_status"], "ok");
  EXPECT_EQ(expired["expires_at"], status["expires_at"]);

  // Opening without append empties the file first, so the text replaces the whole signature. The
  // right pass phrase is still stored, so the failure can come only from the content.
  std::ofstream(file, std::ios::binary) << "esto no es un p12";
  const json::Json unreadable = ok("get_local_signature");
  EXPECT_EQ(unreadable["cert_status"], "unreadable");
  EXPECT_TRUE(unreadable["expires_at"].is_null());
  EXPECT_TRUE(unreadable["cert_subject"].is_null());
  EXPECT_NE(log_text().find("get_local_signature: no se pudo leer el .p12 local: Unreadable(\""), std::string::npos);

  fs::remove(file);
  // With the pass phrase gone too, no_passphrase would fit as well; missing_file shows that the
  // file is looked for first.
  exec("DELETE FROM app_meta WHERE key = 'signature_passphrase:sridata'");
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "missing_file");
}

TEST_F(SignatureCommands, ReadSignatureFileHandsBackTheStoredBytes) {
  EXPECT_EQ(refused("read_signature_file"), "No hay firma electrónica guardada localmente.");
  // No pass phrase is stored in this test: the bytes are handed back as they lie on disk, without
  // being opened.
  const auto& bytes = SignatureFiles::get().legacy;
  const fs::path file = store_file(bytes);
  EXPECT_EQ(ok("read_signature_file", {{"issuerType", nullptr}}), text::base64_encode(bytes));
  // An empty file can be read, so it gives empty text. Only a file that is gone, below, is an
  // error, with another sentence than a missing row.
  std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
  EXPECT_EQ(ok("read_signature_file"), "");
  fs::remove(file);
  EXPECT_EQ(refused("read_signature_file"), "No se pudo leer el archivo de firma local: el archivo o la carpeta no existe.");
}

TEST_F(SignatureCommands, PassPhraseIsRefusedWithoutAnActiveIssuerOrPermission) {
  store_file(SignatureFiles::get().valid);
  struct Case {
    const char* label;
    json::Json args;
    std::string error;
  };
  // No issuer exists yet for any of these, so the first case also shows that a blank value is
  // refused before the issuer is looked for.
  const Case cases[] = {
      {"blank", {{"value", "  \t "}}, "La clave de la firma no puede estar vacía."},
      {"no issuer",
       {{"value", "clave-firma"}},
       "Configura primero la facturación electrónica (certificado .p12) en Configuración → Empresa antes de "
       "guardar la clave."},
      {"additional RUC key never finds an issuer",
       {{"value", "clave-firma"}, {"issuerType", "rucadicional:5"}},
       "Configura primero la facturación electrónica (certificado .p12) en Configuración → Empresa antes de "
       "guardar la clave."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("set_signature_passphrase", c.args), c.error);
  }
  // An issuer that is switched off gets the same sentence as no issuer at all.
  add_issuer(/*active=*/false);
  EXPECT_EQ(refused("set_signature_passphrase", {{"value", "clave-firma"}}), cases[1].error);
  // With the issuer active, the permission is the one thing left that can refuse the save.
  exec("UPDATE issuers_local SET is_active = 1");
  sign_in(7, 42, {"Pos_view"});
  EXPECT_EQ(refused("set_signature_passphrase", {{"value", "clave-firma"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  // Counts the keys of every issuer type, so a row left by any refusal above would show, the one
  // for rucadicional:5 included.
  EXPECT_EQ(value("SELECT COUNT(*) FROM app_meta WHERE key LIKE 'signature_passphrase:%'"), "0");
  EXPECT_EQ(ok("get_signature_passphrase_configured"), false);
}

TEST_F(SignatureCommands, PassPhraseIsStoredTrimmedAndProtectedWithAWarningWhenItDoesNotOpenTheFile) {
  store_file(SignatureFiles::get().valid);
  add_issuer();
  // Null means saved with nothing to report; a pass phrase that does not open the file is saved
  // too, but answers with a sentence.
  EXPECT_EQ(ok("set_signature_passphrase", {{"value", "  clave-firma  "}}), nullptr);
  EXPECT_EQ(ok("get_signature_passphrase_configured", {{"issuerType", ""}}), true);
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "ok");

  const std::string stored = value("SELECT value FROM app_meta WHERE key = 'signature_passphrase:sridata'");
  // Two sides of one rule: the clear text must not appear in the column, and unprotecting must
  // give it back without the blanks typed around it, so trimming comes before protecting.
  EXPECT_EQ(stored.find("clave-firma"), std::string::npos);
  EXPECT_EQ(platform::unprotect_secret(stored), "clave-firma");

  EXPECT_EQ(ok("set_signature_passphrase", {{"value", "otra-clave"}}),
            "No pudimos verificar la vigencia de tu firma con esa clave. Se guardó igual.");
  // Shows that the second save did replace the first, although it answered with a warning.
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "wrong_password");
}

TEST_F(SignatureCommands, AClearPassPhraseFromAnEarlierVersionIsReadAndAnUnreadableOneIsAbsent) {
  store_file(SignatureFiles::get().valid);
  // The value goes in as clear text, without protect_secret, and must still open the file.
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('signature_passphrase:sridata', 'clave-firma', 'x')");
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "ok");
  // A value that cannot be unprotected is treated as if none were stored: the status is
  // no_passphrase, not wrong_password, and the page is told that none is configured.
  exec("UPDATE app_meta SET value = 'mqsec1:AAAA' WHERE key = 'signature_passphrase:sridata'");
  EXPECT_EQ(ok("get_signature_passphrase_configured"), false);
  EXPECT_EQ(ok("get_local_signature")["cert_status"], "no_passphrase");
}

}  // namespace
}  // namespace mq::testing
