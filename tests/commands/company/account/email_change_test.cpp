// The account e-mail change: the address and code checks, the cloud steps,
// and the one local transaction after the cloud accepted the code.
#include <gtest/gtest.h>

#include "commands/company/company/company_fixture.hpp"

namespace mq::testing {
namespace {

// Two companies, 42 and 50, and two users of company 42, with user 7 signed in. Each test scripts
// the cloud's answer, runs a command and compares the local copies of the address through
// emails(). User 8 and company 50 are there to show how far a change reaches.
class EmailChange : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    seed_company(42, "1790012345001");
    seed_company(50, "0999999999001");
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, updated_at) VALUES "
         "(7, 42, 'Ana', 'ana@andes.ec', 'h', 'l7', 'x'), (8, 42, 'Luis', 'luis@andes.ec', 'h', 'l8', 'x')");
    sign_in(7, 42, {});
  }
  // Lists the five copies in a fixed order: companies 42 and 50, users 7 and 8, then the session.
  // The expected lists below depend on that order.
  std::vector<std::string> emails() {
    auto out = rows("SELECT email FROM companies ORDER BY remote_id");
    for (const auto& u : rows("SELECT email FROM desktop_users ORDER BY remote_id")) out.push_back(u);
    out.push_back(value("SELECT user_email FROM auth_session"));
    return out;
  }
};

TEST_F(EmailChange, StartSendsTheNormalisedAddress) {
  cloud.script("POST", "/account/email/change-start", FakeReply::json(200, {{"token", "chg-1"}, {"ttl", 600}}));
  EXPECT_EQ(ok("account_email_change_start", {{"newEmail", "  Nuevo.Dueno@Andes.EC "}}),
            (json::Json{{"token", "chg-1"}, {"ttl", 600}}));
  const auto sent = cloud.requests("POST", "/account/email/change-start").at(0);
  EXPECT_EQ(sent.json()["new_email"], "nuevo.dueno@andes.ec");
  EXPECT_EQ(sent.json()["device_id"], value("SELECT value FROM app_meta WHERE key = 'device_id'"));
  EXPECT_EQ(sent.header("authorization"), "Bearer hdr.payload.sig");
}

