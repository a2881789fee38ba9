#include "core/db/database.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cassert>
#include <chrono>
#include <cstdio>

#include "core/db/file_companions.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace mq::db {

namespace {

void log_warning(const std::string& line) { log::warn("app_lib::db", line); }

bool is_safe_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    const bool ok =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// ---- Tx ----

Tx::Tx(Conn* conn, Mode mode, std::string savepoint)
    : m_conn(conn), m_mode(mode), m_savepoint(std::move(savepoint)), m_mark(conn->change_mark()) {}

Tx::Tx(Tx&& other) noexcept
    : m_conn(other.m_conn),
      m_mode(other.m_mode),
      m_savepoint(std::move(other.m_savepoint)),
      m_mark(other.m_mark),
      m_done(std::exchange(other.m_done, true)) {}

Tx::~Tx() {
  if (m_done) return;
  auto r = rollback();
  if (!r.ok()) log_warning(fmt::format("rollback of a dropped transaction failed: {}", r.error().message));
}

void Tx::end_read_only() {
  auto r = m_conn->exec("PRAGMA query_only = OFF");
  if (!r.ok()) log_warning(fmt::format("could not end a read-only transaction's guard: {}", r.error().message));
}

Result<void> Tx::commit(std::string_view context) {
  if (m_done) return success();
  m_done = true;
  Result<void> r = success();
  switch (m_mode) {
    case Mode::Nested:
      return success();
    case Mode::Savepoint:
      r = m_conn->exec(fmt::format("RELEASE SAVEPOINT \"{}\"", m_savepoint));
      break;
    case Mode::Immediate:
      r = m_conn->exec("COMMIT");
      break;
    case Mode::Read:
      r = m_conn->exec("COMMIT");
      end_read_only();
      break;
  }
  if (r.ok()) return r;
  if (r.error().kind == ErrorKind::Unconfirmed) return Error{unconfirmed_commit_sentence(context), ErrorKind::Unconfirmed};
  // A commit that did not go through must not leave its work pending.
  m_done = false;
  auto undone = rollback();
  if (!undone.ok())
    log_warning(fmt::format("rollback after a failed commit failed: {}", undone.error().message));
  return db_error(context, r.error());
}

Result<void> Tx::rollback() {
  if (m_done) return success();
  m_done = true;
  if (m_mode == Mode::Nested) return success();
  if (m_mode == Mode::Read) end_read_only();
  // The engine may already have ended the transaction itself (some errors
  // roll back on their own); then there is nothing left to undo.
  if (!m_conn->in_transaction()) return success();
  if (m_mode == Mode::Savepoint) {
    auto undone = m_conn->exec(fmt::format("ROLLBACK TO SAVEPOINT \"{0}\"; RELEASE SAVEPOINT \"{0}\";", m_savepoint));
    // The rows changed inside it are as before again.
    if (undone.ok()) m_conn->back_to(m_mark);
    return undone;
  }
  return m_conn->exec("ROLLBACK");
}

// ---- Guard ----

Guard::Guard(Database* pool, std::unique_ptr<Conn> reader, std::uint64_t generation, bool fresh)
    : m_conn(reader.get()), m_pool(pool), m_reader(std::move(reader)), m_generation(generation), m_fresh(fresh) {}

Guard::~Guard() {
  if (m_reader) {
    // The read transaction ends as the undo does: it wrote nothing.
    if (m_reader->in_transaction()) {
      if (auto r = m_reader->exec("ROLLBACK"); !r.ok()) {
        log_warning(fmt::format("could not end a read transaction: {}", r.error().message));
      }
    }
    m_pool->give_back(std::move(m_reader), m_generation, m_fresh);
    return;
  }
  if (!m_lock.owns_lock() || m_conn == nullptr) return;
  if (m_conn->in_transaction()) {
    auto r = m_conn->exec("ROLLBACK");
    if (r.ok()) {
      log_warning("rolled back a transaction left open by the previous lock holder");
    } else {
      log_warning(fmt::format("could not roll back a transaction left open: {}", r.error().message));
    }
  }
  // The disk failed the writer: an idle reader's view of the shared index
  // may be one the disk never kept, and the engine would spin its 10 s on
  // it. Each reads next on a connection opened afresh, which reads the index
  // anew. An exchange of the writer meanwhile renewed them already.
  if (m_pool != nullptr && m_conn == m_held_conn && m_conn->disk_failures() != m_disk_failures) {
    m_pool->renew_read_connections();
  }
}

namespace {

// A transaction that cannot begin (the database held elsewhere past the wait,
// a full disk) says so in Spanish before the engine's text.
constexpr std::string_view kBeginContext = "No se pudo empezar a guardar en la base de datos";

}  // namespace

Result<Tx> Guard::begin_immediate() {
  if (auto begun = m_conn->exec("BEGIN IMMEDIATE"); !begun.ok()) return db_error(kBeginContext, begun.error());
  return Tx(m_conn, Tx::Mode::Immediate, {});
}

Result<Tx> Guard::begin_read() {
  if (m_reader) return Tx(m_conn, Tx::Mode::Nested, {});
  if (auto begun = m_conn->exec("BEGIN DEFERRED"); !begun.ok()) {
    return db_error("No se pudo empezar a leer la base de datos", begun.error());
  }
  Tx tx(m_conn, Tx::Mode::Read, {});
  TRY(m_conn->exec("PRAGMA query_only = ON"));
  return tx;
}

Result<Tx> savepoint_in(Conn& conn, std::string_view name) {
  if (!is_safe_identifier(name)) {
    return Error{fmt::format("invalid savepoint name: \"{}\"", name), ErrorKind::InvalidArgs};
  }
  if (!conn.in_transaction()) {
    if (auto begun = conn.exec("BEGIN IMMEDIATE"); !begun.ok()) return db_error(kBeginContext, begun.error());
    return Tx(&conn, Tx::Mode::Immediate, {});
  }
  if (auto begun = conn.exec(fmt::format("SAVEPOINT \"{}\"", name)); !begun.ok()) {
    return db_error(kBeginContext, begun.error());
  }
  return Tx(&conn, Tx::Mode::Savepoint, std::string(name));
}

Result<Tx> Guard::savepoint(std::string_view name) { return savepoint_in(*m_conn, name); }

Result<Tx> Guard::begin_unless_inside() {
  if (m_conn->in_transaction()) return Tx(m_conn, Tx::Mode::Nested, {});
  return begin_immediate();
}

// ---- Database ----

Database::Database(std::unique_ptr<Conn> conn, std::filesystem::path data_dir)
    : m_conn(std::move(conn)), m_data_dir(std::move(data_dir)) {
  assert(m_conn != nullptr);
  {
    std::lock_guard readers(m_readers_mutex);
    follow_writer(*m_conn);
  }
  m_companion = add_file_companion({[this](const std::string& file) { return close_readers_on(file); },
                                    [this](const std::string& file) { resume_readers_on(file); }});
}

Database::~Database() { remove_file_companion(m_companion); }

namespace {

// How long a commit's read-back waits for a read hold out to come back: a
// read is short, and a hold kept across the wait for the writer's lock
// would otherwise hold the writer for ever.
constexpr auto kReaderReturnWait = std::chrono::seconds(2);

}  // namespace

bool Database::close_readers_on(const std::string& file) {
  std::vector<std::unique_ptr<Conn>> closing;
  std::unique_lock readers(m_readers_mutex);
  if (file != m_reader_file) return true;
  ++m_readers_closed;
  // Those out close when they come back.
  ++m_generation;
  closing.swap(m_idle_readers);
  const bool all = m_readers_changed.wait_for(readers, kReaderReturnWait, [this] { return m_readers_out == 0; });
  readers.unlock();
  closing.clear();
  return all;
}

void Database::resume_readers_on(const std::string& file) {
  {
    std::lock_guard readers(m_readers_mutex);
    if (file != m_reader_file || m_readers_closed == 0) return;
    --m_readers_closed;
  }
  m_readers_changed.notify_all();
}

void Database::follow_writer(const Conn& writer) {
  ++m_generation;
  m_lost_file.clear();
  m_lost_open = nullptr;
  m_file_lost.store(false, std::memory_order_release);
  m_idle_readers.clear();
  m_reader_file = writer.file_name();
  m_open_reader = writer.reopen();
  m_writer = &writer;
  m_writer_serial = writer.file_serial();
}

void Database::reopen_when_read(std::string file, Conn::Reopen open) {
  Guard held = hold();
  // The stand-in in memory holds nothing of the shop: closed, each step on
  // it refuses in Spanish instead of writing where no start reads.
  if (held.m_conn != nullptr && held.m_conn->file_name().empty()) {
    held.m_conn->close().ignore("an empty stand-in in memory; nothing of it is kept");
  }
  std::lock_guard readers(m_readers_mutex);
  m_lost_file = std::move(file);
  m_lost_open = std::move(open);
  m_file_lost.store(true, std::memory_order_release);
  ++m_generation;
  m_idle_readers.clear();
}

Result<void> Database::take_up_lost_file() {
  std::string file;
  Conn::Reopen open;
  {
    std::lock_guard readers(m_readers_mutex);
    if (m_lost_file.empty() || !m_lost_open) return success();
    file = m_lost_file;
    open = m_lost_open;
  }
  auto opened = open(file);
  if (!opened.ok()) return db_error("No se pudo abrir la base de datos para leerla", opened.error());
  std::unique_ptr<Conn> old;
  {
    Guard held = hold();
    {
      std::lock_guard readers(m_readers_mutex);
      // Another read put it back meanwhile.
      if (m_lost_file != file) return success();
    }
    old = swap_connection(held, std::move(opened).value());
  }
  old.reset();
  return success();
}

namespace {

// Reads the engine gave up on twice over the shared index's locks: each
// further try would wait its 10 s again, so reads are refused at once for a
// while, then one is tried afresh (the disk may be whole again).
constexpr int kStuckIndexStrikes = 2;
constexpr auto kStuckIndexPause = std::chrono::minutes(1);

Error stuck_index_refusal() {
  Error refused{"No se pudo abrir la base de datos para leerla: el disco falló y la base quedó bloqueada para la "
                "lectura; cierra el programa y vuelve a abrirlo",
                ErrorKind::Busy};
  refused.code = SQLITE_PROTOCOL;
  return refused;
}

}  // namespace

void Database::note_stuck_index(bool fresh) {
  std::lock_guard readers(m_readers_mutex);
  if (m_stuck_generation != m_generation) m_stuck_strikes = 0;
  m_stuck_generation = m_generation;
  // A connection opened for the read read the index anew: another would
  // only wait the engine's 10 s again.
  m_stuck_strikes = fresh ? kStuckIndexStrikes : m_stuck_strikes + 1;
  if (m_stuck_strikes >= kStuckIndexStrikes) m_stuck_since = time::now();
  // The next read opens afresh, once.
  m_idle_readers.clear();
}

Result<Guard> Database::read() {
  TRY(take_up_lost_file());
  {
    // Refused at once for a while, unless the file was exchanged or opened anew.
    std::lock_guard readers(m_readers_mutex);
    if (m_stuck_strikes >= kStuckIndexStrikes && m_stuck_generation == m_generation) {
      if (time::now() - m_stuck_since < kStuckIndexPause) return stuck_index_refusal();
      m_stuck_strikes = kStuckIndexStrikes - 1;
    }
  }
  for (;;) {
    std::unique_ptr<Conn> reader;
    std::uint64_t generation = 0;
    Conn::Reopen open;
    std::string file;
    const Conn* writer = nullptr;
    std::uint64_t writer_serial = 0;
    {
      std::unique_lock readers(m_readers_mutex);
      m_readers_changed.wait(readers, [this] { return m_readers_closed == 0; });
      generation = m_generation;
      ++m_readers_out;
      if (!m_idle_readers.empty()) {
        reader = std::move(m_idle_readers.back());
        m_idle_readers.pop_back();
      } else {
        open = m_open_reader;
        file = m_reader_file;
        writer = m_writer;
        writer_serial = m_writer_serial;
      }
    }
    const bool fresh = !reader;
    if (!reader) {
      if (!open || file.empty()) {
        reader_returned();
        break;
      }
      auto opened = open(file);
      if (!opened.ok()) {
        reader_returned();
        if (is_stuck_index(opened.error().code)) note_stuck_index(true);
        return db_error("No se pudo abrir la base de datos para leerla", opened.error());
      }
      reader = std::move(opened).value();
      reader->set_seam_owner(writer);
      reader->set_file_serial(writer_serial);
      if (auto guarded = reader->exec(fmt::format("PRAGMA query_only = ON; PRAGMA cache_size = -{}", kReaderCacheKib));
          !guarded.ok()) {
        reader_returned();
        return db_error("No se pudo abrir la base de datos para leerla", guarded.error());
      }
    }
    Guard hold(this, std::move(reader), generation, fresh);
    if (auto begun = hold.conn().exec("BEGIN DEFERRED"); !begun.ok()) {
      return db_error("No se pudo empezar a leer la base de datos", begun.error());
    }
    // A file exchanged meanwhile: the hold goes, and the read opens on the new one.
    {
      std::lock_guard readers(m_readers_mutex);
      if (generation == m_generation) return hold;
    }
  }
  // No way to open the writer's file again (in memory): the writer reads,
  // and its lock keeps the state one.
  return lock();
}

void Database::give_back(std::unique_ptr<Conn> reader, std::uint64_t generation, bool fresh) {
  std::unique_ptr<Conn> closing;
  if (reader->saw_stuck_index() && generation == current_generation()) note_stuck_index(fresh);
  {
    std::lock_guard readers(m_readers_mutex);
    // One whose read failed on the disk reads afresh on a new connection.
    if (generation == m_generation && m_idle_readers.size() < kIdleReadConnections && !reader->saw_disk_failure()) {
      // The next read takes the reader returned last, whose pages may serve
      // it. One beneath is taken only while that one is busy; its pages,
      // stale after any commit of the writer, would only wait there at the
      // reader's bound, so it lets them go.
      if (!m_idle_readers.empty()) sqlite3_db_release_memory(m_idle_readers.back()->raw());
      m_idle_readers.push_back(std::move(reader));
    } else {
      closing = std::move(reader);
    }
  }
  // Closed before the count goes down: a read-back waiting for it finds the
  // file free of it.
  closing.reset();
  reader_returned();
}

void Database::reader_returned() {
  {
    std::lock_guard readers(m_readers_mutex);
    --m_readers_out;
  }
  m_readers_changed.notify_all();
}

namespace {

void add_engine_memory(Database::EngineMemory& sum, sqlite3* raw) {
  if (raw == nullptr) return;
  const auto status = [raw](int op) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(raw, op, &current, &highest, 0);
    return static_cast<std::int64_t>(current);
  };
  ++sum.connections;
  sum.page_caches += status(SQLITE_DBSTATUS_CACHE_USED);
  sum.schemas += status(SQLITE_DBSTATUS_SCHEMA_USED);
  sum.statements += status(SQLITE_DBSTATUS_STMT_USED);
}

}  // namespace

