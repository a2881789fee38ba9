// Shared states the start-up registers for commands to look up by type,
// besides the Database. Each starts empty.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>


namespace mq {

// The serial scale: the port being read and whether its reader should go on;
// no port and not running at start.
struct ScaleState {
  std::mutex mutex;
  std::optional<std::string> port;  // guarded by mutex
  std::atomic<bool> running{false};
};

// The password-protected support mode: locked at start. Its wrong
// passwords are counted in the data folder, where a restart finds them;
// the mutex makes each try's read, count and check one step.
struct SupportSessionState {
  std::atomic<bool> unlocked{false};
  std::mutex unlock_tries;
};

}  // namespace mq
