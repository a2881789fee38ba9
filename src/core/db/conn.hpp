// A thin layer over one SQLite connection. Nothing outside core/db keeps a
// sqlite3* or a statement across two lock holds: the connection behind a
// Database can be swapped (company switch, restore).
//
// Its files, by topic:
//   conn.cpp              the connection's set-up: opening, closing, exec(),
//                         what it tells of itself, db_error
//   conn_statements.cpp   Stmt and the statement cache
//   conn_fault_seam.cpp   the fault seam's hooks (write_faults.hpp)
//   conn_row_changes.cpp  the pre-update record of a transaction's rows
//   conn_read_back.cpp    the read-back of a failed commit, and the reopening
//   conn_detail.hpp       what those files share, for them alone
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/money/money.hpp"
#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace mq::db {

class Conn;

namespace detail {

// One statement text in a connection's cache: its idle statement (none while
// every statement of the text is out) and how many handles of it are out.
struct CachedStatement {
  sqlite3_stmt* idle = nullptr;
  int out = 0;
};

// Looked up by the caller's text as it is, without copying it.
struct StatementTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// One row a transaction changed, as the engine reports it before the change.
// An update in place keeps the row's values before and after it (each
// column's type and bytes), while few enough rows carry them: what a commit
// that only updates is told by.
struct RowChange {
  std::string table;
  std::int64_t rowid = 0;
  int kind = 0;  // SQLITE_INSERT, SQLITE_DELETE or SQLITE_UPDATE
  std::optional<std::string> before;
  std::optional<std::string> after;
};

}  // namespace detail

// Column types as SQLite reports them.
enum class ColType { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

// A prepared statement borrowed from the connection's cache. Dropping the
// handle resets the statement and clears its bindings, so the next user finds
// it clean. Move-only; must not outlive the lock hold it was prepared under,
// nor its connection.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are 1-based, as in SQL text ("?1").
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, std::nullptr_t);
  // An amount of money as the REAL of its cents (the amount columns stay REAL).
  Stmt& bind(int index, money::Money value) { return bind(index, value.amount()); }
  Stmt& bind_blob(int index, std::span<const std::uint8_t> bytes);
  template <class T>
  Stmt& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, nullptr);
  }

  // One step: true when a row is ready, false when the statement is done.
  // A failed bind is reported by every step after it, so a statement never
  // runs with a parameter silently left NULL.
  Result<bool> step();
  // Steps until done (for statements without rows).
  Result<void> run();

  int column_count() const;
  ColType column_type(int col) const;  // 0-based, as in sqlite3_column_*
  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;     // NULL gives ""
  std::vector<std::uint8_t> blob(int col) const;
  std::optional<std::int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  std::optional<std::string> opt_text(int col) const;
  // A REAL (or INTEGER) amount column as money, by the money rule; NULL is
  // none. A stored value without cents (not finite, or beyond the 64-bit
  // range of cents) is an error naming it, never a silent zero.
  Result<std::optional<money::Money>> opt_money(int col) const;
  std::string column_name(int col) const;

  sqlite3_stmt* raw() const { return m_stmt; }

 private:
  friend class Conn;
  Stmt(Conn* conn, sqlite3_stmt* stmt, detail::CachedStatement* entry, std::uint64_t generation);
  void release();
  void note_bind(int index, int rc);
  // The connection's list of handles out, which a reopening finalizes.
  void link();
  void unlink();
  void take_place_of(Stmt& other);
  Stmt* m_prev = nullptr;
  Stmt* m_next = nullptr;
  Conn* m_conn = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  detail::CachedStatement* m_entry = nullptr;  // its text's place in the cache
  std::uint64_t m_generation = 0;              // the cache generation it came from
  int m_bind_error = 0;  // first failed bind's result code, 0 when none
  int m_bind_index = 0;  // and its parameter
  int m_rows = 0;        // rows this run of the statement has given
};

// Owns one sqlite3 connection and its statement cache.
class Conn {
 public:
  explicit Conn(sqlite3* raw);  // takes ownership
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Prepares (or takes from the cache) one statement. While a handle for the
  // same text is out, another one is prepared, so nested use works; of the
  // two, the first back is kept. Text holding more than one statement is
  // refused.
  Result<Stmt> prepare(std::string_view sql);
  // The statement texts the cache keeps at most: text built with varying
  // parts (a list of ids) must not grow it for the connection's whole life.
  // A new text past it takes the place of one with no handle out.
  static constexpr std::size_t kStatementCacheBound = 1000;
  // Runs SQL text that may hold several statements and yields no rows.
  Result<void> exec(std::string_view sql);

