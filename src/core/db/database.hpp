// The one shared database state: the connection behind one mutex, and the
// data folder. Every holder borrows the connection through a Guard for the
// length of its work; the connection inside can be exchanged meanwhile
// (restore, company switch), and holders see the new one at their next lock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

class Guard;
class Tx;

// "No se pudo confirmar si la venta quedó guardada; revisa la lista de
// ventas antes de repetirla", for the thing `context` ("Error guardando la
// venta") names.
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

// Holds the database lock. Dropping it rolls back any transaction a failed
// holder left open, so the next holder never inherits one. Lock order: the
// database lock first, then the change-counter lock, never the reverse.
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
  // (query_only) until it ends.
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
  Guard(std::unique_lock<std::mutex> lock, Conn* conn) : m_lock(std::move(lock)), m_conn(conn) {}
  std::unique_lock<std::mutex> m_lock;
  Conn* m_conn = nullptr;
};

class Database {
 public:
  Database(std::unique_ptr<Conn> conn, std::filesystem::path data_dir);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Guard lock();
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
  // No statement or Tx of the old connection may be alive.
  std::unique_ptr<Conn> swap_connection(Guard& held, std::unique_ptr<Conn> next);

 private:
  std::mutex m_mutex;
  std::unique_ptr<Conn> m_conn;
  std::filesystem::path m_data_dir;
};

}  // namespace mq::db
