// The two recovery exchanges on the wire: address, headers and how every
// answer is judged.
#include <gtest/gtest.h>

#include "cloud/http_client.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {
namespace {

namespace recovery = invoice_recovery;

// Scripts one reply at a time on a fake cloud and checks what the recovery calls make of it. A
// usable answer comes back as its data alone, and a failure becomes one of these two fixed texts.
// The second is for a cloud that lacks the path (404 or 405); everything else, from a refused
// connection to an unreadable body, gets the general one.
constexpr const char* kGeneral = "No pudimos consultar al SRI ahora. Inténtalo más tarde.";
constexpr const char* kNoPath = "Esta versión de la nube aún no permite esta consulta.";

TEST(RecoveryRequests, KeyStatusAnswers) {
  struct Case {
    const char* label;
    FakeReply reply;
    // Empty means the call must fail. The text "null" is a success whose answer had no data.
    std::optional<std::string> data;  // the answered data's text, or
    const char* error;                // the failure
  };
  // Success has to be the JSON value true: the text "true" is refused. The HTTP status counts
  // before the body, so a 404 that claims success still fails, and the cloud's own message in the
  // 403 does not reach the user.
  const Case cases[] = {
      {"data", FakeReply::json(200, {{"success", true}, {"data", {{"status", "ABSENT"}}}}), R"({"status":"ABSENT"})",
       nullptr},
      {"no data", FakeReply::json(200, {{"success", true}}), "null", nullptr},
      {"success as text", FakeReply::json(200, {{"success", "true"}, {"data", 1}}), std::nullopt, kGeneral},
      {"success false", FakeReply::json(200, {{"success", false}, {"data", 1}}), std::nullopt, kGeneral},
      {"not JSON", FakeReply::text(200, "<html>"), std::nullopt, kGeneral},
      {"not found", FakeReply::json(404, {{"success", true}}), std::nullopt, kNoPath},
      {"method refused", FakeReply::status(405), std::nullopt, kNoPath},
      {"forbidden", FakeReply::json(403, {{"message", "token vencido"}}), std::nullopt, kGeneral},
      {"server error", FakeReply::status(503), std::nullopt, kGeneral},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new cloud for each case, so the single request counted below is this case's own.
    FakeCloud cloud;
    cloud.script("POST", "/invoice/key-status", c.reply);
    // The doubled slash checks that trailing slashes of the configured address are dropped; the
    // target below has just one before "invoice".
    auto answer = recovery::post_key_status(cloud.base_url() + "//", "a.b", json::Json{{"secuencial", 7}});
    if (c.data) {
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      EXPECT_EQ(answer->dump(), *c.data);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().message, c.error);
    }
    const auto asked = cloud.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, "/invoice/key-status");
    EXPECT_EQ(asked[0].target, "/api/desktop-sync/v1/invoice/key-status");
  }
  // No HTTP answer exists here, yet the caller sees the same general text as for a server error.
  auto refused = recovery::post_key_status(FakeCloud::refused_base_url(), "a.b", json::Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kGeneral);
}

TEST(RecoveryRequests, StatusByKeyNeedsAReadableFiscalAnswer) {
  struct Case {
    const char* label;
    json::Json data;
    bool readable;
  };
  // The envelope is successful in each case, so only the data decides. A state of two blanks
  // counts as missing, and a numeric clave_acceso spoils the answer although its state is fine.
  const Case cases[] = {
      {"authorised", {{"estado_autorizacion", "AUTORIZADO"}, {"xml_autorizado", "<factura/>"}}, true},
      {"blank state", {{"estado_autorizacion", "  "}}, false},
      {"typed key of another type", {{"estado_autorizacion", "AUTORIZADO"}, {"clave_acceso", 5}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeCloud cloud;
    cloud.script("POST", "/invoice/status", FakeReply::json(200, {{"success", true}, {"data", c.data}}));
    auto answer = recovery::post_status_by_key(cloud.base_url(), "a.b", json::Json{{"clave_acceso", "1"}});
    if (c.readable) {
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      // Readable data is passed on unchanged, with the authorised XML still in it.
      EXPECT_EQ(answer->dump(), c.data.dump());
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().message, kGeneral);
    }
  }
}

TEST(RecoveryRequests, EveryInvoiceRequestCarriesTheVersionHeader) {
  FakeCloud cloud;
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"success", true}}));
  // Takes a path outside the two exchanges, to show that the header comes from the request builder
  // and not from the calls that use it.
  auto request = recovery::invoice_recovery_request(cloud.base_url() + "/invoice/send-email");
  EXPECT_EQ(request.method, cloud::Method::Post);
  ASSERT_TRUE(cloud::shared_http_client().send(request).ok());
  const auto asked = cloud.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].header("x-desktop-invoice-recovery-version"), "1");
  // The count matters as well as the value: a header added both by the builder and by the client
  // would arrive twice.
  EXPECT_EQ(asked[0].header_count("x-desktop-invoice-recovery-version"), 1u);
}

}  // namespace
}  // namespace mq::testing
