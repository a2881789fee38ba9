#include "core/async/wrong_try_limiter.hpp"

#include <algorithm>
#include <limits>

namespace mq::async {

std::chrono::seconds WrongTryLimiter::wait_after(std::uint32_t wrong) const {
  if (wrong <= m_policy.free_tries) return std::chrono::seconds(0);
  std::chrono::seconds wait = m_policy.first_wait;
  for (std::uint32_t doubled = m_policy.free_tries + 1; doubled < wrong && wait < m_policy.longest_wait; ++doubled) {
    wait *= 2;
  }
  return std::min(wait, m_policy.longest_wait);
}

std::chrono::seconds WrongTryLimiter::wait_left(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_counts.find(key);
  if (found == m_counts.end()) return std::chrono::seconds(0);
  const auto left = found->second.next_try - time::now();
  if (left <= time::TimePoint::duration::zero()) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(left);
}

std::chrono::seconds WrongTryLimiter::record_wrong(std::string_view key) {
  std::lock_guard lock(m_mutex);
  auto found = m_counts.find(key);
  if (found == m_counts.end()) found = m_counts.emplace(std::string(key), Count{}).first;
  Count& count = found->second;
  if (count.wrong < std::numeric_limits<std::uint32_t>::max()) ++count.wrong;
  const std::chrono::seconds wait = wait_after(count.wrong);
  count.next_try = time::now() + wait;
  return wait;
}

void WrongTryLimiter::record_right(std::string_view key) {
  std::lock_guard lock(m_mutex);
  if (const auto found = m_counts.find(key); found != m_counts.end()) m_counts.erase(found);
}

}  // namespace mq::async
