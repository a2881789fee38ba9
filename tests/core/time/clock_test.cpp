/*
 * Checks that for_test_set_now fixes the instant read through now and now_rfc3339, and that
 * nullopt brings the system time back.
 */
#include "core/time/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/time/rfc3339.hpp"

namespace mq::time {
namespace {

namespace chr = std::chrono;

class ClockTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a fixed time does not reach the next test.
  void TearDown() override { for_test_set_now(std::nullopt); }
};

TEST_F(ClockTest, FixedTimeIsAnsweredUntilCleared) {
  const TimePoint fixed{chr::sys_days{chr::year{2025} / 3 / 1} + chr::hours{14} +
                        chr::milliseconds{120}};
  for_test_set_now(fixed);
  EXPECT_EQ(now(), fixed);
  EXPECT_EQ(now(), fixed);
  EXPECT_EQ(now_rfc3339(), "2025-03-01T14:00:00.120+00:00");

  for_test_set_now(std::nullopt);
  // Two system readings bracket the call.
  const auto before = chr::system_clock::now();
  const auto read = now();
  const auto after = chr::system_clock::now();
  EXPECT_LE(before, read);
  EXPECT_LE(read, after);
}

}  // namespace
}  // namespace mq::time