TEST_F(EmailChange, AddressesAndCodesAreCheckedBeforeAnythingIsSent) {
  const std::string invalid = "Escribe un correo válido (ejemplo: nombre@empresa.com).";
  struct Case {
    const char* command;
    json::Json args;
    std::string error;
  };
  const Case cases[] = {
      {"account_email_change_start", {{"newEmail", "   "}}, "Escribe el correo nuevo."},
      {"account_email_change_start", {{"newEmail", "sin-arroba.com"}}, invalid},
      {"account_email_change_start", {{"newEmail", "nombre.apellido@empresa"}}, invalid},
      {"account_email_change_start", {{"newEmail", "a@b@c.com"}}, invalid},
      {"account_email_change_verify", {{"token", "t"}, {"code", "12345"}}, "El código son 6 dígitos."},
      {"account_email_change_verify", {{"token", "t"}, {"code", "1234567"}}, "El código son 6 dígitos."},
      {"account_email_change_verify", {{"token", "t"}, {"code", "12a456"}}, "El código son 6 dígitos."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(refused(c.command, c.args), c.error);
  }
  // The empty request log shows that the refusals were all decided on the desktop.
  EXPECT_TRUE(cloud.requests().empty());

  // Judged only up to the second "@".
  cloud.script("POST", "/account/email/change-start", FakeReply::json(200, json::Json::object()));
  // Here the part between the first and second "@" is "b.c", which has its dot, so the address
  // passes and is sent.
  EXPECT_EQ(ok("account_email_change_start", {{"newEmail", "a@b.c@d"}}), json::Json::object());
}

TEST_F(EmailChange, VerifyWritesEveryLocalCopyInOneGo) {
  cloud.script("POST", "/account/email/change-verify",
               FakeReply::json(200, {{"email", " nuevo@andes.ec "}, {"user_id", 7}}).times(1));
  // The code is trimmed before its length is judged, so " 123456 " counts as six digits. The
  // answer keeps the cloud's spaces around the address; only the stored copies are trimmed.
  EXPECT_EQ(ok("account_email_change_verify", {{"token", "chg-1"}, {"code", " 123456 "}}),
            (json::Json{{"email", " nuevo@andes.ec "}, {"user_id", 7}}));
  EXPECT_EQ(cloud.requests("POST", "/account/email/change-verify").at(0).json()["code"], "123456");
  // Both companies take the new address, company 50 included, and so do user 7 and the session.
  // User 8 keeps the old one.
  EXPECT_EQ(emails(), (std::vector<std::string>{"nuevo@andes.ec", "nuevo@andes.ec", "nuevo@andes.ec",
                                                "luis@andes.ec", "nuevo@andes.ec"}));

  // Another user's id leaves the session as it was.
  cloud.script("POST", "/account/email/change-verify",
               FakeReply::json(200, {{"email", "luis2@andes.ec"}, {"user_id", 8}}).times(1));
  ok("account_email_change_verify", {{"token", "chg-2"}, {"code", "123456"}});
  EXPECT_EQ(emails(), (std::vector<std::string>{"luis2@andes.ec", "luis2@andes.ec", "nuevo@andes.ec",
                                                "luis2@andes.ec", "nuevo@andes.ec"}));

  // Without a usable user id only the companies change.
  for (const json::Json& id : {json::Json(7.5), json::Json("7"), json::Json(nullptr)}) {
    // The id must be a whole JSON number: 7.5, the string "7" and null are not turned into user 7.
    // The companies still change, and both users and the session keep what the earlier steps left.
    SCOPED_TRACE(id.dump());
    cloud.script("POST", "/account/email/change-verify",
                 FakeReply::json(200, {{"email", "otro@andes.ec"}, {"user_id", id}}).times(1));
    ok("account_email_change_verify", {{"token", "chg-3"}, {"code", "123456"}});
    EXPECT_EQ(emails(), (std::vector<std::string>{"otro@andes.ec", "otro@andes.ec", "nuevo@andes.ec",
                                                  "luis2@andes.ec", "nuevo@andes.ec"}));
  }
}

TEST_F(EmailChange, NothingIsWrittenWhenTheCloudOrTheLocalSaveFails) {
  // Taken once and compared once at the end, so it covers the refused code, the expired code, the
  // blank address and the failed save together.
  const auto before = emails();
  cloud.script("POST", "/account/email/change-verify",
               FakeReply::json(422, {{"message", "El código no es válido."}}).times(1));
  EXPECT_EQ(refused("account_email_change_verify", {{"token", "t"}, {"code", "123456"}}), "El código no es válido.");
  // The cloud keeps the change and judges its expiry; the desktop shows its word.
  cloud.script("POST", "/account/email/change-verify",
               FakeReply::json(410, {{"message", "El código expiró. Solicita uno nuevo."}}).times(1));
  EXPECT_EQ(refused("account_email_change_verify", {{"token", "t"}, {"code", "123456"}}),
            "El código expiró. Solicita uno nuevo.");
  // The cloud accepted the code but sent only spaces as the address. There is nothing to store, so
  // the message sends the user to look up the current value.
  cloud.script("POST", "/account/email/change-verify", FakeReply::json(200, {{"email", "  "}, {"user_id", 7}}).times(1));
  EXPECT_EQ(refused("account_email_change_verify", {{"token", "t"}, {"code", "123456"}}),
            "El servidor confirmó el cambio pero no devolvió el correo nuevo. Vuelve a abrir Configuración para ver "
            "el valor actual.");

  // The trigger makes the session's update fail with "bloqueado", which the command adds to its
  // own wording. Company and user addresses must then be unchanged too, which holds only if all
  // the writes share one transaction.
  exec("CREATE TRIGGER t BEFORE UPDATE OF user_email ON auth_session BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
  cloud.script("POST", "/account/email/change-verify",
               FakeReply::json(200, {{"email", "nuevo@andes.ec"}, {"user_id", 7}}).times(1));
  EXPECT_EQ(refused("account_email_change_verify", {{"token", "t"}, {"code", "123456"}}),
            "No se pudo actualizar la sesión: bloqueado");
  EXPECT_EQ(emails(), before);
}

TEST_F(EmailChange, WithoutATokenNothingIsSent) {
  // This token has no dot and is not accepted as a cloud token. The arguments below are all well
  // formed, so the missing token is the one reason left for refusing.
  sign_in(7, 42, {}, "sin-punto");
  const std::string no_token =
      "No se pudo autenticar con la nube. Revisa tu conexión a internet e inténtalo de nuevo.";
  EXPECT_EQ(refused("account_email_change_start", {{"newEmail", "a@b.ec"}}), no_token);
  EXPECT_EQ(refused("account_email_change_verify", {{"token", "t"}, {"code", "123456"}}), no_token);
  EXPECT_EQ(refused("account_email_change_resend", {{"token", "t"}}), no_token);
  EXPECT_TRUE(cloud.requests().empty());

  // The kept token of app_meta serves after sign-out too.
  exec("DELETE FROM auth_session");
  // With the session row deleted, the bearer token seen below can come only from the kept one.
  keep_token("kept.token.value");
  cloud.script("POST", "/account/email/change-resend", FakeReply::json(200, {{"sent", true}}));
  EXPECT_EQ(ok("account_email_change_resend", {{"token", "chg-1"}}), (json::Json{{"sent", true}}));
  const auto sent = cloud.requests("POST", "/account/email/change-resend").at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer kept.token.value");
  EXPECT_EQ(sent.json()["token"], "chg-1");
}

}  // namespace
}  // namespace mq::testing
