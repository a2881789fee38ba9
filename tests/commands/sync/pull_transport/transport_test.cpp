// The "/pull" request against the fake cloud: what goes out (query, headers,
// address) and the one error sentence each kind of failure gives.
#include "commands/sync/pull_transport/pull_transport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_cloud.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::pull_transport {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloud;
using testing::FakeReply;

// Sends real HTTP requests through pull_transport_request to a local fake cloud, then checks both
// what the fake recorded and what the caller got back. The fixture builds the inputs around a base
// address, and its fake serves the tests that need a single server. Table tests start a new fake
// for each case, so a scripted reply or a recorded request of one case cannot reach the next.
// Errors are compared by their full sentence where it is predictable and by its opening where the
// rest depends on the system.
class PullTransportTest : public ::testing::Test {
 protected:
  // The fixed values come back in the assertions: the token after "Bearer", the device id in both
  // a header and the query, and the 64 letters in the readiness context header. Only the base
  // address varies.
  PullTransportInputs inputs(std::string base) const {
    return {cloud::shared_http_client().with_limits({.connect = 5s, .request = 10s, .idle = 90s}), "tok-1",
            std::move(base), "dev-1", std::string(64, 'a'), false};
  }

  FakeCloud fake;
};

TEST_F(PullTransportTest, QueryPairsInOrderAndFormEncoded) {
  // Form encoding, not plain percent encoding: a space becomes "+", so a real "+" must go out as
  // %2B to be told apart; "~" is escaped and "*" is not.
  const std::string cursor = "a+b/c=d&e f~*";
  const std::string encoded = "a%2Bb%2Fc%3Dd%26e+f%7E*";
  struct Case {
    const char* what;
    PullQuery query;
    std::string expected;
  };
  // Each query is since, products cursor and the incremental flag. In incremental mode a products
  // cursor takes the place of both products_mode and since; without one, since is sent if present.
  // Legacy mode sends schema_version 1 and drops the products cursor.
  const Case cases[] = {
      {"incremental with both cursors", {cursor, "p/1", true},
       "schema_version=2&products_cursor=p%2F1&device_id=dev-1"},
      {"incremental since only", {cursor, std::nullopt, true},
       "schema_version=2&products_mode=incremental&since=" + encoded + "&device_id=dev-1"},
      {"incremental full", {std::nullopt, std::nullopt, true},
       "schema_version=2&products_mode=incremental&device_id=dev-1"},
      {"legacy ignores the products cursor", {cursor, "p1", false},
       "schema_version=1&since=" + encoded + "&device_id=dev-1"},
      {"legacy full", {std::nullopt, "p1", false}, "schema_version=1&device_id=dev-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCloud fresh;
    fresh.script("GET", "/pull", FakeReply::json(200, {{"ok", true}}));
    auto in = inputs(fresh.base_url());
    ASSERT_TRUE(pull_transport_request(c.query, in).ok());
    const auto sent = fresh.requests("GET", "/pull");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing everything after the "?" also catches a pair that is extra, missing or out of
    // order.
    EXPECT_EQ(sent[0].target.substr(sent[0].target.find('?') + 1), c.expected);
  }
}

// The fake cloud records headers by name, so their order is not seen here;
// each must go out once with its value.
TEST_F(PullTransportTest, HeadersGoOutOnceWithTheirValues) {
  fake.script("GET", "/pull", FakeReply::json(200, json::Json::object()));
  auto in = inputs(fake.base_url());
  // One incremental and one legacy request: the shared headers must be equal in both, and only the
  // protocol header changes, 2 and then 1.
  ASSERT_TRUE(pull_transport_request({std::nullopt, std::nullopt, true}, in).ok());
  ASSERT_TRUE(pull_transport_request({std::nullopt, std::nullopt, false}, in).ok());
  const auto sent = fake.requests("GET", "/pull");
  ASSERT_EQ(sent.size(), 2u);
  const std::pair<const char*, const char*> expected[] = {
      {"X-Pricing-Mode-Contract", "1"}, {"Authorization", "Bearer tok-1"}, {"X-Device-Id", "dev-1"},
      {"X-Cash-Legacy-Drained", "0"},   {"X-App-Version", "0.3.124"}};
  for (const auto& request : sent) {
    for (const auto& [name, value] : expected) {
      EXPECT_EQ(request.header_count(name), 1u) << name;
      EXPECT_EQ(request.header(name), std::optional<std::string>(value)) << name;
    }
    EXPECT_EQ(request.header("X-Desktop-Sync-Readiness-Context"), std::string(64, 'a'));
    EXPECT_TRUE(request.body.empty());
  }
  EXPECT_EQ(sent[0].header("X-Desktop-Sync-Protocol"), "2");
  EXPECT_EQ(sent[1].header("X-Desktop-Sync-Protocol"), "1");
}

// "/pull" is appended to the base as it stands, so a trailing slash gives the path "//pull". A
// stored base address therefore decides the exact path requested.
TEST_F(PullTransportTest, BaseEndingInSlashIsNotNormalised) {
  fake.script("GET", "//pull", FakeReply::json(200, json::Json::object()));
  auto in = inputs(fake.base_url() + "/");
  ASSERT_TRUE(pull_transport_request({}, in).ok());
  EXPECT_EQ(fake.requests("GET", "//pull").size(), 1u);
}

TEST_F(PullTransportTest, EachFailureGivesItsSentence) {
  const std::string head = "Error del servidor HTTP ";
  const std::string tail = ". Verifique que la URL de la nube sea correcta y el servidor este en linea.";
  // Dots: a long run of base64 letters would be masked.
  const std::string body300 = "  " + std::string(296, '.') + "  ";
  // 301 bytes with its blanks but only 297 once trimmed. It is not quoted, so the 300-byte limit
  // is measured on the body as received, before trimming.
  const std::string body301 = "  " + std::string(297, '.') + "  ";
  struct Case {
    const char* what;
    FakeReply reply;
    std::string expected_suffix;  // after the common sentence
    // The default serves the cases that answer with a plain 500.
    std::string status = "500, error interno del servidor";
  };
  // A text message is preferred; a numeric one is ignored and error is used instead. An empty
  // message does not fall through to error: the trimmed body is quoted. A body of blanks adds
  // nothing, and 599, which has no phrase of its own, gets the general one for server errors.
  const Case cases[] = {
      {"404 with message", FakeReply::json(404, {{"message", "No existe"}}), " Detalle: No existe", "404, no encontrado"},
      {"numeric message, string error", FakeReply::json(500, {{"message", 5}, {"error", "falla"}}),
       " Detalle: falla"},
      {"empty message quotes the body", FakeReply::text(500, R"( {"message":"","error":"x"} )"),
       R"( Respuesta: {"message":"","error":"x"})"},
      {"300-byte body quoted trimmed", FakeReply::text(502, body300), " Respuesta: " + std::string(296, '.'),
       "502, pasarela inválida"},
      {"301-byte body not quoted", FakeReply::text(502, body301), "", "502, pasarela inválida"},
      {"blanks only", FakeReply::text(503, " \n\t "), "", "503, servicio no disponible"},
      {"status without a phrase", FakeReply::text(599, "x"), " Respuesta: x", "599, error del servidor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCloud fresh;
    fresh.script("GET", "/pull", c.reply);
    auto in = inputs(fresh.base_url());
    const auto answer = pull_transport_request({}, in);
    ASSERT_FALSE(answer.ok());
    // The sentence holds the full address with its query. A default query is a legacy one without
    // cursors, hence schema_version=1 and the device id alone.
    EXPECT_EQ(answer.error().message,
              head + c.status + " al consultar " + fresh.base_url() + "/pull?schema_version=1&device_id=dev-1" +
                  tail + c.expected_suffix);
  }
}

TEST_F(PullTransportTest, FailuresBeforeAnAnswerAndUnreadableAnswers) {
  auto bad_base = inputs("no es una url");
  const auto bad = pull_transport_request({}, bad_base);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "La URL de sincronización no es válida");

  const std::string refused_base = FakeCloud::refused_base_url();
  auto refused_in = inputs(refused_base);
  const auto refused = pull_transport_request({}, refused_in);
  ASSERT_FALSE(refused.ok());
  const std::string refused_head =
      "Error de conexion al servidor (" + refused_base + "/pull?schema_version=1&device_id=dev-1): ";
  // What follows the colon comes from the connection failure and can vary between systems, so only
  // its presence is checked.
  EXPECT_EQ(refused.error().message.substr(0, refused_head.size()), refused_head);
  EXPECT_GT(refused.error().message.size(), refused_head.size());

  // 204 is a success status, so it passes the status check and fails later, when its empty body is
  // read as JSON.
  fake.script("GET", "/pull", FakeReply::status(204));
  auto in = inputs(fake.base_url());
  const auto empty = pull_transport_request({}, in);
  ASSERT_FALSE(empty.ok());
  const std::string not_json = "Respuesta del servidor no es JSON valido: ";
  EXPECT_EQ(empty.error().message.substr(0, not_json.size()), not_json);
  EXPECT_GT(empty.error().message.size(), not_json.size());
  // The two earlier failures used other addresses, and the 204 was not tried again.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(PullTransportTest, CloudBodiesInErrorsAreMasked) {
  fake.script("GET", "/pull", FakeReply::json(401, {{"message", "Bearer eyJhbGciOiJIUzI1NiJ9.secreto.firma"}}));
  auto in = inputs(fake.base_url());
  const auto answer = pull_transport_request({}, in);
  ASSERT_FALSE(answer.ok());
  // The token's text must be gone, while the status and its phrase stay readable for whoever sees
  // the error.
  EXPECT_EQ(answer.error().message.find("secreto"), std::string::npos) << answer.error().message;
  EXPECT_NE(answer.error().message.find("401, sin autorización"), std::string::npos);
}

TEST_F(PullTransportTest, OnlyABooleanPendingWakesSupport) {
  struct Case {
    const char* what;
    json::Json answer;
    std::uint8_t bits;
  };
  // Only a JSON true inside a support object sets the bit. The text "true" and the number 1 do
  // not, and an answer of another shape is neither an error nor a wake-up.
  const Case cases[] = {
      {"pending true", {{"support", {{"pending", true}}}}, remote_support::kCloudRequestsSupport},
      {"pending text true", {{"support", {{"pending", "true"}}}}, 0},
      {"pending number", {{"support", {{"pending", 1}}}}, 0},
      {"pending false", {{"support", {{"pending", false}}}}, 0},
      {"support not an object", {{"support", true}}, 0},
      {"array answer", json::Json::array({1, 2}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCloud fresh;
    fresh.script("GET", "/pull", FakeReply::json(200, c.answer));
    (void)remote_support::take();
    auto in = inputs(fresh.base_url());
    const auto answer = pull_transport_request({}, in);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer.value(), c.answer);
    // take empties the bits as it reads them, and they are shared by the whole process. The take
    // before the request clears what earlier cases or tests left, so this one sees just what this
    // answer set.
    EXPECT_EQ(remote_support::take(), c.bits);
  }
  // A failed answer leaves the bits alone, whatever its body says.
  FakeCloud failing;
  failing.script("GET", "/pull", FakeReply::json(500, {{"support", {{"pending", true}}}}));
  auto in = inputs(failing.base_url());
  EXPECT_FALSE(pull_transport_request({}, in).ok());
  EXPECT_EQ(remote_support::take(), 0);
}

}  // namespace
}  // namespace mq::pull_transport
