// The unit's commands and the run key, for its binding rows and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/sync/sync_coordinator/records.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::sync_coordinator {

// What a run record belongs to. `database_path` is the main file as SQLite
// names it ("" in memory), none when that name is not UTF-8.
struct RunScope {
  std::optional<std::string> database_path;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string logged_in_at;
  std::string device_id;
  std::string cloud_base_url;
};

// "sync_run:" and the SHA-256 (lower-case hex) of the compact JSON array of
// the scope's six values in declared order. Stored records are found by it,
// so neither the order nor the text form may change.
std::string sync_run_key(const RunScope& scope);

// The record stored for the current scope, none when there is none. A record
// left "syncing" by a run that is gone comes back "interrupted", saved so.
Result<std::optional<SyncRunStatus>> sync_run_status(db::Database& db);

// Always refused: this program runs no coordinated sync.
Result<SyncRunStatus> sync_run_start(std::optional<bool> manual);

}  // namespace mq::sync_coordinator
