// The wrong tries of a secret: free at first, then a wait that doubles up to
// its ceiling, counted per key, cleared only by a right try, on the clock a
// test sets.
#include "core/async/wrong_try_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/time/rfc3339.hpp"

namespace mq::async {
namespace {

using std::chrono::seconds;

class WrongTryLimiterTest : public ::testing::Test {
 protected:
  void SetUp() override { time::for_test_set_now(m_now); }
  void TearDown() override { time::for_test_set_now(std::nullopt); }
  void later(std::chrono::milliseconds by) {
    m_now += by;
    time::for_test_set_now(m_now);
  }
  time::TimePoint m_now = *time::parse_rfc3339("2026-05-01T12:00:00Z");
  WrongTryLimiter m_limiter{WrongTryLimiter::Policy{2, seconds(1), seconds(8)}};
};

TEST_F(WrongTryLimiterTest, TheWaitDoublesUpToItsCeiling) {
  std::vector<long> waits;
  for (int i = 0; i < 7; ++i) {
    waits.push_back(m_limiter.record_wrong("caja-1").count());
    EXPECT_EQ(m_limiter.wait_left("caja-1").count(), waits.back());
    later(seconds(60));
    EXPECT_EQ(m_limiter.wait_left("caja-1").count(), 0);
  }
  EXPECT_EQ(waits, (std::vector<long>{0, 0, 1, 2, 4, 8, 8}));
}

TEST_F(WrongTryLimiterTest, KeysAreCountedApartAndARightTryClearsOnlyItsOwn) {
  for (int i = 0; i < 3; ++i) (void)m_limiter.record_wrong("caja-1");
  (void)m_limiter.record_wrong("caja-2");
  EXPECT_EQ(m_limiter.wait_left("caja-1").count(), 1);
  EXPECT_EQ(m_limiter.wait_left("caja-2").count(), 0);
  EXPECT_EQ(m_limiter.wait_left("servidor").count(), 0);
  later(std::chrono::milliseconds(400));
  EXPECT_EQ(m_limiter.wait_left("caja-1").count(), 1) << "a part of a second left reads as one";
  m_limiter.record_right("caja-1");
  EXPECT_EQ(m_limiter.wait_left("caja-1").count(), 0);
  EXPECT_EQ(m_limiter.record_wrong("caja-1").count(), 0) << "free tries again";
  EXPECT_EQ(m_limiter.record_wrong("caja-2").count(), 0);
  EXPECT_EQ(m_limiter.record_wrong("caja-2").count(), 1);
}

}  // namespace
}  // namespace mq::async
