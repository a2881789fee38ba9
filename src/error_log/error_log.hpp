// The local error log: every ERROR and WARN record of the logger is kept,
// de-duplicated, in the table error_log_local of the active database.
// Capturing never waits on the database: the logging thread builds an event
// and hands it to one writer thread, which owns a connection of its own.
// Before the writer starts, up to 200 events wait in memory; afterwards up to
// 256 wait in the channel. Whatever does not fit is counted as dropped. The
// writer's thread and connection come with the first event to store, so a
// run that logs nothing never opens them.
//
// The writer follows the active database: after a company switch the events
// go to the new company's file. While the active file is replaced (a
// restore) the writer leaves it and the events wait in memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/log/log_setup.hpp"
#include "core/result.hpp"
#include "core/version.hpp"
#include "error_log/error_event.hpp"

namespace mq::db { class Conn; }

namespace mq::error_log {

inline constexpr std::size_t kPendingLimit = 200;
inline constexpr std::size_t kChannelLimit = 256;
inline constexpr std::int64_t kRowsKept = 300;
inline constexpr std::int64_t kRepeatWindowSeconds = 61;

struct ErrorLogCounters {
  std::uint64_t write_failures = 0;  // events (or openings) the writer could not store
  std::uint64_t dropped_events = 0;  // events that found no room, or no writer
};

// Opens the writer's connection on a database file: read-write, created when
// missing, without the shared set-up; only a 5-second busy timeout.
Result<std::unique_ptr<db::Conn>> open_writer_connection(const std::filesystem::path& path);

// Stores one event with `c`: merges it into the newest row of its
// fingerprint when that row was last seen less than 61 seconds before `now`,
// otherwise inserts a row and keeps only the 300 newest ids. The error is the
// failed read of the session's user, the device's role or the newest row, or
// the failed merge, insert or trim: nothing is then written.
Result<void> record_error_event(db::Conn& c, const ErrorLogEvent& event, std::string_view app_version,
                                time::TimePoint now);

class ErrorLog {
 public:
  using Opener = std::function<Result<std::unique_ptr<db::Conn>>(const std::filesystem::path&)>;

  explicit ErrorLog(Opener opener = &open_writer_connection,
                    std::string app_version = std::string(kRunningVersion));
  // stop().
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // The logger's error-log output. Never fails and never waits on the database.
  void capture(const log::Record& record) noexcept;
  void deliver(ErrorLogEvent event) noexcept;

  // Starts the writer on the database at `path` with the events captured so
  // far; its thread starts with the first of them. A writer that cannot open
  // the file counts one write failure and ends; every later event is
  // dropped. Once started, a call moves the writer to `path` as
  // follow_database does.
  void start_writer(const std::filesystem::path& path);

  // Events captured from now on go to the database at `path`. A file that
  // cannot be opened counts one write failure (before the first event, when
  // that event comes) and the writer stays on its file. Does nothing before
  // the writer has started. After leave_database
  // the writer starts again on `path` with the events that waited.
  void follow_database(const std::filesystem::path& path);

  // For a replacement of the database file: the writer stores what is in
  // the channel and ends, closing its connection, as stop() does; the events
  // captured meanwhile wait in memory until follow_database names the file
  // to go on with. Does nothing before the start.
  void leave_database();

  // Lets the writer store what is already in the channel, then ends it; its
  // connection is closed on return. Events captured afterwards wait in
  // memory, as before the start, until start_writer runs again. Does nothing
  // before the start.
  void stop();

  ErrorLogCounters counters() const;

  // Blocks until every event delivered before the call has been stored (or
  // failed), or the writer has ended. Returns at once before the start.
  void for_test_wait_until_written();

 private:
  struct Follow {
    std::filesystem::path path;
  };
  // Asked by close_on: the writer closes its connection on the file until resumed.
  struct Pause {
    std::string file;
  };
  using Item = std::variant<ErrorLogEvent, Follow, Pause>;

  // As a companion of the database file (core/db/file_companions.hpp): while
  // the main writer reads a failed commit back, the writer's connection on
  // that file is closed and nothing is written; the events wait in the channel.
  bool close_on(const std::string& file);
  void resume_on(const std::string& file);
  // The writer's side of a pause: closes `conn` when it is on the paused
  // file, waits for the resume, and opens `path` again.
  void pause_writer(std::unique_ptr<db::Conn>& conn, const Pause& pause, const std::filesystem::path& path);

  void begin_writer(const std::filesystem::path& path);  // m_lifecycle held
  void spawn_writer(std::vector<ErrorLogEvent> pending);  // m_mutex held
  void follow_running(const std::filesystem::path& path);
  bool end_writer();  // m_lifecycle held; false when it had not started
  void run(std::vector<std::filesystem::path> route, std::vector<ErrorLogEvent> pending);
  bool next_item(Item& out);
  void mark_done();

  Opener m_opener;
  std::string m_app_version;

  std::mutex m_lifecycle;  // one start_writer or stop at a time; taken before m_mutex
  bool m_left = false;     // left by leave_database; guarded by m_lifecycle

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;   // writer: an item arrived, or stop
  std::condition_variable m_done;   // waiters: an item was handled
  std::vector<ErrorLogEvent> m_pending;
  std::deque<Item> m_channel;
  std::size_t m_events_in_channel = 0;
  bool m_started = false;
  bool m_spawned = false;  // the thread runs (or ran): set at the first event after the start
  // Before the thread: the start's file, then each file followed since.
  std::vector<std::filesystem::path> m_route;
  bool m_closed = false;  // the writer has ended (or is ending): nothing more is taken
  bool m_stopping = false;
  std::uint64_t m_accepted = 0;
  std::uint64_t m_handled = 0;
  enum class Paused { No, Asked, Closed };
  Paused m_paused = Paused::No;  // guarded by m_mutex
  std::string m_paused_file;     // guarded by m_mutex
  int m_pauses = 0;              // closes not yet resumed; guarded by m_mutex
  std::uint64_t m_companion = 0;
  std::atomic<std::uint64_t> m_write_failures{0};
  std::atomic<std::uint64_t> m_dropped{0};
  std::thread m_writer;
};

// The process's error log, fed by the logger once the start-up has connected
// it (connect_to_logger), and never destroyed.
ErrorLog& process_error_log();

// Installs process_error_log().capture as the logger's error-log output.
void connect_to_logger();

// process_error_log().start_writer(path).
void start_error_log_writer(const std::filesystem::path& path);

}  // namespace mq::error_log
