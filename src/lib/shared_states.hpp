// Shared states the start-up registers for commands to look up by type,
// besides the Database. Each starts empty; the units that own them (serial
// scale, support mode, PIN recovery) add what their commands keep here.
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

// The administrator PIN recovery: none under way at start.
struct PinRecoveryState {
  std::mutex mutex;
  bool under_way = false;  // guarded by mutex
};

}  // namespace mq
