// The wrong tries of a secret: free at first, then a wait that doubles up to
// its ceiling, cleared only by a right try (a count started again).
#include "core/async/wrong_try_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/time/rfc3339.hpp"

namespace mq::async {
namespace {

using std::chrono::seconds;

const time::TimePoint kNoon = *time::parse_rfc3339("2026-05-01T12:00:00Z");
const WrongTryPolicy kPolicy{2, seconds(1), seconds(8)};

// Two free tries: the third waits.
TEST(WrongTries, TheWaitDoublesUpToItsCeiling) {
  WrongTries tries;
  time::TimePoint now = kNoon;
  std::vector<long> waits;
  for (int i = 0; i < 7; ++i) {
    tries = after_wrong_try(kPolicy, tries, now);
    waits.push_back(wait_left(tries, now).count());
    now += seconds(60);
    EXPECT_EQ(wait_left(tries, now).count(), 0);
  }
  EXPECT_EQ(waits, (std::vector<long>{0, 1, 2, 4, 8, 8, 8}));
}

TEST(WrongTries, APartOfASecondLeftReadsAsOne) {
  WrongTries tries;
  for (int i = 0; i < 2; ++i) tries = after_wrong_try(kPolicy, tries, kNoon);
  EXPECT_EQ(wait_left(tries, kNoon).count(), 1);
  EXPECT_EQ(wait_left(tries, kNoon + std::chrono::milliseconds(400)).count(), 1);
  EXPECT_EQ(wait_left(tries, kNoon + seconds(1)).count(), 0);
  EXPECT_EQ(wait_left(WrongTries{}, kNoon).count(), 0) << "a count started again waits nothing";
}

}  // namespace
}  // namespace mq::async
