// The page's question of the last delivery to support, through the command
// road: null until a send is recorded for the active file's installation.
#include <gtest/gtest.h>

#include "core/db/database.hpp"
#include "support/app_fixture.hpp"
#include "remote_support/support_keys.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/report_store.hpp"

namespace mq::support {
namespace {

class LastSupportDiagnosticTest : public testing::AppFixture {};

TEST_F(LastSupportDiagnosticTest, NullUntilASendOfThisInstallationIsRecorded) {
  const auto data = database().data_dir();
  auto answer = call("last_support_diagnostic");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");

  ASSERT_TRUE(remote_support::store_support_key(data, 21,
                                              {"k", "dev-1", "https://cloud.test/", "2026-01-01T00:00:00+00:00", true})
                  .ok());
  auto ctx = support_data::stored_support_context(data, std::nullopt);
  ASSERT_TRUE(ctx);
  json::Json report = json::Json{{"fingerprint", "fp"}};
  ASSERT_TRUE(support_data::enqueue_report_locked(data, *ctx, report, 1'769'817'600).ok());
  auto pending = support_data::take_pending_reports(data, 1'769'817'600);
  ASSERT_TRUE(pending && pending->size() == 1);
  EXPECT_EQ(call("last_support_diagnostic").json, "null");  // queued, not delivered
  ASSERT_TRUE(support_data::finish_queued_report(data, (*pending)[0].id, 21, "dev-1", true, 1'769'817'659).ok());
  EXPECT_EQ(call("last_support_diagnostic").json, R"({"at":"2026-01-31T00:00:59+00:00","kind":"automatic"})");

  // A second profile: without an identity recorded for the active file the
  // single key no longer stands for it.
  auto profiles = database_files::load_db_profiles(data);
  profiles.profiles.push_back({"otra", "Otra", "databases/otra.db"});
  ASSERT_TRUE(database_files::save_db_profiles(data, profiles).ok());
  EXPECT_EQ(call("last_support_diagnostic").json, "null");
}

}  // namespace
}  // namespace mq::support
