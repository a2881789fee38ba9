// How the account requests word what goes wrong on the way to the cloud.
#include "commands/company/account/cloud_requests.hpp"

#include <gtest/gtest.h>

#include "cloud/http_client.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {
namespace {

// Calls the two request functions directly, without a command in between, and reduces each outcome
// to one string: "<ok>" or the error message. Both roads can then be compared with the same
// expected texts. Each test has a fake cloud of its own, but the HTTP limits are shared by the
// process and have to be put back.
class AccountRequests : public ::testing::Test {
 protected:
  // Held answers are let go first. The limits go back to their defaults because the 200 ms set by
  // one test would otherwise stay in force for later tests in the same process.
  void TearDown() override {
    cloud.release();
    cloud::set_shared_http_limits(cloud::HttpLimits{});
  }
  std::string recovery_error(const std::string& base) {
    auto r = account::post_recovery_request(base, "auth/recovery/start", json::Json::object());
    return r.ok() ? "<ok>" : r.error().message;
  }
  std::string account_error(const std::string& base) {
    auto r = account::post_account_request(base, "account/email/change-start", "a.b", json::Json::object());
    return r.ok() ? "<ok>" : r.error().message;
  }
  FakeCloud cloud;
};

TEST_F(AccountRequests, TransportFailuresAreWordedPerRoad) {
  EXPECT_EQ(recovery_error(FakeCloud::refused_base_url()),
            "No se pudo conectar con el servidor. Revisa tu conexión a internet y vuelve a intentar.");
  EXPECT_EQ(account_error(FakeCloud::refused_base_url()),
            "No se pudo conectar con el servidor. Cambiar el correo necesita internet.");
  // A search from position 0 can match only at the start, so this checks the prefix and leaves the
  // transport's own detail after the colon open.
  EXPECT_EQ(recovery_error("http://198.51.100.7/api").rfind("Error de conexión con el servidor: ", 0), 0u);

  // The held answers below do not come before the tear-down, so both calls end by timeout. The
  // short limit makes that take a fraction of a second.
  cloud::HttpLimits short_limits;
  short_limits.request = std::chrono::milliseconds(200);
  cloud::set_shared_http_limits(short_limits);
  cloud.script("/auth/recovery/start", FakeReply::json(200, json::Json::object()).held());
  cloud.script("/account/email/change-start", FakeReply::json(200, json::Json::object()).held());
  EXPECT_EQ(recovery_error(cloud.base_url()),
            "El servidor tardó demasiado en responder y la operación no se completó. Suele pasar cuando un servicio "
            "del servidor (como el envío de correo) está caído. Espera unos minutos y vuelve a intentar.");
  EXPECT_EQ(account_error(cloud.base_url()),
            "El servidor tardó demasiado en responder. Suele pasar cuando el envío de correo del servidor está lento. "
            "Espera unos minutos y vuelve a intentar.");
}

TEST_F(AccountRequests, AnswersAreReadTheSameWayOnBothRoads) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::string expected;
  };
  // One reply and one expected text per case, since both roads must read it alike. A body of
  // "null" is parsed JSON and succeeds, while two spaces are no answer at all.
  const Case cases[] = {
      {"JSON null is a value", FakeReply::text(200, "null", "application/json"), "<ok>"},
      {"blank body",
       FakeReply::text(200, "  "),
       "El servidor aceptó la solicitud pero no devolvió ninguna respuesta. Suele ser algo temporal: espera un "
       "momento y vuelve a intentar."},
      {"web page",
       FakeReply::text(200, "<!DOCTYPE html><p>Bad gateway</p>", "text/html"),
       "El servidor no pudo completar la operación: uno de sus servicios (por ejemplo el envío de correo) no está "
       "respondiendo. La operación NO se completó. Espera unos minutos y vuelve a intentar; si sigue igual, avisa a "
       "soporte."},
      {"422 with field errors", FakeReply::json(422, {{"errors", {{"ruc", {"RUC no registrado"}}}}}),
       "RUC no registrado"},
      {"401 is not retried", FakeReply::json(401, {{"message", "Token inválido"}}), "Token inválido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each script serves a single request, so the next case meets its own reply and not this one.
    cloud.script("/auth/recovery/start", c.reply.times(1));
    cloud.script("/account/email/change-start", c.reply.times(1));
    // Trailing "/" of the base address: one "/" before the path all the same.
    EXPECT_EQ(recovery_error(cloud.base_url() + "//"), c.expected);
    EXPECT_EQ(account_error(cloud.base_url()), c.expected);
  }
  // Five cases give exactly five requests on each road; a second try after the 401 would make six.
  EXPECT_EQ(cloud.requests("POST", "/account/email/change-start").size(), std::size(cases));
  EXPECT_EQ(cloud.requests("POST", "/auth/recovery/start").size(), std::size(cases));
  // The recovery road takes no token and sends no authorization header; the account road sends the
  // "a.b" it was given as a bearer token.
  EXPECT_EQ(cloud.requests("POST", "/auth/recovery/start").at(0).header("authorization"), std::nullopt);
  EXPECT_EQ(cloud.requests("POST", "/account/email/change-start").at(0).header("authorization"), "Bearer a.b");
}

}  // namespace
}  // namespace mq::testing
