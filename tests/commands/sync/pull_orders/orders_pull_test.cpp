// The restaurant orders pull in this edition: the empty summary, without a
// request to the cloud or a change to the database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/query.hpp"
#include "support/cloud_company.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

class OrdersPullTest : public CloudCompanyFixture {
 protected:
  std::vector<std::string> every_table() {
    auto guard = database().lock();
    return db::query_column<std::string>(guard.conn(), "",
                                         "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")
        .value();
  }
};

TEST_F(OrdersPullTest, ThisEditionAnswersTheEmptySummaryAndTouchesNothing) {
  ASSERT_TRUE(sign_in_and_bootstrap().ok);
  const auto tables = every_table();
  const auto before = table_dump(database(), tables);
  const std::size_t requests = cloud.requests().size();

  const auto answer = call("pull_restaurant_orders");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"orders":0,"skipped_local_edits":0,"warnings":[],"new_orders":[]})");
  EXPECT_EQ(cloud.requests().size(), requests) << "no request reaches the cloud";
  EXPECT_EQ(table_dump(database(), tables), before);
}

}  // namespace
}  // namespace mq::testing
