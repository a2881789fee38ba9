/*
 * Turns a count of wrong tries into the time before which the next is refused.
 */
#include "core/async/wrong_try_limiter.hpp"

#include <algorithm>
#include <limits>

namespace mq::async {
namespace {

std::chrono::seconds wait_after(const WrongTryPolicy& policy, std::uint32_t wrong) {
  if (wrong < policy.free_tries) return std::chrono::seconds(0);
  std::chrono::seconds wait = policy.first_wait;
  // With the defaults the 3rd wrong try waits 5 s, the 4th 10 s, the 10th 640 s and the 11th 900
  // s. Stopping at longest_wait also bounds the loop for a huge count.
  for (std::uint32_t doubled = policy.free_tries; doubled < wrong && wait < policy.longest_wait; ++doubled) {
    wait *= 2;
  }
  return std::min(wait, policy.longest_wait);
}

}  // namespace

std::chrono::seconds wait_left(const WrongTries& tries, time::TimePoint now) {
  const auto left = tries.next_try - now;
  if (left <= time::TimePoint::duration::zero()) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(left);
}

WrongTries after_wrong_try(const WrongTryPolicy& policy, WrongTries tries, time::TimePoint now) {
  // Stays at the maximum, since wrapping to 0 would give the free tries back.
  if (tries.wrong < std::numeric_limits<std::uint32_t>::max()) ++tries.wrong;
  tries.next_try = now + wait_after(policy, tries.wrong);
  return tries;
}

}  // namespace mq::async
