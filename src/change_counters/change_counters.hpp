// Change counters: every row written to a watched table raises the counter of
// its topic, so a view can tell cheaply which groups of tables may have changed
// since it last asked. Counting is driven by the database connection's update
// hook; nobody reports their own writes.
//
// The counters are process-wide, start empty, only grow and are never reset,
// not even when the database connection is replaced. A rolled-back change
// stays counted: a moved counter means "may have changed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mq::change_counters {

// The topic of a table, or nullopt for a table nobody watches. The name must
// match exactly (case-sensitive, whole name). No allocation, no lock.
std::optional<std::string_view> change_topic_for_table(std::string_view table) noexcept;

// The number of watched tables, and a watched table's place among them
// (nullopt for one nobody watches), as change_topic_for_table matches names.
inline constexpr std::size_t kWatchedTables = 46;
std::optional<std::size_t> watched_table_position(std::string_view table) noexcept;
// The topic of the watched table at `position` (below kWatchedTables).
std::string_view topic_at_position(std::size_t position) noexcept;

// The update-hook handler: takes what the hook passes and uses only the table
// name. Never throws; a failure inside is dropped so the write goes on.
// Takes the counter lock, so it runs after the database lock, never before.
void record_table_change(int change_kind, const char* database, const char* table,
                         std::int64_t rowid) noexcept;

// Every row change the hook sees, watched tables or not, handed to one
// watcher as well (the kind, the table, the rowid); none by default. The
// tests that check what each command writes set it; nullptr ends it. The
// watcher runs inside the engine's write and must not touch the database.
using RowChangeWatcher = void (*)(void* context, int change_kind, const char* table, std::int64_t rowid) noexcept;
void watch_row_changes(RowChangeWatcher watcher, void* context) noexcept;

// The rows written to one watched table by this process's connections since
// it started (rolled back ones too); 0 for a table nobody watches. Unlike
// the topics, a change to another table of its topic does not move it.
std::uint64_t table_change_count(std::string_view table) noexcept;

// A copy of all counters taken under their lock; empty before the first
// counted change. Never waits for the database.
std::map<std::string, std::uint64_t> change_versions_snapshot();

}  // namespace mq::change_counters
