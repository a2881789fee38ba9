// The one shared database state: the writer connection behind one mutex, a
// few read connections of its own beside it, and the data folder. Every
// holder borrows a connection through a Guard for the length of its work;
// the connections inside can be exchanged meanwhile (restore, company
// switch), and holders see the new ones at their next lock or read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::db {

// Page-cache bounds, in KiB. The writer's holds what a till's writes touch
// again (each table's last pages, the upper levels, the products sold);
// beyond that it would only fill with pages written once, for as long as
// the program runs. A read connection loses its cache to every commit of
// the writer, so its bound only serves the reads between two writes: a
// search's walk of a catalogue's index, bigger than the writer's.
inline constexpr int kWriterCacheKib = 8 * 1024;
inline constexpr int kReaderCacheKib = 32 * 1024;

class Database;
class Guard;
class Tx;

// The whole sentence of a commit whose outcome the disk left unknown, from
// the table of commit contexts (unconfirmed_sentences.cpp): "Error guardando
// la venta" gives "No se pudo confirmar si la venta quedó guardada; revisa la
// lista de ventas antes de repetirla". A context without a row gets the
// general form, naming the context.
std::string unconfirmed_commit_sentence(std::string_view context);

// A named savepoint on a connection whose lock the caller holds (a function
// that takes Conn& runs inside its caller's hold); as Guard::savepoint.
Result<Tx> savepoint_in(Conn& conn, std::string_view name);

// An open transaction or savepoint. Dropped without commit(), it rolls back;
// a failed commit() rolls back too. It must not outlive the Guard it came
// from. commit(context) and rollback() end it; a second call does nothing.
class Tx {
 public:
  enum class Mode { Immediate, Read, Savepoint, Nested /* inside the caller's: no-op */ };
  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;
  ~Tx();

  // `context` names what was being saved ("Error guardando la venta"): a
  // commit or release the engine refuses (a full disk, a deferred foreign
  // key) answers it before the engine's text, as every database call does.
  // A commit the disk failed after it may have kept it is read back by the
  // connection: found saved it succeeds, found missing it is refused, and
  // otherwise it says, by what `context` names, that it could not tell
  // (unconfirmed_commit_sentence).
  Result<void> commit(std::string_view context);
  Result<void> rollback();

 private:
  friend class Guard;
  friend Result<Tx> savepoint_in(Conn& conn, std::string_view name);
  Tx(Conn* conn, Mode mode, std::string savepoint);
  void end_read_only();
  Conn* m_conn = nullptr;
  Mode m_mode = Mode::Immediate;
  std::string m_savepoint;
  Conn::ChangeMark m_mark;  // the changed rows when a savepoint began
  bool m_done = false;
};

// Holds the database lock, or one read connection (Database::read).
// Dropping it rolls back any transaction a failed holder left open, so the
// next holder never inherits one. Lock order: the database lock first, then
// the change-counter lock, never the reverse.
class Guard {
 public:
  Guard(Guard&&) noexcept = default;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  Conn& conn() { return *m_conn; }

  // Every transaction that may write begins IMMEDIATE: it takes the write
  // lock up front, waiting through the busy timeout. A DEFERRED one that
  // read first fails its first write at once ("database is locked") when
  // another connection committed in between.
  Result<Tx> begin_immediate();
  // A DEFERRED transaction for reading only: the connection refuses writes
  // (query_only) until it ends. Inside a read hold, the hold's own.
  Result<Tx> begin_read();
  // A named savepoint inside the caller's transaction; outside one it begins
  // an IMMEDIATE transaction that plays the savepoint's part. The name is
  // letters, digits and '_' only; anything else is refused (InvalidArgs).
  Result<Tx> savepoint(std::string_view name);
  // BEGIN IMMEDIATE unless a transaction is already open, in which case the
  // caller's transaction decides and commit(context)/rollback() do nothing.
  Result<Tx> begin_unless_inside();

 private:
  friend class Database;
  Guard(std::unique_lock<std::mutex> lock, Conn* conn, Database* owner)
      : m_lock(std::move(lock)), m_conn(conn), m_pool(owner), m_held_conn(conn),
        m_disk_failures(conn != nullptr ? conn->disk_failures() : 0) {}
  Guard(Database* pool, std::unique_ptr<Conn> reader, std::uint64_t generation, bool fresh);
  std::unique_lock<std::mutex> m_lock;
  Conn* m_conn = nullptr;
  // A read hold: its connection, given back to `m_pool` when dropped; a
  // writer's hold: the database whose readers go stale when the writer's
  // disk failed meanwhile.
  Database* m_pool = nullptr;
  std::unique_ptr<Conn> m_reader;
  std::uint64_t m_generation = 0;
  bool m_fresh = false;  // a reader opened for this hold
  // The writer as the hold began, and its disk failures then.
  const Conn* m_held_conn = nullptr;
  std::uint64_t m_disk_failures = 0;
};

