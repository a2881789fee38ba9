// The page's question of the last delivery to support, through the command
// road: null until a send is recorded for the active file's installation.
#include <gtest/gtest.h>

#include "core/db/database.hpp"
#include "support/app_fixture.hpp"
#include "support_keys/support_keys.hpp"
#include "support_profiles/db_profiles.hpp"
#include "support_reports/report_store.hpp"

namespace mq::support {
namespace {

class LastSupportDiagnosticTest : public testing::AppFixture {};

TEST_F(LastSupportDiagnosticTest, NullUntilASendOfThisInstallationIsRecorded) {
  const auto data = database().data_dir();
  auto answer = call("last_support_diagnostic");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");

  ASSERT_TRUE(support_keys::store_support_key(data, 21,
                                              {"k", "dev-1", "https://cloud.test/", "2026-01-01T00:00:00+00:00", true})
                  .ok());
  auto ctx = support_reports::stored_support_context(data, std::nullopt);
  ASSERT_TRUE(ctx);
  json::Json report = json::Json{{"fingerprint", "fp"}};
  ASSERT_TRUE(support_reports::enqueue_report_locked(data, *ctx, report, 1'769'817'600).ok());
  auto pending = support_reports::take_pending_reports(data, 1'769'817'600);
  ASSERT_TRUE(pending && pending->size() == 1);
  EXPECT_EQ(call("last_support_diagnostic").json, "null");  // queued, not delivered
  ASSERT_TRUE(support_reports::finish_queued_report(data, (*pending)[0].id, 21, "dev-1", true, 1'769'817'659).ok());
  EXPECT_EQ(call("last_support_diagnostic").json, R"({"at":"2026-01-31T00:00:59+00:00","kind":"automatic"})");

  // A second profile: without an identity recorded for the active file the
  // single key no longer stands for it.
  auto profiles = support_profiles::load_db_profiles(data);
  profiles.profiles.push_back({"otra", "Otra", "databases/otra.db"});
  ASSERT_TRUE(support_profiles::save_db_profiles(data, profiles).ok());
  EXPECT_EQ(call("last_support_diagnostic").json, "null");
}

}  // namespace
}  // namespace mq::support