Database::EngineMemory Database::engine_memory() {
  EngineMemory sum;
  {
    auto g = lock();
    add_engine_memory(sum, g.conn().raw());
  }
  std::lock_guard readers(m_readers_mutex);
  for (const auto& reader : m_idle_readers) add_engine_memory(sum, reader->raw());
  return sum;
}

void Database::renew_read_connections() {
  std::vector<std::unique_ptr<Conn>> closing;
  std::lock_guard readers(m_readers_mutex);
  ++m_generation;
  closing.swap(m_idle_readers);
}

Guard Database::lock() {
  // A write before any read puts the writer back on the file as a read does;
  // until it can, the closed stand-in refuses each step.
  if (m_file_lost.load(std::memory_order_acquire)) {
    if (auto taken = take_up_lost_file(); !taken.ok()) {
      log_warning(fmt::format("the writer stays off the file: {}", taken.error().message));
    }
  }
  Guard held = hold();
  // A writer a failing disk left closed tries its file once a hold: with
  // the disk whole again the program writes again, else each step refuses.
  if (m_conn != nullptr && m_conn->closed_by_disk() && m_conn->open_again().ok()) renew_read_connections();
  return held;
}

Guard Database::hold() { return Guard(std::unique_lock<std::mutex>(m_mutex), m_conn.get(), this); }

std::optional<Guard> Database::try_lock() {
  std::unique_lock<std::mutex> held(m_mutex, std::try_to_lock);
  if (!held.owns_lock()) return std::nullopt;
  return Guard(std::move(held), m_conn.get(), this);
}

std::unique_ptr<Conn> Database::swap_connection(std::unique_ptr<Conn> next) {
  Guard held = lock();
  return swap_connection(held, std::move(next));
}

std::unique_ptr<Conn> Database::swap_connection(Guard& held, std::unique_ptr<Conn> next) {
  assert(held.m_lock.owns_lock() && held.m_lock.mutex() == &m_mutex);
  assert(next != nullptr);
  {
    std::lock_guard readers(m_readers_mutex);
    follow_writer(*next);
  }
  std::swap(m_conn, next);
  held.m_conn = m_conn.get();
  return next;
}

}  // namespace mq::db