class Database {
 public:
  Database(std::unique_ptr<Conn> conn, std::filesystem::path data_dir);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Guard lock();
  // A read connection of its own, beside the writer (WAL: a long read holds
  // up neither the writer nor another read), inside one read transaction
  // for the hold's length, so that every read of it sees one state: the
  // state the last commit before its first read left. The connection refuses
  // writes. Opened as the writer was (the standard set-up), on the writer's
  // file; after a swap, on the new one. A writer that cannot be opened again
  // (in memory) serves the read itself, under the lock.
  Result<Guard> read();
  // Closes the read connections, those out when they come back: the next
  // reads open new ones, which read the schema and the planner's statistics
  // afresh.
  void renew_read_connections();
  // The lock when no thread holds it, else none: for work that must not wait
  // for it, and for tests that check a command let go of it before slow work.
  std::optional<Guard> try_lock();
  std::optional<Guard> for_test_try_lock() { return try_lock(); }
  const std::filesystem::path& data_dir() const { return m_data_dir; }

  // Puts another connection in place under the lock and hands back the old
  // one, which the caller closes after the lock is released.
  std::unique_ptr<Conn> swap_connection(std::unique_ptr<Conn> next);
  // The same inside a lock hold the caller already has (work on the old
  // connection and the exchange in one hold); `held` then serves the new one.
  // No statement or Tx of the old connection may be alive. The read
  // connections on the old file are closed first (those out when they come
  // back): none reads it after the exchange, nor keeps it open to be moved.
  std::unique_ptr<Conn> swap_connection(Guard& held, std::unique_ptr<Conn> next);

  // After a replacement whose way back left the writer on no file: the
  // stand-in is closed, and the next read or write puts a writer back on
  // `file` (the one the next start opens) with `open`, or refuses at once in
  // Spanish, until it can; the file is not migrated.
  void reopen_when_read(std::string file, Conn::Reopen open);

  // The read connections at most kept open while idle.
  static constexpr std::size_t kIdleReadConnections = 4;

  // What the engine holds for the writer and the idle read connections, in
  // bytes: their page caches, schemas and prepared statements. For the
  // memory benchmarks, which must tell where a growth lives.
  struct EngineMemory {
    std::size_t connections = 0;
    std::int64_t page_caches = 0;
    std::int64_t schemas = 0;
    std::int64_t statements = 0;
  };
  EngineMemory engine_memory();

 private:
  friend class Guard;
  // Under m_readers_mutex: where the next read connection is opened, and the
  // old ones dropped.
  void follow_writer(const Conn& writer);
  void give_back(std::unique_ptr<Conn> reader, std::uint64_t generation, bool fresh);
  // One read connection fewer out (given back, or never opened).
  void reader_returned();
  // The read pool as a companion of the writer's file (file_companions.hpp):
  // closes the idle readers, waits a short while for those out, and opens
  // none until resumed.
  bool close_readers_on(const std::string& file);
  void resume_readers_on(const std::string& file);
  // The writer put back on the file reopen_when_read named, if one did.
  Result<void> take_up_lost_file();
  // A read the engine gave up on over the shared index's locks: the idle
  // readers go, and after a second one on the same file, or the first on a
  // connection opened for it (`fresh`), reads are refused at once for a
  // minute, unless the file is exchanged or the writer opens it anew
  // meanwhile; then one is tried afresh.
  void note_stuck_index(bool fresh);
  std::uint64_t current_generation() {
    std::lock_guard readers(m_readers_mutex);
    return m_generation;
  }
  // The writer's lock without taking up a lost file first.
  Guard hold();

  std::mutex m_mutex;
  std::unique_ptr<Conn> m_conn;
  std::filesystem::path m_data_dir;

  std::mutex m_readers_mutex;
  std::vector<std::unique_ptr<Conn>> m_idle_readers;  // guarded by m_readers_mutex
  std::uint64_t m_generation = 0;                      // raised at each exchange or renewal; guarded
  std::string m_reader_file;                           // the writer's file; guarded
  Conn::Reopen m_open_reader;                          // the writer's opener; guarded
  const Conn* m_writer = nullptr;                      // the fault seam's owner of the readers; guarded
  std::uint64_t m_writer_serial = 0;                   // the readers' file serial; guarded
  std::size_t m_readers_out = 0;                       // read connections held or opening; guarded
  int m_readers_closed = 0;                            // closes not yet resumed; guarded
  std::condition_variable m_readers_changed;           // a reader came back, or the pool resumed
  std::uint64_t m_companion = 0;
  std::string m_lost_file;     // reopen_when_read's; guarded by m_readers_mutex
  Conn::Reopen m_lost_open;    // guarded by m_readers_mutex
  int m_stuck_strikes = 0;                // reads given up on the index's locks; guarded
  std::uint64_t m_stuck_generation = 0;  // the generation they were on; guarded
  time::TimePoint m_stuck_since{};       // when reads began to be refused; guarded
  std::atomic<bool> m_file_lost{false};  // m_lost_file is set: lock() reads it unguarded
};

}  // namespace mq::db
