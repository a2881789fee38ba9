#include "db/statistics_growth.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/hold_end_check.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "db/planner_statistics.hpp"

namespace mq::db {
namespace {

// A connection is used by one holder at a time (the Database lock, or the
// one thread that owns a connection of its own), so its tallies need no
// lock; the registry of connections does.
struct Tallies {
  std::map<std::string, std::int64_t, std::less<>> inserted;  // since the table's last analysis
  std::int64_t since_look = 0;
  // Rows of the transaction under way: they count once it commits, so a
  // refused write (rolled back) never looks like growth.
  std::map<std::string, std::int64_t, std::less<>> uncommitted;
  // The last look at the tables' real sizes (none yet: the open looks).
  time::TimePoint sizes_looked_at = time::now();
};

struct Registry {
  std::mutex mutex;
  std::map<sqlite3*, std::unique_ptr<Tallies>> by_connection;
};

Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

Tallies* tallies_of(sqlite3* raw) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.by_connection.find(raw);
  return it == r.by_connection.end() ? nullptr : it->second.get();
}

// The rows the statistics name for a table: its first figure, 0 when none.
Result<std::int64_t> rows_in_statistics(Conn& c, const std::string& table) {
  auto st = TRY(c.prepare("SELECT COALESCE(MAX(CAST(stat AS INTEGER)), 0) FROM sqlite_stat1 WHERE tbl = ?1"));
  st.bind(1, table);
  TRY(st.step());
  return st.int64(0);
}

Result<void> analyze_grown_tables(Conn& c, Tallies& t) {
  std::vector<std::string> grown;
  for (const auto& [table, inserted] : t.inserted) {
    const std::int64_t known = TRY(rows_in_statistics(c, table));
    if (grown_past_statistics(inserted, known)) grown.push_back(table);
  }
  TRY(analyze_tables(c, grown));
  for (const std::string& table : grown) t.inserted.erase(table);
  return success();
}

// Rows that reach the file past the tallies (a table's rows replaced by
// another path, a trickle the tallies missed) are caught by this look. A
// clock set back starts the wait again.
void look_at_sizes_when_due(Conn& c, Tallies& t) noexcept {
  const time::TimePoint now = time::now();
  if (now < t.sizes_looked_at) t.sizes_looked_at = now;
  if (now - t.sizes_looked_at < kStatisticsSizeLookEvery) return;
  t.sizes_looked_at = now;
  try {
    auto analyzed = analyze_tables_grown_past_statistics(c);
    if (!analyzed.ok()) {
      log::warn("app_lib::db", "No se pudieron comparar las estadísticas con el tamaño de las tablas: " +
                                   analyzed.error().message);
      return;
    }
    for (const std::string& table : *analyzed) t.inserted.erase(table);
  } catch (...) {
    log::warn("app_lib::db", "No se pudieron comparar las estadísticas con el tamaño de las tablas.");
  }
}

void look_at_hold_end(Conn& c) noexcept { refresh_grown_statistics(c); }

int on_commit(void* raw) noexcept {
  Tallies* t = tallies_of(static_cast<sqlite3*>(raw));
  if (t == nullptr) return 0;
  try {
    for (const auto& [table, rows] : t->uncommitted) {
      t->inserted[table] += rows;
      t->since_look += rows;
    }
  } catch (...) {
    // A missed tally only delays an analysis; the commit goes on.
  }
  t->uncommitted.clear();
  return 0;
}

void on_rollback(void* raw) noexcept {
  if (Tallies* t = tallies_of(static_cast<sqlite3*>(raw))) t->uncommitted.clear();
}

}  // namespace

void watch_statistics_growth(sqlite3* raw) {
  static std::once_flag installed;
  std::call_once(installed, [] { install_hold_end_check(&look_at_hold_end); });
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.by_connection[raw] = std::make_unique<Tallies>();
  sqlite3_commit_hook(raw, &on_commit, raw);
  sqlite3_rollback_hook(raw, &on_rollback, raw);
}

void forget_statistics_growth(sqlite3* raw) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.by_connection.erase(raw);
}

void note_inserted_row(sqlite3* raw, const char* table) noexcept {
  if (table == nullptr || std::string_view(table).starts_with("sqlite_")) return;
  Tallies* t = tallies_of(raw);
  if (t == nullptr) return;
  try {
    auto it = t->uncommitted.find(std::string_view(table));
    if (it == t->uncommitted.end()) it = t->uncommitted.emplace(table, 0).first;
    ++it->second;
  } catch (...) {
    // The write must go on; a missed tally only delays an analysis.
  }
}

void refresh_grown_statistics(Conn& c) noexcept {
  Tallies* t = tallies_of(c.raw());
  if (t == nullptr) return;
  look_at_sizes_when_due(c, *t);
  if (t->since_look < kRowsBeforeStatisticsLook) return;
  t->since_look = 0;
  try {
    auto done = analyze_grown_tables(c, *t);
    if (!done.ok()) {
      log::warn("app_lib::db", "No se pudieron actualizar las estadísticas de las tablas que crecieron: " +
                                   done.error().message);
    }
  } catch (...) {
    log::warn("app_lib::db", "No se pudieron actualizar las estadísticas de las tablas que crecieron.");
  }
}

}  // namespace mq::db
