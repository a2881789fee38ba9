// Shared states the start-up registers for commands to look up by type,
// besides the Database. Each starts empty.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/async/wrong_try_limiter.hpp"

namespace mq {

// The serial scale: the port being read and whether its reader should go on;
// no port and not running at start.
struct ScaleState {
  std::mutex mutex;
  std::optional<std::string> port;  // guarded by mutex
  std::atomic<bool> running{false};
};

// The password-protected support mode: locked at start, its wrong
// passwords counted for the process's life.
struct SupportSessionState {
  std::atomic<bool> unlocked{false};
  async::WrongTryLimiter unlock_tries{async::WrongTryLimiter::Policy{}};
};

}  // namespace mq
