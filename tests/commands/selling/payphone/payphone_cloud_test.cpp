// The Payphone commands through the fake cloud: the request each one sends,
// the cloud's answer handed on unchanged, and what goes wrong worded for the
// user, with nothing sent without a token.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cloud/http_client.hpp"
#include "commands/company/company/company_fixture.hpp"

namespace mq::testing {
namespace {

// The dots matter: a token without one counts as no session, as the last row of the unusable
// tokens shows. The text is also distinctive enough to be searched for in the log.
constexpr const char* kPayphoneToken = "hdr.payload.firma-payphone";
constexpr const char* kNoCloudSession = "No se encontró sesión activa con la nube.";

// Every test starts with a kept token and the base URL pointing at the fake cloud. A test scripts
// a reply, runs a command by name, then reads back what the cloud recorded. The URL and token live
// in app_meta, so a test changes them there between two commands.
class PayphoneCloudTest : public CompanyFixture {
 protected:
  // The base SetUp goes first because the UPDATE adds no row: without an existing cloud_base_url
  // row it would change nothing and the commands would not reach the fake cloud.
  void SetUp() override {
    CompanyFixture::SetUp();
    // Stored with trailing slashes: every one is dropped before the path.
    exec("UPDATE app_meta SET value = '" + cloud.base_url() + "///' WHERE key = 'cloud_base_url'");
    keep_token(kPayphoneToken);
  }
  void TearDown() override {
    // Lets go of a reply a test left held, before the base fixture is torn down.
    cloud.release();
    // The limits are shared beyond one test, so the defaults go back here. Otherwise the 200 ms
    // limit of the timeout test would also apply to the tests that run after it.
    cloud::set_shared_http_limits(cloud::HttpLimits{});
    CompanyFixture::TearDown();
  }
  // Counts requests of any method and path, so a stray call to another endpoint shows up too.
  std::size_t sent_count() { return cloud.requests().size(); }
};

// One command call and the request it must cause. The body is compared as text, so member order
// and number format count as well as the values.
struct PayphoneRequestCase {
  const char* command;
  json::Json args;
  const char* method;
  const char* path;
  const char* body;  // nullptr: no body
};

TEST_F(PayphoneCloudTest, EachCommandSendsItsRequestAndAnswersTheCloudsValue) {
  const PayphoneRequestCase cases[] = {
      {"payphone_get_config", json::Json::object(), "GET", "/payphone/config", nullptr},
      {"payphone_get_catalogs", json::Json::object(), "GET", "/payphone/catalogs", nullptr},
      {"payphone_get_onboarding", json::Json::object(), "GET", "/payphone/onboarding", nullptr},
      {"payphone_check_company", json::Json::object(), "POST", "/payphone/check-company", "{}"},
      {"payphone_verify_activation", json::Json::object(), "POST", "/payphone/verify-activation", "{}"},
      {"payphone_disable", json::Json::object(), "POST", "/payphone/disable", "{}"},
      {"payphone_preregister", json::Json{{"payload", json::Json()}}, "POST", "/payphone/preregister", "null"},
      {"payphone_preregister", json::Json{{"payload", json::Json::array({"a", 2})}}, "POST", "/payphone/preregister",
       R"(["a",2])"},
      {"payphone_preregister", json::Json{{"payload", "solo texto"}}, "POST", "/payphone/preregister",
       R"("solo texto")"},
      // The page's form goes in its own order, nothing added or checked.
      {"payphone_preregister", json::Json{{"payload", {{"ruc", "1790012345001"}, {"banco", {{"z", 1}, {"a", 2}}}}}},
       "POST", "/payphone/preregister", R"({"ruc":"1790012345001","banco":{"z":1,"a":2}})"},
      {"payphone_get_charge_status", json::Json{{"clientTransactionId", "tx-42"}}, "GET",
       "/payphone/charge/status/tx-42", nullptr},
  };
  // The members are out of alphabetical order and include a null and a fraction, so sorting the
  // keys or dropping the null on the way through would change the dump.
  const json::Json answer = {{"zeta", true}, {"alfa", {{"enlace", nullptr}}}, {"n", 1.5}};
  const std::string device_id = value("SELECT value FROM app_meta WHERE key = 'device_id'");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + (c.body ? c.body : ""));
    cloud.script(c.method, c.path, FakeReply::json(200, answer).times(1));
    // Several rows share a path, so the count is taken afresh for each row. The fourth preregister
    // row, for example, starts at 3 and must end at 4.
    const std::size_t before = cloud.requests(c.method, c.path).size();
    // Handed on as the cloud wrote it, member order and all.
    EXPECT_EQ(ok(c.command, c.args).dump(), answer.dump());
    const auto sent = cloud.requests(c.method, c.path);
    // An ASSERT, not an EXPECT: with no request recorded, back() below would read from an empty
    // list.
    ASSERT_EQ(sent.size(), before + 1);
    const auto& request = sent.back();
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kPayphoneToken);
    EXPECT_EQ(request.header("accept"), "application/json");
    // Looks at the values of all headers, so the device id is found whatever name it might be sent
    // under.
    for (const auto& [name, header_value] : request.headers) EXPECT_NE(header_value, device_id) << name;
    // A GET carries neither a body nor a content type, while a POST without arguments still sends
    // an empty object and declares it as JSON.
    if (c.body == nullptr) {
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.header("content-type"), std::nullopt);
    } else {
      EXPECT_EQ(request.body, c.body);
      EXPECT_EQ(request.header("content-type"), "application/json");
    }
  }
  // The loop looks only at each row's own path. This total, 11 requests for 11 rows, also rules
  // out extra ones sent elsewhere.
  EXPECT_EQ(sent_count(), std::size(cases));
}

