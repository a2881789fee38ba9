// Wrong tries of a secret (a password, a PIN, a pairing code): after a few
// wrong tries in a row every further try waits, and the wait doubles with
// each wrong one, so guessing costs time whatever the hash costs. Only a
// right try clears the count. Plain values, so that their keeper can store
// them where a restart finds them; times are given by the caller.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/time/clock.hpp"

namespace mq::async {

struct WrongTryPolicy {
  std::uint32_t free_tries = 3;  // wrong tries in a row after which the next one waits
  std::chrono::seconds first_wait{5};
  std::chrono::seconds longest_wait{15 * 60};
};

struct WrongTries {
  std::uint32_t wrong = 0;     // wrong tries in a row
  time::TimePoint next_try{};  // no try is checked before it
};

// Zero when a try may be checked at `now`; else the wait left, in whole
// seconds rounded up. A try made while waiting must be refused without
// checking the secret.
std::chrono::seconds wait_left(const WrongTries& tries, time::TimePoint now);

// `tries` with one more wrong try made at `now`: the next one waits nothing
// while fewer than free_tries are wrong, then first_wait, doubled at each
// further wrong try, never above longest_wait.
WrongTries after_wrong_try(const WrongTryPolicy& policy, WrongTries tries, time::TimePoint now);

}  // namespace mq::async
