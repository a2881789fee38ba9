// Shared states the start-up registers for commands to look up by type,
// besides the Database, until the units that own them (serial scale, support
// mode) register their own. Each starts empty.
#pragma once

#include <atomic>
#include <mutex>

namespace mq {

// The serial scale: no scale connected at start.
struct ScaleState {
  std::mutex mutex;
  bool connected = false;  // guarded by mutex
  std::atomic<bool> reading{false};
};

// The password-protected support mode: locked at start.
struct SupportSessionState {
  std::atomic<bool> unlocked{false};
};

}  // namespace mq