  // Of the last statement; for one whose failed commit was read back found
  // saved, as it made them, not as the connection opened again has none.
  std::int64_t last_insert_rowid() const;
  int changes() const;
  bool in_transaction() const;  // false in autocommit mode
  // The engine's message for the last failure on this connection.
  std::string last_error_message() const;
  // The main database file, or "" for an in-memory database.
  std::string file_name() const;

  // Finalizes every cached statement (before closing, or when the schema
  // changes under them). Handles out at this time finalize their statement
  // when dropped instead of giving it back.
  void clear_statement_cache();

  // Clears the cache and closes the connection, reporting a failed close
  // (a statement handle still out). The destructor closes quietly.
  Result<void> close();

  sqlite3* raw() const { return m_db; }

  // How a connection on the same file is opened again with the standard
  // set-up: a commit whose outcome the disk left unknown is looked for on a
  // fresh connection. Without one, the connection is not reopened.
  using Reopen = std::function<Result<std::unique_ptr<Conn>>(const std::string& file)>;
  void set_reopen(Reopen reopen) { m_reopen = std::move(reopen); }
  // The same opener, for another connection on the file (a read connection).
  const Reopen& reopen() const { return m_reopen; }
  // Left closed by a failing disk when it read a commit back: each step
  // refuses until open_again() finds the file again.
  bool closed_by_disk() const { return m_db == nullptr && !m_closed_file.empty(); }
  Result<void> open_again();

  // A read connection beside the writer `owner`: the fault seam armed on
  // the writer counts and fails its steps too. Only compared, never used.
  void set_seam_owner(const Conn* owner) { m_seam_owner = owner; }
  const Conn* seam_owner() const { return m_seam_owner; }

  // Whether a step of it failed on the disk (an I/O error, a page read as
  // damaged): its cached pages are not to be trusted by a later holder.
  bool saw_disk_failure() const { return m_saw_disk_failure; }
  void note_disk_failure() const {
    m_saw_disk_failure = true;
    ++m_disk_failures;
  }
  // How many of its steps failed on the disk: a writer's that rose during a
  // hold leaves the read connections to be opened afresh.
  std::uint64_t disk_failures() const { return m_disk_failures; }
  // Whether a read of it gave up on the shared index's locks (the engine's
  // own retries spent, or its recovery held by another connection).
  bool saw_stuck_index() const { return m_saw_stuck_index; }
  void note_stuck_index() const { m_saw_stuck_index = m_saw_disk_failure = true; }

  // The rows changed since the connection last left autocommit, as far as a
  // savepoint rolled back leaves them; a Tx of a savepoint takes a mark and
  // goes back to it when rolled back.
  struct ChangeMark {
    std::size_t size = 0;
    bool complete = true;
    std::int64_t lead = 0;
  };
  ChangeMark change_mark() const { return {m_changes.size(), m_changes_complete, m_presence_lead}; }
  void back_to(ChangeMark mark);
  // The changed rows kept at most: past it, a failed commit cannot be told.
  static constexpr std::size_t kChangesKept = 4096;
  // The updates in place whose values are kept at most.
  static constexpr std::size_t kValuedChangesKept = 64;
  // The rows a failed commit is read back by at most: rows that came or went
  // first, then rows updated in place by their values.
  static constexpr std::size_t kTellingRows = 8;

  // A number no other connection of this process had: what a copy of the
  // data kept beside the connection is keyed by (an address can come back).
  std::uint64_t serial() const { return m_serial; }
  // The serial of the file's opening this connection belongs to: its own,
  // or for a read connection its writer's. Read connections opened beside
  // one writer see one file, so what is kept of the data holds on each.
  std::uint64_t file_serial() const { return m_file_serial != 0 ? m_file_serial : m_serial; }
  void set_file_serial(std::uint64_t serial) { m_file_serial = serial; }

