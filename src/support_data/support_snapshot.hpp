// The support snapshot: one SQLite file for the cloud's support service,
// either the sanitised copy of the whole company database with the
// diagnostic tables, or those tables alone ("logs"). It never carries
// another company's data and is dropped when the installation changes while
// it is made. Reads the company file through its own read-only connections,
// never the shared one; blocking.
//
// A copy over 100 MiB is rebuilt in the logs-only form and sent with its
// reason (SNAPSHOT_TOO_LARGE), so support still gets the diagnostic tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::support_data {

using SnapshotClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::uint64_t kSnapshotSizeLimit = 104'857'600;
inline constexpr std::chrono::seconds kSnapshotDeadline{120};
inline constexpr std::chrono::seconds kFullCopyDeadline{90};

struct SnapshotInputs {
  std::filesystem::path database;  // the company database file
  std::filesystem::path output;    // in an existing folder
  std::int64_t company_id = 0;
  std::string mode;                // "full", anything else is logs-only
  std::filesystem::path data_dir;  // where the database profiles live
  std::optional<std::filesystem::path> log_dir;
  // The support context taken when the work began still holds.
  std::function<bool()> context_unchanged;
  SnapshotClock clock = [] { return std::chrono::steady_clock::now(); };
  std::uint64_t size_limit = kSnapshotSizeLimit;
};

struct SupportSnapshotOutcome {
  std::string mode;  // "full" or "logs"
  std::optional<std::string> fallback_code;
  bool multi_company = false;
};

// Failures are codes ("CONTEXT_CHANGED", "SNAPSHOT_FAILED"), Spanish
// sentences or the engine's text; snapshot_error_code turns any into a code.
Result<SupportSnapshotOutcome> build_support_snapshot(const SnapshotInputs& in);

// "FOREIGN_COMPANY", "SNAPSHOT_TOO_LARGE", "CONTEXT_CHANGED" or "SNAPSHOT_FAILED".
std::string snapshot_error_code(std::string_view failure);

// Whether another database profile of this desktop may hold another company.
bool other_company_profiles(const std::filesystem::path& data_dir, std::int64_t company_id);

// The company's sync counters by name, each value as SQLite gives it as
// text (empty when none): pending_events, failed_events, oldest_pending_at,
// last_push_ok_at, last_pull_ok_at.
std::vector<std::pair<std::string, std::string>> support_sync_counters(db::Conn& c, std::int64_t company_id);

// The first answer of "PRAGMA integrity_check"; "ok" when the file is whole.
Result<std::string> snapshot_integrity_text(db::Conn& c);

}  // namespace mq::support_data
