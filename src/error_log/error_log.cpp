/*
 * Stores captured log records in the database from a background thread that owns the connection.
 * capture builds an event and deliver queues it; the first one after the start spawns run, which
 * takes items from next_item and writes events with record_error_event. m_mutex guards the queue
 * and the state flags, m_wake wakes the writer and m_done those waiting for it; m_lifecycle keeps
 * starts, stops and moves from overlapping and is taken before m_mutex. Moves to another file
 * travel in the same queue as events, so their order is kept, while a pause goes ahead of it.
 */
#include "error_log/error_log.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <string_view>
#include <thread>
#include <type_traits>

#include "core/db/conn.hpp"
#include "db/connection.hpp"
#include "core/db/file_companions.hpp"
#include "core/db/write_faults.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::error_log {
namespace {

namespace fs = std::filesystem;

// The open flags of the main connection, without its other set-up.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// One value of a one-row read; absent when there is no row or it is NULL. A
// failed read is an error: a row stored without its user or role, or a
// repeat stored as a new row, would misstate what happened.
template <class T>
Result<std::optional<T>> optional_value(db::Conn& c, std::string_view context, std::string_view sql) {
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return db::db_error(context, stmt.error());
  auto row = stmt.value().step();
  if (!row.ok()) return db::db_error(context, row.error());
  if (!row.value()) return std::optional<T>{};
  if constexpr (std::is_same_v<T, std::string>) {
    return stmt.value().opt_text(0);
  } else {
    return stmt.value().opt_int64(0);
  }
}

struct NewestRow {
  std::int64_t id = 0;
  std::string last_seen_at;
};

Result<std::optional<NewestRow>> newest_row_of(db::Conn& c, std::string_view fingerprint) {
  constexpr std::string_view kContext = "Error leyendo el registro de errores";
  auto stmt = c.prepare(
      "SELECT id, last_seen_at FROM error_log_local WHERE fingerprint = ?1 ORDER BY id DESC LIMIT 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt.value().bind(1, fingerprint);
  auto row = stmt.value().step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!row.value()) return std::optional<NewestRow>{};
  return std::optional<NewestRow>{NewestRow{stmt.value().int64(0), stmt.value().text(1)}};
}

// A time that cannot be read counts as no repeat, so a new row is stored. One later than `now`, as
// after the clock was set back, gives a negative difference and counts as a repeat.
bool within_repeat_window(std::string_view last_seen_at, time::TimePoint now) {
  const auto last = time::parse_rfc3339(last_seen_at);
  if (!last) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
  return elapsed < kRepeatWindowSeconds;
}

}  // namespace

Result<std::unique_ptr<db::Conn>> open_writer_connection(const fs::path& path) {
  db::set_up_engine();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, kOpenFlags, nullptr);
  if (raw == nullptr) return Error{sqlite3_errstr(rc), ErrorKind::Database};
  auto conn = std::make_unique<db::Conn>(raw);
  if (rc != SQLITE_OK) return db::db_error(*conn);
  (void)sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return conn;
}

Result<void> record_error_event(db::Conn& c, const ErrorLogEvent& event, std::string_view app_version,
                                time::TimePoint now) {
  const auto user_id =
      TRY(optional_value<std::int64_t>(c, "Error leyendo la sesión", "SELECT user_id FROM auth_session WHERE id = 1"));
  const auto role = TRY(optional_value<std::string>(c, "Error leyendo el rol del equipo",
                                                    "SELECT value FROM app_meta WHERE key = 'device_role'"));
  // The window runs from the last repeat, not the first: a merge sets last_seen_at to the new
  // event's time, so a steady error stays one row however long it goes on. The row keeps the
  // message, user and role of its first event.
  if (const auto newest = TRY(newest_row_of(c, event.fingerprint));
      newest && within_repeat_window(newest->last_seen_at, now)) {
    auto merge = TRY(c.prepare(
        "UPDATE error_log_local SET occurrences = occurrences + 1, last_seen_at = ?1 WHERE id = ?2"));
    return merge.bind(1, event.occurred_at).bind(2, newest->id).run();
  }
  {
    auto insert = TRY(c.prepare(
        "INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, code, "
        "message, context_json, fingerprint, occurrences, last_seen_at, app_version, user_id, "
        "device_role) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8, 1, ?1, ?9, ?10, ?11)"));
    insert.bind(1, event.occurred_at)
        .bind(2, event.occurred_local)
        .bind(3, event.level)
        .bind(4, event.source)
        .bind(5, event.scope)
        .bind(6, event.message)
        .bind(7, event.context_json)
        .bind(8, event.fingerprint)
        .bind(9, app_version)
        .bind(10, user_id)
        .bind(11, role);
    TRY(insert.run());
  }
  // Trims by distance between ids, not by count: with a limit of 500 and a newest id of 1200, ids
  // up to 700 go. Gaps in the ids leave fewer rows than the limit. A merge adds no row and returns
  // before this.
  auto trim = TRY(c.prepare("DELETE FROM error_log_local WHERE id <= (SELECT MAX(id) FROM error_log_local) - ?1"));
  TRY(trim.bind(1, kRowsKept).run());
  return success();
}