TEST_F(PayphoneCloudTest, ChargeBodiesCarryWhatThePageGaveTheAmountInCents) {
  struct ChargeCase {
    const char* label;
    const char* command;
    json::Json args;
    const char* path;
    const char* body;
  };
  // The bodies fix three rules. An absent or null optional value is sent as null or as its
  // default, never left out. A reference that is given stays as typed, even empty or blank. The
  // amount is always written as a decimal number, so 10 goes out as 10.0.
  const ChargeCase cases[] = {
      {"sale defaults", "payphone_create_sale_charge", {{"amount", 10}, {"phoneNumber", " 0991 234 567"}},
       "/payphone/charge/sale",
       R"({"amount":10.0,"clientTransactionId":null,"countryCode":"593","phoneNumber":" 0991 234 567",)"
       R"("reference":"Cobro NUBO Desktop"})"},
      // The amount goes as its cents: 12.345 is 12.35, halves away from zero.
      {"sale given", "payphone_create_sale_charge",
       {{"amount", 12.345}, {"phoneNumber", "+593991234567"}, {"reference", ""}, {"clientTransactionId", "tx-1"}},
       "/payphone/charge/sale",
       R"({"amount":12.35,"clientTransactionId":"tx-1","countryCode":"593","phoneNumber":"+593991234567",)"
       R"("reference":""})"},
      {"sale nulls count as absent", "payphone_create_sale_charge",
       {{"amount", 0.1}, {"phoneNumber", "0991234567"}, {"reference", nullptr}, {"clientTransactionId", nullptr}},
       "/payphone/charge/sale",
       R"({"amount":0.1,"clientTransactionId":null,"countryCode":"593","phoneNumber":"0991234567",)"
       R"("reference":"Cobro NUBO Desktop"})"},
      {"link defaults", "payphone_create_link_charge", {{"amount", 10}}, "/payphone/charge/link",
       R"({"amount":10.0,"clientTransactionId":null,"expireIn":1,"notes":null,"reference":"Cobro NUBO Desktop Link"})"},
      {"link given", "payphone_create_link_charge",
       {{"amount", 7.5}, {"reference", "  "}, {"clientTransactionId", "tx-2"}, {"notes", "Mesa 4"}},
       "/payphone/charge/link",
       R"({"amount":7.5,"clientTransactionId":"tx-2","expireIn":1,"notes":"Mesa 4","reference":"  "})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The 201 shows that success is not tied to status 200.
    cloud.script("POST", c.path, FakeReply::json(201, {{"transactionId", 77}}).times(1));
    EXPECT_EQ(ok(c.command, c.args), json::Json({{"transactionId", 77}}));
    ASSERT_FALSE(cloud.requests("POST", c.path).empty());
    EXPECT_EQ(cloud.requests("POST", c.path).back().body, c.body);
  }
  // A required argument missing or of the wrong kind: refused before any step.
  const std::size_t sent = sent_count();
  // Each refusal names the argument at fault. The amount "10" is text and is not converted to a
  // number.
  EXPECT_NE(refused("payphone_create_sale_charge", {{"amount", 10}}).find("phoneNumber"), std::string::npos);
  EXPECT_NE(refused("payphone_create_link_charge", {{"amount", "10"}}).find("amount"), std::string::npos);
  EXPECT_NE(refused("payphone_get_charge_status", json::Json::object()).find("clientTransactionId"),
            std::string::npos);
  EXPECT_EQ(sent_count(), sent);
}

// The target is compared in its raw, escaped form, prefix included, whereas scripted paths leave
// the prefix out. In "../config" the slash becomes %2F, so the dots cannot climb to another
// endpoint. "Ñ" is two bytes in UTF-8, and each is escaped: %C3%91.
TEST_F(PayphoneCloudTest, TheChargeIdStaysOneSegmentOfTheStatusPath) {
  const std::string base_path = "/api/desktop-sync/v1/payphone/charge/status/";
  struct StatusCase {
    const char* id;
    const char* segment;
  };
  const StatusCase cases[] = {{"../config", "..%2Fconfig"}, {"a b?c=1#x", "a%20b%3Fc%3D1%23x"}, {"Ñ", "%C3%91"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    (void)call("payphone_get_charge_status", {{"clientTransactionId", c.id}});
    const auto all = cloud.requests();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().target, base_path + c.segment);
  }
  for (const auto& request : cloud.requests()) EXPECT_NE(request.path, "/payphone/config");
  const std::size_t sent = sent_count();
  // An empty id would leave the path without its last segment, so it is refused before a request
  // is made.
  EXPECT_EQ(refused("payphone_get_charge_status", {{"clientTransactionId", ""}}),
            "Falta el identificador de la transacción de Payphone.");
  EXPECT_EQ(sent_count(), sent);
}

TEST_F(PayphoneCloudTest, AnswersOfAnyKindPassAndFailuresAreWordedOnce) {
  constexpr const char* kEmpty =
      "El servidor aceptó la solicitud pero no devolvió ninguna respuesta. Suele ser algo temporal: espera un "
      "momento y vuelve a intentar.";
  // A refusal with an empty expected text only has to say something; its exact wording is left
  // open.
  struct AnswerCase {
    const char* label;
    FakeReply reply;
    bool ok;
    std::string expected;  // the answer's JSON text, or the refusal
  };
  const AnswerCase cases[] = {
      {"array", FakeReply::text(200, "[1,\"dos\"]", "application/json"), true, "[1,\"dos\"]"},
      {"string", FakeReply::text(200, "\"activo\"", "application/json"), true, "\"activo\""},
      {"number", FakeReply::text(200, "3", "application/json"), true, "3"},
      {"null", FakeReply::text(200, "null", "application/json"), true, "null"},
      {"empty 2xx", FakeReply::status(200), false, kEmpty},
      {"no content", FakeReply::status(204), false, kEmpty},
      {"cut JSON", FakeReply::text(200, "{\"ok\":", "application/json"), false, ""},
      {"html 2xx", FakeReply::text(200, "<!DOCTYPE html><p>proxy</p>", "text/html"), false, ""},
      {"401", FakeReply::json(401, {{"message", "Token inválido"}}), false, "Token inválido"},
      {"403 without message", FakeReply::json(403, {{"detalle", 1}}), false, ""},
      {"422 field errors", FakeReply::json(422, {{"errors", {{"ruc", {"RUC no registrado"}}}}}), false,
       "RUC no registrado"},
      {"500 html", FakeReply::text(500, "<html>caído</html>", "text/html"), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", "/payphone/verify-activation", c.reply.times(1));
    const std::size_t before = sent_count();
    const command::Answer answer = call("payphone_verify_activation");
    EXPECT_EQ(answer.ok, c.ok) << answer.json;
    // One attempt, whatever the status: a refused token is not asked again.
    EXPECT_EQ(sent_count(), before + 1);
    if (c.ok) {
      EXPECT_EQ(answer.json, c.expected);
    } else {
      // A refusal comes as a JSON string, so it is parsed to compare the text without quotes and
      // escapes.
      const std::string text = json::Json::parse(answer.json).get<std::string>();
      EXPECT_FALSE(text.empty());
      // The connection wording is kept for when no answer arrives. Here the cloud did answer, even
      // if with cut JSON or an HTML page.
      EXPECT_EQ(text.find("Error de conexión"), std::string::npos) << text;
      if (!c.expected.empty()) EXPECT_EQ(text, c.expected);
    }
  }
  // The refusals left the token where it was.
  EXPECT_NE(value("SELECT value FROM app_meta WHERE key = 'cloud_access_token'"), "<no row>");
  // A command after the 401 and 403 still goes out with the same token, so the session goes on
  // without a new sign-in.
  cloud.script("GET", "/payphone/config", FakeReply::json(200, {{"ok", true}}).times(1));
  EXPECT_EQ(ok("payphone_get_config"), json::Json({{"ok", true}}));
  EXPECT_EQ(cloud.requests("GET", "/payphone/config").back().header("authorization"),
            std::string("Bearer ") + kPayphoneToken);
}

TEST_F(PayphoneCloudTest, NoAnswerIsAConnectionErrorAndTheTimeLimitEndsTheWait) {
  cloud::HttpLimits short_limits;
  short_limits.request = std::chrono::milliseconds(200);
  cloud::set_shared_http_limits(short_limits);
  // The held reply does not arrive while the command waits, so only the 200 ms limit can end the
  // call.
  cloud.script("POST", "/payphone/charge/link", FakeReply::json(200, {{"tarde", true}}).held());
  const std::string late = refused("payphone_create_link_charge", {{"amount", 5}});
  EXPECT_EQ(late.rfind("Error de conexión con el servidor: ", 0), 0u) << late;
  // A charge that timed out is not sent again: the cloud may already have acted on the first
  // request, and a repeat could create a second link.
  EXPECT_EQ(cloud.requests("POST", "/payphone/charge/link").size(), 1u);

  // The other way to get no answer is a server that cannot be reached. It must start with the same
  // words as the timeout.
  exec("UPDATE app_meta SET value = '" + FakeCloud::refused_base_url() + "/' WHERE key = 'cloud_base_url'");
  const std::string down = refused("payphone_get_onboarding");
  EXPECT_EQ(down.rfind("Error de conexión con el servidor: ", 0), 0u) << down;
}

TEST_F(PayphoneCloudTest, WithoutAUsableTokenNothingIsSent) {
  // The arguments are all valid, so the refusal can only come from the token and not from an
  // argument check.
  const std::vector<std::pair<const char*, json::Json>> commands = {
      {"payphone_get_config", json::Json::object()},
      {"payphone_get_catalogs", json::Json::object()},
      {"payphone_get_onboarding", json::Json::object()},
      {"payphone_check_company", json::Json::object()},
      {"payphone_verify_activation", json::Json::object()},
      {"payphone_disable", json::Json::object()},
      {"payphone_preregister", {{"payload", json::Json::object()}}},
      {"payphone_create_sale_charge", {{"amount", 1}, {"phoneNumber", "0991234567"}}},
      {"payphone_create_link_charge", {{"amount", 1}}},
      {"payphone_get_charge_status", {{"clientTransactionId", "tx"}}},
  };
  const char* unusable[] = {nullptr, "   ", "sin-punto"};
  for (const char* token : unusable) {
    SCOPED_TRACE(token ? token : "none");
    // The row kept by SetUp is deleted first, which makes the nullptr case a session with no token
    // at all.
    exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
    if (token != nullptr) keep_token(token);
    for (const auto& [name, args] : commands) {
      SCOPED_TRACE(name);
      EXPECT_EQ(refused(name, args), kNoCloudSession);
    }
  }
  // Checked once for all 30 calls, ten commands with each of three token states.
  EXPECT_EQ(sent_count(), 0u);
}

TEST_F(PayphoneCloudTest, LinksAndTokensStayOutOfTheLog) {
  const std::string link = "https://pay.payphonetodoesposible.com/Anonymous/Pay?token=enlace-secreto-9f3a";
  cloud.script("POST", "/payphone/charge/link", FakeReply::json(200, {{"paymentUrl", link}}).times(1));
  EXPECT_EQ(ok("payphone_create_link_charge", {{"amount", 3}}).at("paymentUrl"), link);
  // The failing answer carries the link as well, since an error path could log the whole body. The
  // user sees only the message.
  cloud.script("POST", "/payphone/charge/link",
               FakeReply::json(400, {{"message", "Rechazado"}, {"paymentUrl", link}}).times(1));
  EXPECT_EQ(refused("payphone_create_link_charge", {{"amount", 3}}), "Rechazado");
  const std::string log = log_text();
  // Searches for a fragment of the link, so a shortened or partly logged link is found too.
  EXPECT_EQ(log.find("enlace-secreto"), std::string::npos);
  EXPECT_EQ(log.find(kPayphoneToken), std::string::npos);
}

}  // namespace
}  // namespace mq::testing
