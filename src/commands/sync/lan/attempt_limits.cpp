/*
 * Slows repeated wrong tries with growing waits, kept per sender and for the server as a whole.
 * admit() either answers the longer of the two waits or counts the try in both streaks at once,
 * before its outcome is known, so parallel tries cannot slip under the limit. settle() then
 * corrects the count and must follow each admitted try. One mutex guards both streaks.
 */
#include "commands/sync/lan/attempt_limits.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace mq::lan {

// With 3 free tries, a first wait of 10 s and a longest of 60 s, streaks of 3, 4, 5 and 6 wait 10,
// 20, 40 and 60 s after the last try.
std::chrono::seconds AttemptLimits::wait_left(const AttemptRule& rule, const WrongTries& tries,
                                              time::TimePoint now) {
  const int beyond = tries.in_a_row - rule.free_tries;
  if (beyond < 0) return std::chrono::seconds(0);
  // Doubling stops well before the longest wait could overflow.
  std::chrono::seconds wait = rule.first_wait;
  for (int i = 0; i < beyond && wait < rule.longest_wait; ++i) wait *= 2;
  wait = std::min(wait, rule.longest_wait);
  const auto left = tries.last + wait - now;
  if (left <= std::chrono::seconds(0)) return std::chrono::seconds(0);
  return std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds(1));
}

std::optional<std::chrono::seconds> AttemptLimits::admit(std::string_view sender) {
  const auto now = time::now();
  std::lock_guard lock(m_mutex);
  auto it = m_senders.find(sender);
  const WrongTries none;
  const auto left = std::max(wait_left(m_each, it == m_senders.end() ? none : it->second, now),
                             wait_left(m_whole, m_server, now));
  // A refused try is not counted and does not restart the wait.
  if (left > std::chrono::seconds(0)) return left;
  if (it == m_senders.end()) it = m_senders.emplace(std::string(sender), WrongTries{}).first;
  for (WrongTries* tries : {&it->second, &m_server}) {
    ++tries->in_a_row;
    tries->last = now;
  }
  return std::nullopt;
}

void AttemptLimits::settle(std::string_view sender, TryOutcome outcome) {
  if (outcome == TryOutcome::Wrong) return;  // counted when admitted
  std::lock_guard lock(m_mutex);
  const auto it = m_senders.find(sender);
  if (outcome == TryOutcome::Right) {
    // A right try ends the streaks it belongs to.
    if (it != m_senders.end()) m_senders.erase(it);
    m_server.in_a_row = 0;
    return;
  }
  // Any other outcome takes back the count; the checks stop it going below zero if a right try has
  // reset the streak meanwhile.
  if (it != m_senders.end() && it->second.in_a_row > 0) --it->second.in_a_row;
  if (m_server.in_a_row > 0) --m_server.in_a_row;
}

std::string wait_text(std::chrono::seconds wait) {
  const auto seconds = wait.count();
  if (seconds < 60) return fmt::format("{} {}", seconds, seconds == 1 ? "segundo" : "segundos");
  // Rounds up, so the text never promises too short a wait: 60 gives "1 minuto", 61 gives "2
  // minutos".
  const auto minutes = (seconds + 59) / 60;
  return fmt::format("{} {}", minutes, minutes == 1 ? "minuto" : "minutos");
}

}  // namespace mq::lan
