// The owner check of a signature chosen on the page, before it is saved.
#include <gtest/gtest.h>

#include "commands/company/company/company_fixture.hpp"
#include "commands/company/company/p12_maker.hpp"
#include "core/text/base64.hpp"
#include "core/time/clock.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

// Built once, on the first get(), and handed out const, so the tests share the files and none can
// alter them for the next.
struct OwnerFiles {
  static const OwnerFiles& get() {
    static const OwnerFiles files;
    return files;
  }
  std::vector<std::uint8_t> natural_person;  // serialNumber: the 10-digit C.I.
  std::vector<std::uint8_t> ruc_in_extension;
  std::vector<std::uint8_t> eleven_digits;
  std::vector<std::uint8_t> other_person;
  std::vector<std::uint8_t> two_keys;

 private:
  OwnerFiles() {
    TempDir a, b, c, d, e;
    P12Request request;
    request.subject = "/CN=ANA MARIA PEREZ/serialNumber=1712345678";
    natural_person = make_p12(a.path(), request);
    // CERT-77 holds no identity number, so the RUC of this file can come only from the extension.
    request.subject = "/CN=FERRETERIA ANDES/serialNumber=CERT-77";
    request.extensions = {"1.3.6.1.4.1.37746.3.11=ASN1:UTF8String:1790012345001"};
    ruc_in_extension = make_p12(b.path(), request);
    // Otherwise the two files below would carry the RUC 1790012345001 as well, and serialNumber
    // would not be their only source of an owner.
    request.extensions.clear();
    request.subject = "/CN=ANA MARIA PEREZ/serialNumber=17123456780";
    eleven_digits = make_p12(c.path(), request);
    request.subject = "/CN=OTRA PERSONA/serialNumber=0999999999";
    other_person = make_p12(d.path(), request);
    two_keys = make_two_key_p12(e.path(), "clave-firma");
  }
};

class SignatureOwner : public CompanyFixture {
 protected:
  // The clock override is not part of the fixture object, so it is dropped here even when a test
  // ends early.
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    CompanyFixture::TearDown();
  }
  json::Json check(const std::vector<std::uint8_t>& file, const std::string& pass = "clave-firma") {
    return {{"firma", p12_data_url(file)}, {"password", pass}};
  }
};

TEST_F(SignatureOwner, AcceptsTheCompanyByRucOrByTheIdentityCardItBeginsWith) {
  const auto& f = OwnerFiles::get();
  seed_company(42, "1712345678001");
  // The card number 1712345678 is the start of the RUC 1712345678001, so the owner matches.
  EXPECT_EQ(ok("check_signature_owner", check(f.natural_person)), (json::Json{{"owner_readable", true}}));
  // The same file as bare Base64.
  EXPECT_EQ(ok("check_signature_owner",
               {{"firma", text::base64_encode(f.natural_person)}, {"password", "clave-firma"}}),
            (json::Json{{"owner_readable", true}}));
  EXPECT_EQ(refused("check_signature_owner", check(f.other_person)), "La firma pertenece a otra persona.");
  // Eleven digits are neither a card nor a RUC, so no owner can be read, and that is an answer,
  // not a refusal. The 0999999999 above can be read and differs, so it is refused.
  EXPECT_EQ(ok("check_signature_owner", check(f.eleven_digits)), (json::Json{{"owner_readable", false}}));

  // Now the extension's RUC matches in full, while 1712345678, accepted a moment ago, no longer
  // begins the company's RUC.
  exec("UPDATE companies SET ruc = '1790012345001'");
  EXPECT_EQ(ok("check_signature_owner", check(f.ruc_in_extension)), (json::Json{{"owner_readable", true}}));
  EXPECT_EQ(refused("check_signature_owner", check(f.natural_person)), "La firma pertenece a otra persona.");
  EXPECT_EQ(refused("check_signature_owner", check(f.two_keys)),
            "La firma debe contener un único certificado de titular.");
}

TEST_F(SignatureOwner, RefusesInTheOrderOfItsChecks) {
  const auto& f = OwnerFiles::get();
  // Must run before a company is seeded: the file is bad too, so the answer shows that the company
  // is looked up first.
  EXPECT_EQ(refused("check_signature_owner", {{"firma", "no es base64"}, {"password", "x"}}),
            "No se encontró la identificación de la empresa.");
  seed_company(42, "1712345678001");
  const std::string too_big_text = "Selecciona una firma .p12 o .pfx de hasta 4 MB.";
  struct Case {
    const char* label;
    json::Json args;
    std::string error;
  };
  // The limit is on the decoded bytes: 4194304 and 4194305 bytes both encode to 5592408
  // characters, so the length of the text cannot tell the accepted file from the refused one.
  const Case cases[] = {
      {"not Base64", {{"firma", "no es base64"}, {"password", "x"}}, too_big_text},
      {"data URL without a comma", {{"firma", "data:application/x-pkcs12;base64"}, {"password", "x"}}, too_big_text},
      {"one byte above 4 MB",
       {{"firma", text::base64_encode(std::string(4 * 1024 * 1024 + 1, 'x'))}, {"password", "x"}},
       too_big_text},
      {"wrong pass phrase", check(f.natural_person, "otra-clave"), "No se pudo abrir la firma con esa clave."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("check_signature_owner", c.args), c.error);
  }
  // Exactly 4 MB is examined: not a signature file, so not readable.
  EXPECT_EQ(ok("check_signature_owner",
               {{"firma", text::base64_encode(std::string(4 * 1024 * 1024, 'x'))}, {"password", "x"}}),
            (json::Json{{"owner_readable", false}}));

  // An expired signature is refused before the RUC is looked at.
  exec("UPDATE companies SET ruc = '17123456'");
  time::for_test_set_now(time::now() + std::chrono::hours(24 * 400));
  EXPECT_EQ(refused("check_signature_owner", check(f.natural_person)), "La firma no está vigente.");
  // Back to the real clock, or the RUC cases below would still be answered with the expiry.
  time::for_test_set_now(std::nullopt);
  // Each entry is an SQL literal with its own quotes, so that NULL can be a real null. A blank at
  // either end is enough for a refusal: the RUC is not trimmed.
  for (const char* ruc : {"'1712345678'", "' 1712345678001'", "'1712345678001 '", "NULL"}) {
    SCOPED_TRACE(ruc);
    exec(std::string("UPDATE companies SET ruc = ") + ruc);
    EXPECT_EQ(refused("check_signature_owner", check(f.natural_person)), "La empresa necesita un RUC válido.");
  }
}

}  // namespace
}  // namespace mq::testing
