// Wrong tries of a secret (a password, a PIN, a pairing code), counted per
// key: who tries (a terminal, the server, the support mode). After a few
// wrong tries in a row every further try waits, and the wait doubles with
// each wrong one, so guessing costs time whatever the hash costs. Only a
// right try clears a key: a new secret (a pairing code changed) keeps the
// count. Times come from time::now(), so a test moves them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/time/clock.hpp"

namespace mq::async {

class WrongTryLimiter {
 public:
  struct Policy {
    std::uint32_t free_tries = 3;              // wrong tries in a row that cost no wait
    std::chrono::seconds first_wait{5};        // after the first wrong try past them
    std::chrono::seconds longest_wait{15 * 60};
  };

  explicit WrongTryLimiter(Policy policy) : m_policy(policy) {}
  WrongTryLimiter(const WrongTryLimiter&) = delete;
  WrongTryLimiter& operator=(const WrongTryLimiter&) = delete;

  // Zero when a try for `key` may be checked now; else the wait left, in
  // whole seconds rounded up. A try made while waiting must be refused
  // without checking the secret.
  std::chrono::seconds wait_left(std::string_view key) const;

  // Counts a wrong try of `key` and answers the wait it sets before the next
  // one: zero while free tries remain, then first_wait, doubled at each
  // further wrong try, never above longest_wait.
  std::chrono::seconds record_wrong(std::string_view key);

  // A right try: the key starts again with its free tries.
  void record_right(std::string_view key);

 private:
  struct Count {
    std::uint32_t wrong = 0;
    time::TimePoint next_try{};
  };
  std::chrono::seconds wait_after(std::uint32_t wrong) const;

  const Policy m_policy;
  mutable std::mutex m_mutex;
  std::map<std::string, Count, std::less<>> m_counts;  // guarded by m_mutex
};

}  // namespace mq::async
