// The unit's command operations, for its binding table, and the managed
// state of the PIN recovery. Each operation is named like its command.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "commands/company/auth/records.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq {
namespace db { class Database; }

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

}  // namespace mq

namespace mq::account {

// -- administrator PIN reset --
struct PinRecoveryStarted {
  std::string token;
  std::string email_masked;
  std::int64_t cooldown_seconds = 60;
  std::string admin_name;
};
constexpr auto json_record(const PinRecoveryStarted*) {
  return json::record_of<PinRecoveryStarted>("PinRecoveryStarted");
}

struct PinRecoveryVerified {
  bool verified = true;
  std::string admin_name;
};
constexpr auto json_record(const PinRecoveryVerified*) {
  return json::record_of<PinRecoveryVerified>("PinRecoveryVerified");
}

Result<PinRecoveryStarted> pin_recovery_start(db::Database& db, PinRecoveryState& pending);
Result<PinRecoveryVerified> pin_recovery_verify(db::Database& db, PinRecoveryState& pending, std::string token,
                                                std::string code);
Result<json::Json> pin_recovery_resend(db::Database& db, PinRecoveryState& pending, std::string token);
Result<auth::SessionUser> pin_recovery_complete(db::Database& db, PinRecoveryState& pending, std::string token,
                                          std::string new_pin);

// -- account e-mail change --
Result<json::Json> account_email_change_start(db::Database& db, std::string new_email);
Result<json::Json> account_email_change_verify(db::Database& db, std::string token, std::string code);
Result<json::Json> account_email_change_resend(db::Database& db, std::string token);

}  // namespace mq::account