 private:
  friend class Stmt;
  void give_back(detail::CachedStatement* entry, sqlite3_stmt* stmt, std::uint64_t generation);
  // The engine's hook before each row change (its integer type is long long).
  static void note_change(void* self, sqlite3* db, int kind, const char* database, const char* table,
                          long long rowid, long long new_rowid);
  void forget_changes_if_autocommit();
  // A step that failed with `failure`: when it was a commit the disk may
  // have kept (an I/O error once the log was written, the sync among them),
  // its outcome is read back, with every other connection of the program
  // on the file closed meanwhile. Answers success when the change is on
  // disk, `failure` when it is not, and an Unconfirmed error when it cannot
  // tell. A statement inside a transaction (`inside`) committed nothing: the
  // engine rolled the transaction back, or the caller will.
  Result<void> settle_failed_step(Error failure, bool inside);
  // Closes the engine's connection and opens the file again in its place,
  // so that what the disk holds is read anew; the reason when it cannot.
  // Handles out are finalized (they refuse from then on). A connection that
  // could not be opened again stays closed, every step refusing, until
  // open_again() can.
  Result<void> reopen_in_place();
  // Makes room for one more text; false when every text has a handle out.
  bool make_room();
  sqlite3* m_db = nullptr;
  // By text; an entry stays while a handle of it is out (its address is in
  // the handle), until the cache is cleared.
  std::unordered_map<std::string, detail::CachedStatement, detail::StatementTextHash, std::equal_to<>> m_cache;
  std::uint64_t m_generation = 0;  // raised by clear_statement_cache
  std::uint64_t m_serial = 0;
  std::uint64_t m_file_serial = 0;
  int m_out = 0;  // statement handles out, cached or not
  Stmt* m_handles = nullptr;  // the handles out, linked through them
  std::vector<detail::RowChange> m_changes;
  std::size_t m_valued_changes = 0;
  // Rows inserted less rows deleted: at most as many as the rows that came
  // or went, so from kTellingRows on an update's values would not be read.
  std::int64_t m_presence_lead = 0;
  bool m_changes_complete = true;
  // The rows the running statement changed itself (not its triggers), and
  // what the engine told of it before a read-back closed it.
  int m_statement_changes = 0;
  struct Settled {
    int changes = 0;
    std::int64_t rowid = 0;
  };
  std::optional<Settled> m_settled;
  bool m_told_untold = false;  // the one warning of a commit left untold was given
  Reopen m_reopen;
  std::string m_closed_file;  // the file it was on when it could not open it again
  const Conn* m_seam_owner = nullptr;
  mutable bool m_saw_disk_failure = false;
  mutable std::uint64_t m_disk_failures = 0;
  mutable bool m_saw_stuck_index = false;
};

// The result code the program's own SQL functions refuse with: their text
// is the program's sentence and is read as it is.
inline constexpr int kProgramFunctionRefusal = 1 | (200 << 8);  // SQLITE_ERROR, the program's extension

// The program's sentence for an engine result code (extended or primary):
// lower case, ending with ".". A damaged file only for SQLITE_CORRUPT and
// SQLITE_NOTADB; a failed read or write asks to try again.
std::string_view engine_sentence(int code);

// A database failure as an error value: the sentence its extended result
// code chooses, or "{context}: {sentence}" when a Spanish context is given
// ("Error creando evento sync: ..."), the engine's English kept as its
// detail and the code beside it. The kind is Busy when the last failure
// was a lock held elsewhere (SQLITE_BUSY, SQLITE_LOCKED), Corrupt when the
// file is damaged or no database (SQLITE_CORRUPT, SQLITE_NOTADB), Constraint
// when the statement's row was refused (SQLITE_CONSTRAINT, a trigger's RAISE
// among them, SQLITE_MISMATCH), Database otherwise.
// The second form puts the context before an error already made, keeping its
// kind.
Error db_error(const Conn& c, std::string_view context = {});
// The same from a result code and the engine's text, for a handle outside
// a Conn (a backup's, a raw open).
Error engine_failure(int code, std::string english, std::string_view context = {});
Error db_error(std::string_view context, const Error& cause);
// A code the engine gives when its own retries of the shared index's locks
// ran out (about 10 s) or another connection holds its recovery.
bool is_stuck_index(int code);

// A file whose integrity check did not answer "ok": Corrupt, in the
// program's words, the check's own English kept as the detail only. A copy
// (a backup, a staged or extracted file) is told to be replaced by another
// copy; the shop's own file, to be restored from one.
enum class CheckedFile { Copy, ActiveFile };
Error failed_integrity_check(std::string_view context, std::string_view verdict, CheckedFile file);

}  // namespace mq::db