ErrorLog::ErrorLog(Opener opener, std::string app_version)
    : m_opener(std::move(opener)), m_app_version(std::move(app_version)) {
  m_companion = db::add_file_companion({[this](const std::string& file) { return close_on(file); },
                                        [this](const std::string& file) { resume_on(file); }});
}

ErrorLog::~ErrorLog() {
  db::remove_file_companion(m_companion);
  stop();
}

namespace {

// How long a read-back waits for the writer to put its event down and close.
constexpr auto kPauseWait = std::chrono::seconds(2);

}  // namespace

// Asks the writer to let go of the file and waits for its answer; false means none came within
// kPauseWait. The request stands even then, until resume_on withdraws it. With no writer running
// there is nothing to wait for, and no pause is counted.
bool ErrorLog::close_on(const std::string& file) {
  std::unique_lock lock(m_mutex);
  // The writer's own commit, read back on its thread, cannot wait for it.
  if (!m_spawned || m_closed || m_stopping || m_writer.get_id() == std::this_thread::get_id()) return true;
  ++m_pauses;
  m_paused = Paused::Asked;
  m_paused_file = file;
  m_wake.notify_all();
  return m_done.wait_for(lock, kPauseWait, [this] { return m_paused != Paused::Asked || m_closed; });
}

void ErrorLog::resume_on(const std::string& file) {
  {
    std::lock_guard lock(m_mutex);
    if (m_pauses == 0 || file != m_paused_file) return;
    if (--m_pauses == 0) m_paused = Paused::No;
  }
  m_wake.notify_all();
}

// Runs on the writer's thread. The connection is dropped before Closed is announced, since
// close_on's caller takes that answer as the file being released. With its connection on another
// file the writer just answers and goes on.
void ErrorLog::pause_writer(std::unique_ptr<db::Conn>& conn, const Pause& pause, const fs::path& path) {
  const bool on_file = conn != nullptr && conn->file_name() == pause.file;
  if (on_file) conn.reset();
  std::unique_lock lock(m_mutex);
  // resume_on may have ended the pause already, after close_on gave up waiting; its No must not be
  // overwritten, or the wait below would lack its signal to go on.
  if (m_paused == Paused::Asked) m_paused = Paused::Closed;
  m_done.notify_all();
  if (!on_file) return;
  // The wait gives up m_mutex, so events keep queueing during the pause. A stop ends it too, and
  // the file is opened again for what is still queued.
  m_wake.wait(lock, [this] { return m_paused == Paused::No || m_stopping; });
  lock.unlock();
  // A file that cannot be opened again leaves the log closed: this and every
  // later event count as failed writes, the figure the diagnostics show. No
  // log line says so, since the log would take it in as its own next event.
  auto again = m_opener(path);
  if (again.ok()) {
    conn = std::move(again).value();
  } else {
    m_write_failures.fetch_add(1, std::memory_order_relaxed);
  }
}

void ErrorLog::stop() {
  std::lock_guard lifecycle(m_lifecycle);
  m_left = false;
  (void)end_writer();
}

