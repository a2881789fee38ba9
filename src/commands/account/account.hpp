// The administrator PIN reset and the account e-mail change: both confirmed
// by a code the cloud e-mails. Nothing here is offered to LAN terminals.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace mq {
namespace command { class CommandTable; }
namespace startup { class StartupSteps; }

// The one administrator PIN recovery under way, kept in memory only: a
// restart forgets it. Its time limits are measured on the monotonic clock.
struct PendingPinRecovery {
  using Instant = std::chrono::steady_clock::time_point;
  std::string token;  // as the cloud issued it, trimmed
  std::string admin_name;
  std::int64_t admin_remote_id = 0;
  Instant started_at;  // moved forward by a successful re-send
  bool verified = false;
  std::optional<Instant> verified_at;
  bool completing = false;  // a PIN change for it is being written
};

// The administrator PIN recovery: none under way at start. Never held
// together with the database lock.
struct PinRecoveryState {
  std::mutex mutex;
  std::optional<PendingPinRecovery> pending;  // guarded by mutex

  // The monotonic clock the recovery's limits use.
  PendingPinRecovery::Instant now() const {
    const std::int64_t frozen = m_test_now_ns.load();
    if (frozen == kRunning) return std::chrono::steady_clock::now();
    return PendingPinRecovery::Instant(std::chrono::nanoseconds(frozen));
  }
  // Stops this state's clock at the current instant, so tests reach a limit
  // exactly, and moves it forward without waiting.
  void for_test_freeze() { m_test_now_ns = std::chrono::steady_clock::now().time_since_epoch().count(); }
  void for_test_advance(std::chrono::nanoseconds by) { m_test_now_ns += by.count(); }

 private:
  static constexpr std::int64_t kRunning = -1;
  std::atomic<std::int64_t> m_test_now_ns{kRunning};
};

void register_account(command::CommandTable& t);
// Registers PinRecoveryState once the start-up's own states are registered.
void register_account_startup(startup::StartupSteps& steps);

}  // namespace mq
