// The credential rule of support requests as the fake cloud receives them,
// how their answers are read, and the warning of a refused key, which never
// carries the key.
#include "remote_support/support_request.hpp"

#include <gtest/gtest.h>

#include "db/db_test_support.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::remote_support {
namespace {

// Checks the three steps of a support request: choosing its credential, sending it and reading the
// answer, and logging a refused key. The fixture builds a context from a token, a key and a
// confirmation flag, and a fresh request aimed at the fake cloud. authorize_support_request
// changes the request in place and reports whether it found a usable credential; the request is
// sent only if it did. The recorded headers then show which credential was chosen.
constexpr const char* kKey = "k3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk";
constexpr const char* kToken = "eyJ.token.sig";

class SupportRequestTest : public ::testing::Test {
 protected:
  // The base address ends in "/" here, while request() builds its URL from the address without it.
  SupportContext context(std::optional<std::string> token, std::optional<std::string> key, bool confirmed) const {
    SupportContext ctx;
    ctx.empresa_id = 4;
    ctx.device_id = "dev";
    ctx.base_url = cloud.base_url() + "/";
    ctx.access_token = std::move(token);
    ctx.support_key = std::move(key);
    ctx.support_key_confirmed = confirmed;
    return ctx;
  }
  // Returns a new request each time, since authorizing one modifies it and a credential must not
  // carry over to the next case.
  cloud::HttpRequest request() const {
    return cloud::json_request(cloud::Method::Post, cloud.base_url() + "/support/error-report", json::Json::object());
  }
  testing::FakeCloud cloud;
};

TEST_F(SupportRequestTest, TheCredentialFollowsTheKeysConfirmation) {
  cloud.script("POST", "/support/error-report", testing::FakeReply::json(200, {{"accepted", true}}));
  struct Case {
    const char* label;
    std::optional<std::string> token;
    std::optional<std::string> key;
    bool confirmed;
    // An empty optional here means that the header must be absent.
    std::optional<std::string> authorization;  // none: no request at all when both are none
    std::optional<std::string> key_header;
  };
  const std::string bearer = std::string("Bearer ") + kToken;
  // A usable confirmed key wins over the token; without one, a token that is not blank is used; an
  // unconfirmed key serves when there is no such token. A tab inside a key is accepted, but a line
  // feed or DEL makes the key unusable, and with no token left the request is not authorized.
  const Case cases[] = {
      {"confirmed key and token", kToken, kKey, true, std::nullopt, kKey},
      {"unconfirmed key and token", kToken, kKey, false, bearer, std::nullopt},
      {"unconfirmed key alone", std::nullopt, kKey, false, std::nullopt, kKey},
      {"token alone", kToken, std::nullopt, false, bearer, std::nullopt},
      {"confirmed key missing, token", kToken, std::nullopt, true, bearer, std::nullopt},
      {"blank token and key", " \t ", kKey, false, std::nullopt, kKey},
      {"key with a tab", std::nullopt, std::string("ab\tcd"), true, std::nullopt, std::string("ab\tcd")},
      {"blank token alone", "   ", std::nullopt, false, std::nullopt, std::nullopt},
      {"key with a line feed", std::nullopt, std::string(kKey) + "\n", true, std::nullopt, std::nullopt},
      {"key with DEL, blank token", " ", std::string(kKey) + "\x7f", true, std::nullopt, std::nullopt},
      {"nothing", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
  };
  const auto client = build_support_client();
  EXPECT_EQ(client.limits().request, std::chrono::seconds(180));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = cloud.requests().size();
    auto req = request();
    const bool authorized = authorize_support_request(req, context(c.token, c.key, c.confirmed));
    EXPECT_EQ(authorized, c.authorization.has_value() || c.key_header.has_value());
    if (!authorized) {
      // A refused request must come back untouched, with no header added and no bearer set.
      EXPECT_TRUE(req.headers.size() == request().headers.size() && !req.bearer);
      continue;
    }
    auto answer = send_support_request(client, req);
    ASSERT_TRUE(std::holds_alternative<SupportAnswer>(answer));
    ASSERT_EQ(cloud.requests().size(), before + 1);
    const auto seen = cloud.requests().back();
    // The two expected headers are never both present in the table, so these checks also prove
    // that one credential is sent without the other.
    EXPECT_EQ(seen.header("authorization"), c.authorization);
    EXPECT_EQ(seen.header("x-desktop-support-key"), c.key_header);
  }
}

TEST_F(SupportRequestTest, OnlyASuccessfulAnswersBodyIsRead) {
  struct Case {
    testing::FakeReply reply;
    std::uint16_t status;
    json::Json body;
  };
  // A null body stands for an answer whose content is not used. Text that is not JSON keeps its
  // status 200, and the 422 loses its "accepted": true, so a caller cannot take it for a success.
  const Case cases[] = {
      {testing::FakeReply::json(200, {{"accepted", false}}), 200, json::Json{{"accepted", false}}},
      {testing::FakeReply::text(200, "not json"), 200, nullptr},
      {testing::FakeReply::json(422, {{"accepted", true}}), 422, nullptr},
      {testing::FakeReply::json(503, {{"error", "x"}}), 503, nullptr},
  };
  const auto client = build_support_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    cloud.script("POST", "/support/error-report", c.reply.times(1));
    auto answer = send_support_request(client, request());
    ASSERT_TRUE(std::holds_alternative<SupportAnswer>(answer));
    EXPECT_EQ(std::get<SupportAnswer>(answer).status, c.status);
    EXPECT_EQ(std::get<SupportAnswer>(answer).body, c.body);
  }
  // With no connection there is no status to report, so the result holds the other alternative, a
  // TransportError.
  auto refused = request();
  refused.url = testing::FakeCloud::refused_base_url() + "/support/error-report";
  EXPECT_TRUE(std::holds_alternative<cloud::TransportError>(send_support_request(client, refused)));
}

TEST_F(SupportRequestTest, ARefusedKeyIsWarnedWithoutTheKey) {
  testing::LogCapture log;
  // Neither of these two calls warns: the first context has no key that could have been refused,
  // and a 404 does not refuse a credential.
  log_support_auth_failure(context(kToken, std::nullopt, false), 401);
  log_support_auth_failure(context(kToken, kKey, true), 404);
  EXPECT_TRUE(log.messages().empty());
  log_support_auth_failure(context(kToken, kKey, true), 401);
  // An unconfirmed key is reported too when it is the credential in use, and 403 counts like 401.
  log_support_auth_failure(context(std::nullopt, kKey, false), 403);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.target, "app_lib::commands::support_snapshot");
    // Matching the complete message proves that the key is not part of it.
    EXPECT_EQ(line.message, "[support] SUPPORT_AUTH_FAILED");
  }
}

}  // namespace
}  // namespace mq::remote_support
