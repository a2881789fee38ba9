// The support worker's parts: the link it shares with the App, its start
// (snapshot purge, key registration) and its schedule loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/support/support_worker/cycle.hpp"
#include "core/command/gate.hpp"

namespace mq { class App; }
namespace mq::db { class Database; }

namespace mq::support_worker {

class WorkerLink;

// Database work of the worker, admitted by the command gate like a command,
// so that a swap of the database file or the end of the program waits for
// it or refuses it.
class DatabaseWork {
 public:
  DatabaseWork(DatabaseWork&& other) noexcept;
  DatabaseWork& operator=(DatabaseWork&&) = delete;
  DatabaseWork(const DatabaseWork&) = delete;
  ~DatabaseWork();
  db::Database& database() const { return *m_database; }

 private:
  friend class WorkerLink;
  DatabaseWork(WorkerLink* link, std::shared_ptr<db::Database> database, command::Gate::Pass pass);
  WorkerLink* m_link;
  std::shared_ptr<db::Database> m_database;
  std::optional<command::Gate::Pass> m_pass;
};

// What the worker's thread shares with the App: the database, the gate and
// the folders. Once stopped it admits no more database work and forgets the
// gate, so the thread may run on after the App is gone (a network exchange
// under way is never waited for).
class WorkerLink : public std::enable_shared_from_this<WorkerLink> {
 public:
  WorkerLink(std::weak_ptr<db::Database> database, command::Gate* gate, std::filesystem::path data_dir,
             std::optional<std::filesystem::path> log_dir);

  // The database with a pass of the gate; none once stopping, when the gate
  // refuses or the database is gone.
  std::optional<DatabaseWork> enter();

  // Refuses new database work, wakes the worker and waits for the work
  // under way, which the stop cuts short (see snapshot_clock). Safe to call
  // more than once.
  void stop();
  bool stopping() const;

  // A monotonic clock that jumps a year ahead once stopping, so the
  // snapshot's deadlines pass and its statements are interrupted.
  support_data::SnapshotClock snapshot_clock();

  // The environment of the worker's cycles: contexts and the snapshot build
  // through enter(), the stop-aware snapshot clock.
  SupportEnv cycle_env();

  // For a worker thread: marks it ended, for whoever waits for that.
  void mark_ended();
  // Waits until the thread ended; false after `limit`, which only guards
  // against a hang.
  bool for_test_wait_ended(std::chrono::milliseconds limit);

  const std::filesystem::path& data_dir() const { return m_data_dir; }
  const std::optional<std::filesystem::path>& log_dir() const { return m_log_dir; }

 private:
  friend class DatabaseWork;
  void left();

  std::weak_ptr<db::Database> m_database;
  std::filesystem::path m_data_dir;
  std::optional<std::filesystem::path> m_log_dir;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  command::Gate* m_gate;  // guarded by m_mutex; null once stopped
  bool m_stopping = false;  // guarded by m_mutex
  int m_working = 0;        // DatabaseWork alive; guarded by m_mutex
  bool m_ended = false;     // guarded by m_mutex
};

// The link of an App's worker; the App's stop hook is the caller's to add.
std::shared_ptr<WorkerLink> make_worker_link(App& app);

// Deletes the snapshot files a crashed cycle left: "<uuid>.db" files last
// changed more than 86,400 seconds ago. Anything unreadable is skipped.
void purge_old_snapshots(const std::filesystem::path& folder);

// The worker's start: the purge, then the key registration when the
// company's context holds a usable access token.
void start_worker(WorkerLink& link);

// When cycles run: at once, every 86,400 seconds, at a wake for a pending
// request, and at a wake for a delivered report unless a cycle started less
// than 600 seconds ago.
struct WorkerSchedule {
  static constexpr std::uint8_t kFirstCycle = 4;

  explicit WorkerSchedule(std::chrono::steady_clock::time_point now);
  bool due(std::chrono::steady_clock::time_point now) const;
  void cycle_started(std::chrono::steady_clock::time_point now);

  std::chrono::steady_clock::time_point deadline;
  std::optional<std::chrono::steady_clock::time_point> last_cycle;
  std::uint8_t reasons = kFirstCycle;
};

struct WorkerLoop {
  MonotonicClock now;
  // Waits for a wake or the deadline: the reasons taken (0 after the
  // deadline), or none when the worker is to end.
  std::function<std::optional<std::uint8_t>(std::chrono::steady_clock::time_point deadline)> wait;
  std::function<std::optional<std::string>()> cycle;
  std::function<bool()> stopping;
};

// Runs cycles on the schedule until `wait` answers none; a cycle's sentence
// goes to the debug log.
void run_worker_loop(const WorkerLoop& loop);

// Starts a worker thread for the link (no once-per-process flag).
void start_worker_thread(std::shared_ptr<WorkerLink> link);

}  // namespace mq::support_worker
