// A company signed in to the cloud, as every test that needs one starts: the
// fake cloud scripted with "/auth/login" and "/bootstrap" (the realistic
// answer kept in tests/fakes/bootstrap_answer.json), a real auth_login and a
// real bootstrap_fetch through the command road.
//
//   class SaleTest : public CloudCompanyFixture {};
//   TEST_F(SaleTest, ...) {
//     ASSERT_TRUE(sign_in_and_bootstrap().ok);
//     ...
//
// The imported desktop users are new to the desktop and so get the role
// 'admin'; a test that needs a cashier sets the role locally.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {

// The stored bootstrap answer, parsed with its member order kept.
json::Json fixture_bootstrap_answer();
// The same file's bytes.
std::string fixture_bootstrap_answer_text();

class CloudCompanyFixture : public AppFixture {
 protected:
  static constexpr std::int64_t kCompanyId = 9;
  static constexpr std::int64_t kUserId = 41;
  static constexpr const char* kAccessToken = "eyJhbGciOi.cGF5bG9hZA.c2lnLTQy";

  void SetUp() override;
  void TearDown() override;

  // Signs in with auth_login against a scripted "/auth/login".
  command::Answer sign_in();
  // Scripts "/bootstrap" with `answer` (once) and runs bootstrap_fetch.
  command::Answer fetch(const json::Json& answer);
  command::Answer fetch_text(int status, std::string body);
  // Both, with the stored answer.
  command::Answer sign_in_and_bootstrap();

  FakeCloud cloud;
};

}  // namespace mq::testing
