// Opening, moving and letting go of the database file behind the one shared
// Database. Every connection on a database file comes from open_connection,
// which applies the standard set-up in this order:
//   1. create the parent folder (a failure is left for the open to report);
//   2. open READWRITE | CREATE | URI | NOMUTEX (the Database mutex is the
//      only guard of the connection);
//   3. busy timeout of 5000 ms;
//   4. WAL, foreign keys, temporary storage in memory and the writer's
//      page-cache bound (kWriterCacheKib), as one batch;
//   5. the update hook that feeds the change counters;
//   6. the money rule's SQL function (money_cents, db/money_functions.hpp);
//   7. the installed ConnectionSetup: SQL functions, then the company time
//      zone refresh.
// Any failing step closes the half-made connection and returns its error,
// which is the engine's own (no added wording).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/result.hpp"
#include "datetime/company_time.hpp"

namespace mq::db {

// The set-up steps that live outside the database layer. They are installed
// once by the program at start (install_connection_setup(company_time_setup()));
// until then, as in tests, connections get steps 1 to 6 only. An empty member
// is skipped.
struct ConnectionSetup {
  // Registers the application's SQL functions; a failure stops the open.
  std::function<Result<void>(Conn&)> register_functions;
  // Points the process-wide company time zone at this connection's file.
  std::function<void(Conn&)> refresh_timezone;
};

// The program's set-up: the company-time SQL functions and zone refresh.
inline ConnectionSetup company_time_setup() {
  return ConnectionSetup{&datetime::register_local_time_functions, &datetime::refresh_timezone_cache};
}

// The engine's process-wide settings, before its first use (every open of
// the program calls it; once the engine is in use it changes nothing): it
// keeps no count of its memory, whose one lock every allocation of every
// connection took, so a long report's sorting on a reader held up the
// till's sale on the writer.
void set_up_engine();

// Replaces the set-up applied by every later open_connection.
void install_connection_setup(ConnectionSetup setup);

// A new connection on a database file with the standard set-up. A path that
// holds a NUL or is not valid UTF-8 is refused before anything is opened.
Result<std::unique_ptr<Conn>> open_connection(const std::filesystem::path& path);

// A bare connection on a database file that came from outside (a backup
// being restored): read-write, created when missing, never through a
// symbolic link, in defensive mode (no writes to the schema or the file's
// inner structure through SQL); none of the set-up above. The error is the
// engine's.
Result<std::unique_ptr<Conn>> open_outside_connection(const std::filesystem::path& path);

// The shared state on a database file; data_dir is kept as given for ever.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& path,
                                                std::filesystem::path data_dir);

// A bulk job's writer (a catalogue pull, an import of products or combos):
// its rows land all over whole indexes, whose pages the writer's narrow
// cache would read again from the system. The writer keeps a reader's bound
// while the scope lives and is narrowed back when it ends (a failure then
// is logged: it costs only memory). Made and ended outside any hold of the
// lock.
class WideWriterCache {
 public:
  WideWriterCache(WideWriterCache&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}
  WideWriterCache& operator=(WideWriterCache&&) = delete;
  ~WideWriterCache();

 private:
  friend Result<WideWriterCache> widen_writer_cache(Database& db);
  explicit WideWriterCache(Database& db) : m_db(&db) {}
  Database* m_db;
};

// Widens the writer's cache; the refusal names the database's failure.
Result<WideWriterCache> widen_writer_cache(Database& db);

// Moves the state to another file. The new connection is made without the
// lock while the old one goes on serving; a failure leaves the old one in
// place, untouched. Under the lock the old file's write-ahead log is
// checkpointed into its main file (a failed checkpoint is ignored) and the
// connections are exchanged; the old one is closed after the lock. Does not
// migrate: the caller does, right after.
Result<void> reopen_database(Database& db, const std::filesystem::path& path);

// Lets go of the database file: a bare in-memory connection (same open
// flags, no other set-up: no tables, hook or SQL functions) takes its place
// under the lock; the old connection's statements are finalized and it is
// closed after the lock, so the file and its -wal/-shm companions can be
// replaced or deleted. A failed close is returned, but the in-memory
// connection serves all the same. Calling it again is harmless.
Result<void> release_database_file(Database& db);

}  // namespace mq::db
