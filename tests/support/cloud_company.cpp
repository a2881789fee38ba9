/*
 * Scripts a fake cloud and drives the real login and bootstrap commands against it, each helper
 * queueing its reply just before the call that consumes it.
 */
#include "support/cloud_company.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"

namespace mq::testing {

std::string fixture_bootstrap_answer_text() {
  const auto path = std::filesystem::path(MQ_SOURCE_DIR) / "tests" / "fakes" / "bootstrap_answer.json";
  std::ifstream in(path, std::ios::binary);
  // A missing file fails the test without stopping it; the text returned is then empty.
  EXPECT_TRUE(in.good()) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

json::Json fixture_bootstrap_answer() {
  auto parsed = json::parse(fixture_bootstrap_answer_text());
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? parsed.value() : json::Json();
}

void CloudCompanyFixture::SetUp() {
  AppFixture::SetUp();
  // Needed before any command runs, so that requests reach this fixture's fake.
  cloud::set_default_cloud_base_url(cloud.base_url());
}

void CloudCompanyFixture::TearDown() {
  cloud.release();
  // The address is set outside the fixture object, so leaving it would carry this fake's address
  // past the test.
  cloud::set_default_cloud_base_url(std::nullopt);
  AppFixture::TearDown();
}

command::Answer CloudCompanyFixture::sign_in() {
  // Ids 41 and 9 and the token repeat kUserId, kCompanyId and kAccessToken; change them together.
  const json::Json answer = json::Json::parse(R"({
    "access_token": "eyJhbGciOi.cGF5bG9hZA.c2lnLTQy",
    "user": {"id": 41, "name": "Ana Pérez", "email": "ana@example.com", "user_type": "owner",
             "timezone": "America/Guayaquil"},
    "company": {"id": 9, "ruc": "0991234567001", "legal_name": "Comercial Ana S.A.",
                "comercial_name": "Tienda Ana", "type_company": ["general"], "global_permissions": {}},
    "permissions": ["Pos_view"]
  })");
  cloud.script("POST", "/auth/login", FakeReply::json(200, answer).times(1));
  return call("auth_login", {{"email", "ana@example.com"}, {"password", "Clave-Ana-2024"}});
}

command::Answer CloudCompanyFixture::fetch(const json::Json& answer) {
  cloud.script("GET", "/bootstrap", FakeReply::json(200, answer).times(1));
  return call("bootstrap_fetch");
}

// The body goes out unparsed, so malformed JSON and error statuses can be tried.
command::Answer CloudCompanyFixture::fetch_text(int status, std::string body) {
  cloud.script("GET", "/bootstrap", FakeReply::text(status, std::move(body)).times(1));
  return call("bootstrap_fetch");
}

command::Answer CloudCompanyFixture::sign_in_and_bootstrap() {
  const auto signed_in = sign_in();
  // A failed login is returned as is, with "/bootstrap" never scripted.
  if (!signed_in.ok) return signed_in;
  return fetch(fixture_bootstrap_answer());
}

}  // namespace mq::testing
