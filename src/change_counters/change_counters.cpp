/*
 * Keeps two tallies of row changes in one shared object: an atomic number per watched table, read
 * without the mutex, and a map of topic totals that the mutex guards. record_table_change hands a
 * change to the optional watcher first, then feeds both tallies if the table is watched.
 */
#include "change_counters/change_counters.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

namespace mq::change_counters {

namespace {

struct Counters {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> by_topic;
  std::array<std::atomic<std::uint64_t>, kWatchedTables> by_table{};
};

// Never destroyed: a write during process exit may still reach the hook.
Counters& counters() {
  static Counters* instance = new Counters();
  return *instance;
}

}  // namespace

namespace {
std::atomic<RowChangeWatcher> g_row_watcher{nullptr};
std::atomic<void*> g_row_watcher_context{nullptr};
}  // namespace

void watch_row_changes(RowChangeWatcher watcher, void* context) noexcept {
  // The context is stored first, so a thread that sees the new watcher through its acquire load
  // also sees the context stored for it.
  g_row_watcher_context.store(context, std::memory_order_release);
  g_row_watcher.store(watcher, std::memory_order_release);
}

void record_table_change(int change_kind, const char* /*database*/, const char* table,
                         std::int64_t rowid) noexcept {
  if (table == nullptr) return;
  if (const RowChangeWatcher watcher = g_row_watcher.load(std::memory_order_acquire)) {
    watcher(g_row_watcher_context.load(std::memory_order_acquire), change_kind, table, rowid);
  }
  const auto position = watched_table_position(table);
  if (!position) return;
  const std::string_view topic = topic_at_position(*position);
  Counters& c = counters();
  // Raised outside the try block, so this tally moves even when adding a topic to the map runs out
  // of memory.
  c.by_table[*position].fetch_add(1, std::memory_order_relaxed);
  try {
    std::lock_guard lock(c.mutex);
    auto it = c.by_topic.find(topic);
    // A topic enters the map at zero on its first counted change and is raised to one just below,
    // so untouched topics are missing from a snapshot.
    if (it == c.by_topic.end()) it = c.by_topic.emplace(std::string(topic), 0).first;
    ++it->second;
  } catch (...) {
    // The write must go on; a missed count is better than a failed write.
  }
}

std::uint64_t table_change_count(std::string_view table) noexcept {
  const auto position = watched_table_position(table);
  if (!position) return 0;
  return counters().by_table[*position].load(std::memory_order_relaxed);
}

std::map<std::string, std::uint64_t> change_versions_snapshot() {
  Counters& c = counters();
  std::lock_guard lock(c.mutex);
  return {c.by_topic.begin(), c.by_topic.end()};
}

}  // namespace mq::change_counters