void ErrorLog::leave_database() {
  std::lock_guard lifecycle(m_lifecycle);
  // m_left is set only if the log was started, so follow_database does not start one that never
  // was.
  if (end_writer()) m_left = true;
}

bool ErrorLog::end_writer() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_started) return false;
    if (!m_spawned) {
      // Nothing was captured since the start: no thread, no connection.
      m_started = false;
      m_route.clear();
      return true;
    }
    m_stopping = true;
  }
  m_wake.notify_all();
  // Joined without m_mutex, since the writer needs it to empty the queue. After a failed spawn
  // there is no thread to join.
  if (m_writer.joinable()) m_writer.join();
  std::lock_guard lock(m_mutex);
  // What came after the writer's last item found it closed and was counted
  // as dropped; the channel is empty.
  m_started = false;
  m_spawned = false;
  m_closed = false;
  m_stopping = false;
  m_handled = m_accepted;
  m_done.notify_all();
  return true;
}

void ErrorLog::capture(const log::Record& record) noexcept {
  try {
    deliver(make_error_event(record, time::now()));
  } catch (...) {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
  }
}

// Before the start, events are kept up to kPendingLimit; once started they go to the queue, up to
// kChannelLimit. What finds no room, or a closed writer, is counted as dropped rather than making
// the logging thread wait.
void ErrorLog::deliver(ErrorLogEvent event) noexcept {
  try {
    std::lock_guard lock(m_mutex);
    if (!m_started) {
      if (m_pending.size() >= kPendingLimit) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      m_pending.push_back(std::move(event));
      return;
    }
    if (m_closed || m_events_in_channel >= kChannelLimit) {
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    m_channel.push_back(std::move(event));
    ++m_events_in_channel;
    ++m_accepted;
    if (!m_spawned) spawn_writer({});
  } catch (...) {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  m_wake.notify_one();
}

void ErrorLog::start_writer(const fs::path& path) {
  std::lock_guard lifecycle(m_lifecycle);
  m_left = false;
  begin_writer(path);
}

// The first call only notes the path unless events are pending; on a log already started it acts
// as a move to `path`.
void ErrorLog::begin_writer(const fs::path& path) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_started) {
      m_started = true;
      m_route.assign(1, path);
      if (m_pending.empty()) return;
      std::vector<ErrorLogEvent> pending;
      pending.swap(m_pending);
      m_accepted += pending.size();
      spawn_writer(std::move(pending));
      return;
    }
  }
  follow_running(path);
}

// Most runs of the program log nothing: the thread, and its connection, wait
// for the first event.
void ErrorLog::spawn_writer(std::vector<ErrorLogEvent> pending) {
  // Stays true even if the thread fails to start, so that deliver does not try again for later
  // events; end_writer clears it. Callers hold m_mutex, so the new thread's first next_item waits
  // until they are done.
  m_spawned = true;
  try {
    std::vector<fs::path> route;
    route.swap(m_route);
    m_writer = std::thread(&ErrorLog::run, this, std::move(route), std::move(pending));
  } catch (...) {
    // Without its thread every later event is dropped.
    m_closed = true;
    m_dropped.fetch_add(m_events_in_channel, std::memory_order_relaxed);
    m_channel.clear();
    m_events_in_channel = 0;
    m_handled = m_accepted;
    m_done.notify_all();
  }
}

void ErrorLog::follow_database(const fs::path& path) {
  std::lock_guard lifecycle(m_lifecycle);
  if (m_left) {
    m_left = false;
    return begin_writer(path);
  }
  follow_running(path);
}

void ErrorLog::follow_running(const fs::path& path) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_started || m_closed) return;
    if (!m_spawned) {
      m_route.push_back(path);
      return;
    }
    // Queued behind the events captured before the move, which still go to the old file. It is
    // left out of m_events_in_channel, so a queue full of events does not refuse it.
    m_channel.push_back(Follow{path});
    ++m_accepted;
  }
  m_wake.notify_one();
}

ErrorLogCounters ErrorLog::counters() const {
  return ErrorLogCounters{m_write_failures.load(std::memory_order_relaxed),
                          m_dropped.load(std::memory_order_relaxed)};
}

void ErrorLog::for_test_wait_until_written() {
  std::unique_lock lock(m_mutex);
  if (!m_started || !m_spawned) return;
  const std::uint64_t target = m_accepted;
  m_done.wait(lock, [&] { return m_handled >= target || m_closed; });
}

bool ErrorLog::next_item(Item& out) {
  std::unique_lock lock(m_mutex);
  m_wake.wait(lock, [&] { return !m_channel.empty() || m_stopping || m_paused == Paused::Asked; });
  if (m_paused == Paused::Asked) {
    out = Pause{m_paused_file};
    return true;
  }
  // Empty here means stopping, so a stop still hands out what was queued. m_closed is set under
  // the same lock that found the queue empty, so deliver cannot slip an event in between.
  if (m_channel.empty()) {
    m_closed = true;
    m_done.notify_all();
    return false;
  }
  out = std::move(m_channel.front());
  m_channel.pop_front();
  if (std::holds_alternative<ErrorLogEvent>(out)) --m_events_in_channel;
  return true;
}

void ErrorLog::mark_done() {
  std::lock_guard lock(m_mutex);
  ++m_handled;
  m_done.notify_all();
}

void ErrorLog::run(std::vector<fs::path> route, std::vector<ErrorLogEvent> pending) {
  // The kernel keeps 15 characters of a thread name.
  (void)pthread_setname_np(pthread_self(), "error-log-write");
  db::keep_thread_out_of_write_faults();
  // The newest file first; one that cannot be opened counts a failure and
  // leaves the writer on the file before it, as a later move would.
  Result<std::unique_ptr<db::Conn>> opened = Error{"sin archivo"};
  fs::path current;
  // With files A, B and C, C is tried first; if it fails and B opens, one failure is counted and B
  // becomes current. If all three fail, the last is counted after the loop, three in all.
  for (auto path = route.rbegin(); path != route.rend(); ++path) {
    opened = m_opener(*path);
    current = *path;
    if (opened.ok()) break;
    if (std::next(path) != route.rend()) m_write_failures.fetch_add(1, std::memory_order_relaxed);
  }
  if (!opened.ok()) {
    m_write_failures.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_dropped.fetch_add(m_events_in_channel, std::memory_order_relaxed);
    m_channel.clear();
    m_events_in_channel = 0;
    m_handled = m_accepted;
    m_done.notify_all();
    return;
  }
  std::unique_ptr<db::Conn> conn = std::move(opened).value();
  auto write = [&](const ErrorLogEvent& event) {
    if (conn == nullptr || !record_error_event(*conn, event, m_app_version, time::now()).ok()) {
      m_write_failures.fetch_add(1, std::memory_order_relaxed);
    }
  };
  for (const auto& event : pending) {
    write(event);
    mark_done();
  }
  Item item = Follow{};
  while (next_item(item)) {
    if (const auto* event = std::get_if<ErrorLogEvent>(&item)) {
      write(*event);
    } else if (const auto* pause = std::get_if<Pause>(&item)) {
      // No event: nothing to mark done.
      pause_writer(conn, *pause, current);
      continue;
    } else {
      // conn is replaced after the new file has opened, so a failed move leaves the writer on the
      // old one. When pause_writer could not open its file again, a move that succeeds gets the
      // log writing once more.
      auto next = m_opener(std::get<Follow>(item).path);
      if (next.ok()) {
        current = std::get<Follow>(item).path;
        conn = std::move(next).value();
      } else {
        m_write_failures.fetch_add(1, std::memory_order_relaxed);
      }
    }
    mark_done();
  }
}

// Allocated once and never deleted, so records logged while static objects are destroyed still
// find it. Its destructor does not run, so the writer ends through stop or leave_database.
ErrorLog& process_error_log() {
  static ErrorLog* instance = new ErrorLog();
  return *instance;
}

void connect_to_logger() {
  log::set_error_log_sink([](const log::Record& record) { process_error_log().capture(record); });
}

void start_error_log_writer(const fs::path& path) { process_error_log().start_writer(path); }

}  // namespace mq::error_log
