#include "core/db/conn.hpp"

#include <fmt/format.h>
// The system's engine is built with the hook before each row change; its
// header declares it only when told so.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/db/file_companions.hpp"
#include "core/db/write_faults.hpp"
#include "core/json/number.hpp"
#include "core/log/log.hpp"

namespace mq::db {

namespace {

// What every step of a writer answers once a failing disk let it neither
// read a commit back nor open its file again.
constexpr std::string_view kClosedByDisk =
    "la base de datos quedó cerrada porque el disco dejó de responder; cierra el programa y revisa el disco";

ErrorKind kind_for(int rc) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return ErrorKind::Busy;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return ErrorKind::Corrupt;
  if (primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH) return ErrorKind::Constraint;
  return ErrorKind::Database;
}

bool is_blank(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') return false;
  }
  return true;
}

// A second statement after the first would be silently ignored by the
// engine; comments and stray semicolons are fine.
bool holds_another_statement(sqlite3* db, const char* tail, const char* end) {
  while (tail < end && !is_blank(tail, end)) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest);
    if (next != nullptr) {
      sqlite3_finalize(next);
      return true;
    }
    if (rc != SQLITE_OK) return true;
    if (rest == nullptr || rest <= tail) return false;
    tail = rest;
  }
  return false;
}

std::atomic<const Conn*> g_fault_conn{nullptr};
std::atomic<WriteFaults*> g_faults{nullptr};
// While armed following: the connections opened since, until they close.
std::atomic<bool> g_following{false};
std::mutex g_followed_mutex;
std::vector<const Conn*> g_followed;  // guarded by g_followed_mutex
thread_local bool t_kept_out = false;

bool followed(const Conn* conn) {
  std::lock_guard lock(g_followed_mutex);
  return std::find(g_followed.begin(), g_followed.end(), conn) != g_followed.end();
}

// The armed counter when `conn` is the armed connection or one it follows.
// A read connection counts as its writer does.
WriteFaults* faults_for(const Conn* conn) {
  WriteFaults* faults = g_faults.load(std::memory_order_acquire);
  if (faults == nullptr) return nullptr;
  const Conn* owner = conn->seam_owner();
  const Conn* armed = g_fault_conn.load(std::memory_order_acquire);
  if (armed == conn || (owner != nullptr && armed == owner)) return faults;
  if (g_following.load(std::memory_order_acquire) && (followed(conn) || (owner != nullptr && followed(owner)))) {
    return faults;
  }
  return nullptr;
}

void note_opened(const Conn* conn) {
  if (t_kept_out || !g_following.load(std::memory_order_acquire)) return;
  std::lock_guard lock(g_followed_mutex);
  g_followed.push_back(conn);
}

void note_closed(const Conn* conn) {
  if (!g_following.load(std::memory_order_acquire)) return;
  std::lock_guard lock(g_followed_mutex);
  std::erase(g_followed, conn);
}

void arm(const Conn* conn, WriteFaults* faults, bool following) {
  g_faults.store(nullptr, std::memory_order_release);
  {
    std::lock_guard lock(g_followed_mutex);
    g_followed.clear();
  }
  g_following.store(following && faults != nullptr, std::memory_order_release);
  g_fault_conn.store(conn, std::memory_order_release);
  g_faults.store(faults, std::memory_order_release);
}

// Counts a step about to start; false when it must fail.
bool admit_write(WriteFaults& faults, const char* sql) {
  const std::string_view text = sql != nullptr ? sql : "";
  if (faults.keep_statements) faults.statements.emplace_back(text);
  ++faults.writes;
  bool fail = false;
  if (!faults.fail_matching.empty()) {
    const bool matches = text.find(faults.fail_matching) != std::string_view::npos;
    fail = faults.failed_sql.empty() ? matches : faults.stays;
  } else {
    fail = faults.stays ? faults.fail_at > 0 && faults.writes >= faults.fail_at : faults.writes == faults.fail_at;
  }
  if (!fail) return true;
  if (faults.failed_sql.empty()) faults.failed_sql = text;
  return false;
}

bool starts_with_word(const char* sql, std::string_view word) {
  if (sql == nullptr) return false;
  while (is_blank(sql, sql + 1) && *sql != '\0') ++sql;
  if (sqlite3_strnicmp(sql, word.data(), static_cast<int>(word.size())) != 0) return false;
  const char next = sql[word.size()];
  return next == '\0' || next == ' ' || next == ';' || next == '\t' || next == '\n' || next == '\r';
}

// A statement that may end the transaction, and so commit it.
bool ends_transaction(const char* sql) {
  return starts_with_word(sql, "COMMIT") || starts_with_word(sql, "END") || starts_with_word(sql, "RELEASE");
}

// A step the seam counts: a writing statement, or the end of a transaction
// that wrote. SQLite calls COMMIT and RELEASE read-only, yet they are where a
// full disk or a deferred foreign key fails; a read's end writes nothing.
// With `reads`, every statement but the undo: a ROLLBACK, the RELEASE after
// a ROLLBACK TO, and the end of a read's guard (a pragma, no disk).
bool read_step(sqlite3_stmt* stmt, bool after_rollback) {
  const char* sql = sqlite3_sql(stmt);
  if (starts_with_word(sql, "ROLLBACK") || (after_rollback && starts_with_word(sql, "RELEASE"))) return false;
  return !starts_with_word(sql, "PRAGMA") || sqlite3_stmt_readonly(stmt) == 0;
}

bool counted_step(sqlite3_stmt* stmt, const WriteFaults& faults, bool after_rollback) {
  if (faults.reads) return read_step(stmt, after_rollback);
  const char* sql = sqlite3_sql(stmt);
  const bool release = starts_with_word(sql, "RELEASE");
  if (starts_with_word(sql, "ROLLBACK") || (after_rollback && release)) return false;
  if (sqlite3_stmt_readonly(stmt) == 0) return true;
  if (faults.writes == 0 || sqlite3_txn_state(sqlite3_db_handle(stmt), nullptr) != SQLITE_TXN_WRITE) return false;
  return release || starts_with_word(sql, "COMMIT") || starts_with_word(sql, "END");
}

}  // namespace

void arm_write_faults(const Conn* conn, WriteFaults* faults) { arm(conn, faults, false); }

void arm_write_faults_following(const Conn* conn, WriteFaults* faults) { arm(conn, faults, true); }

void keep_thread_out_of_write_faults() { t_kept_out = true; }

bool thread_kept_out_of_write_faults() { return t_kept_out; }

// ---- Stmt ----

Stmt::Stmt(Conn* conn, sqlite3_stmt* stmt, detail::CachedStatement* entry, std::uint64_t generation)
    : m_conn(conn), m_stmt(stmt), m_entry(entry), m_generation(generation) {
  link();
}

void Stmt::link() {
  m_prev = nullptr;
  m_next = m_conn->m_handles;
  if (m_next != nullptr) m_next->m_prev = this;
  m_conn->m_handles = this;
}

void Stmt::unlink() {
  if (m_prev != nullptr) {
    m_prev->m_next = m_next;
  } else if (m_conn != nullptr && m_conn->m_handles == this) {
    m_conn->m_handles = m_next;
  }
  if (m_next != nullptr) m_next->m_prev = m_prev;
  m_prev = nullptr;
  m_next = nullptr;
}

// This (released) handle takes `other`'s statement and its place in the list.
void Stmt::take_place_of(Stmt& other) {
  m_conn = std::exchange(other.m_conn, nullptr);
  m_stmt = std::exchange(other.m_stmt, nullptr);
  m_entry = std::exchange(other.m_entry, nullptr);
  m_generation = other.m_generation;
  m_bind_error = std::exchange(other.m_bind_error, 0);
  m_bind_index = std::exchange(other.m_bind_index, 0);
  m_rows = std::exchange(other.m_rows, 0);
  m_prev = std::exchange(other.m_prev, nullptr);
  m_next = std::exchange(other.m_next, nullptr);
  if (m_stmt == nullptr) return;
  if (m_prev != nullptr) {
    m_prev->m_next = this;
  } else {
    m_conn->m_handles = this;
  }
  if (m_next != nullptr) m_next->m_prev = this;
}

Stmt::Stmt(Stmt&& other) noexcept { take_place_of(other); }

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    release();
    take_place_of(other);
  }
  return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() {
  if (m_stmt == nullptr) return;
  unlink();
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  m_conn->give_back(std::exchange(m_entry, nullptr), std::exchange(m_stmt, nullptr), m_generation);
  m_bind_error = 0;
  m_bind_index = 0;
}

void Stmt::note_bind(int index, int rc) {
  if (rc != SQLITE_OK && m_bind_error == 0) {
    m_bind_error = rc;
    m_bind_index = index;
  }
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  note_bind(index, m_stmt ? sqlite3_bind_int64(m_stmt, index, value) : SQLITE_MISUSE);
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  note_bind(index, m_stmt ? sqlite3_bind_double(m_stmt, index, value) : SQLITE_MISUSE);
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text must stay an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  note_bind(index, m_stmt
                       ? sqlite3_bind_text64(m_stmt, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
                       : SQLITE_MISUSE);
  return *this;
}

Stmt& Stmt::bind(int index, std::nullptr_t) {
  note_bind(index, m_stmt ? sqlite3_bind_null(m_stmt, index) : SQLITE_MISUSE);
  return *this;
}

Stmt& Stmt::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // Same as text: an empty blob is not NULL.
  static const std::uint8_t kEmpty = 0;
  const void* data = bytes.data() != nullptr ? static_cast<const void*>(bytes.data()) : &kEmpty;
  note_bind(index, m_stmt ? sqlite3_bind_blob64(m_stmt, index, data, bytes.size(), SQLITE_TRANSIENT)
                          : SQLITE_MISUSE);
  return *this;
}

Result<bool> Stmt::step() {
  if (m_stmt == nullptr) return Error{"statement already released", ErrorKind::Database};
  if (m_bind_error != 0) {
    return Error{fmt::format("{} (parameter {})", sqlite3_errstr(m_bind_error), m_bind_index),
                 ErrorKind::Database};
  }
  const bool first = sqlite3_stmt_busy(m_stmt) == 0;
  const bool inside = sqlite3_get_autocommit(sqlite3_db_handle(m_stmt)) == 0 && !ends_transaction(sqlite3_sql(m_stmt));
  if (first) {
    m_conn->forget_changes_if_autocommit();
    m_rows = 0;
  }
  // A statement that yields rows (RETURNING) is counted as a write at its
  // first step; a step past a row is a read.
  if (WriteFaults* faults = faults_for(m_conn); faults != nullptr && (first || faults->every_row || m_rows == 1)) {
    const bool read = read_step(m_stmt, false);
    if (read) ++faults->steps;
    const bool counted = first ? counted_step(m_stmt, *faults, false) : faults->reads && read;
    if (counted && !admit_write(*faults, sqlite3_sql(m_stmt))) return Error{kWriteFaultMessage, ErrorKind::Database};
  }
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    ++m_rows;
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  Error failure = db_error(*m_conn);
  if ((rc & 0xff) != SQLITE_IOERR) return failure;
  // A statement that committed itself: its handle goes back first, so that
  // the connection can be opened again to read the outcome.
  Conn* conn = m_conn;
  release();
  TRY(conn->settle_failed_step(std::move(failure), inside));
  return false;
}

Result<void> Stmt::run() {
  for (;;) {
    bool row = TRY(step());
    if (!row) return success();
  }
}

int Stmt::column_count() const { return sqlite3_column_count(m_stmt); }

ColType Stmt::column_type(int col) const { return static_cast<ColType>(sqlite3_column_type(m_stmt, col)); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

std::int64_t Stmt::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }

double Stmt::real(int col) const { return sqlite3_column_double(m_stmt, col); }

std::string Stmt::text(int col) const {
  // The pointer first, then the size: that order gives the size of the text form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
  if (p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)));
}

std::vector<std::uint8_t> Stmt::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, col));
  if (p == nullptr) return {};
  return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(m_stmt, col));
}

std::optional<std::int64_t> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::optional<double> Stmt::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

Result<std::optional<money::Money>> Stmt::opt_money(int col) const {
  if (is_null(col)) return std::optional<money::Money>{};
  // A whole number is its cents times 100 exactly, as money_cents() in SQL.
  if (column_type(col) == ColType::Integer) {
    money::Money whole;
    if (!__builtin_mul_overflow(int64(col), std::int64_t{100}, &whole.cents)) return std::optional<money::Money>{whole};
  }
  const double stored = real(col);
  const auto amount = money::money_of(stored);
  if (!amount) {
    return Error{fmt::format("el importe guardado {} no es una cantidad de dinero", json::write_number(stored)),
                 ErrorKind::Database};
  }
  return std::optional<money::Money>{*amount};
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::string Stmt::column_name(int col) const {
  const char* name = sqlite3_column_name(m_stmt, col);
  return name != nullptr ? std::string(name) : std::string();
}

// ---- Conn ----

namespace {

// exec() while the seam is armed: statement by statement, so that each write
// is counted as a prepared one would be.
Result<void> exec_counting_writes(const Conn& c, WriteFaults& faults, const std::string& text) {
  const char* at = text.c_str();
  const char* const end = at + text.size();
  bool after_rollback = false;
  while (at < end && !is_blank(at, end)) {
    while (is_blank(at, at + 1)) ++at;  // so that the failed statement reads from its first word
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(c.raw(), at, static_cast<int>(end - at), &stmt, &rest) != SQLITE_OK) return db_error(c);
    if (stmt != nullptr) {
      if (read_step(stmt, after_rollback)) ++faults.steps;
      if (counted_step(stmt, faults, after_rollback) && !admit_write(faults, sqlite3_sql(stmt))) {
        sqlite3_finalize(stmt);
        return Error{kWriteFaultMessage, ErrorKind::Database};
      }
      after_rollback = starts_with_word(sqlite3_sql(stmt), "ROLLBACK");
      int rc = SQLITE_ROW;
      while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
      sqlite3_finalize(stmt);
      if (rc != SQLITE_DONE) return db_error(c);
    }
    if (rest == nullptr || rest <= at) break;
    at = rest;
  }
  return success();
}

}  // namespace

namespace {

// A stored value as its type and bytes: two are equal when the engine would
// give the same value back.
void append_value(std::string& to, sqlite3_value* value) {
  const int type = value != nullptr ? sqlite3_value_type(value) : SQLITE_NULL;
  to += static_cast<char>('0' + type);
  const auto append_bytes = [&to](const void* bytes, std::size_t size) {
    const auto length = static_cast<std::uint32_t>(size);
    to.append(reinterpret_cast<const char*>(&length), sizeof length);
    if (size != 0) to.append(static_cast<const char*>(bytes), size);
  };
  switch (type) {
    case SQLITE_INTEGER: {
      const std::int64_t number = sqlite3_value_int64(value);
      to.append(reinterpret_cast<const char*>(&number), sizeof number);
      break;
    }
    case SQLITE_FLOAT: {
      const double number = sqlite3_value_double(value);
      to.append(reinterpret_cast<const char*>(&number), sizeof number);
      break;
    }
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_value_text(value);
      append_bytes(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
      break;
    }
    case SQLITE_BLOB: {
      const void* blob = sqlite3_value_blob(value);
      append_bytes(blob, static_cast<std::size_t>(sqlite3_value_bytes(value)));
      break;
    }
    default:
      break;
  }
}

// The row being updated, before (`new_values` false) or after the update;
// none when the engine does not give a column.
std::optional<std::string> updated_row(sqlite3* db, bool new_values) {
  std::string row;
  const int columns = sqlite3_preupdate_count(db);
  for (int col = 0; col < columns; ++col) {
    sqlite3_value* value = nullptr;
    const int rc = new_values ? sqlite3_preupdate_new(db, col, &value) : sqlite3_preupdate_old(db, col, &value);
    if (rc != SQLITE_OK) return std::nullopt;
    append_value(row, value);
  }
  return row;
}

}  // namespace

Conn::Conn(sqlite3* raw) : m_db(raw) {
  static std::atomic<std::uint64_t> opened{0};
  m_serial = opened.fetch_add(1, std::memory_order_relaxed) + 1;
  note_opened(this);
  if (m_db != nullptr) sqlite3_preupdate_hook(m_db, &Conn::note_change, this);
}

void Conn::note_change(void* self, sqlite3* db, int kind, const char* database, const char* table, long long rowid,
                       long long new_rowid) {
  auto& conn = *static_cast<Conn*>(self);
  if (database == nullptr || table == nullptr || std::string_view(database) != "main") return;
  const auto keep = [&conn, table](int what, long long id) -> detail::RowChange* {
    if (conn.m_changes.size() >= kChangesKept) {
      conn.m_changes_complete = false;
      return nullptr;
    }
    conn.m_changes.push_back({table, id, what, std::nullopt, std::nullopt});
    return &conn.m_changes.back();
  };
  // A row moved to another id is one gone and one new.
  if (kind == SQLITE_UPDATE && rowid != new_rowid) {
    keep(SQLITE_DELETE, rowid);
    keep(SQLITE_INSERT, new_rowid);
    return;
  }
  detail::RowChange* change = keep(kind, rowid);
  if (change == nullptr || kind != SQLITE_UPDATE || conn.m_valued_changes >= kValuedChangesKept) return;
  change->before = updated_row(db, false);
  change->after = updated_row(db, true);
  ++conn.m_valued_changes;
}

void Conn::forget_changes_if_autocommit() {
  if (m_db == nullptr || sqlite3_get_autocommit(m_db) == 0) return;
  m_changes.clear();
  m_valued_changes = 0;
  m_changes_complete = true;
}

void Conn::back_to(ChangeMark mark) {
  if (mark.size <= m_changes.size()) {
    for (std::size_t i = mark.size; i < m_changes.size(); ++i) m_valued_changes -= m_changes[i].before ? 1 : 0;
    m_changes.resize(mark.size);
  }
  m_changes_complete = mark.complete;
}

namespace {

enum class Outcome { Saved, NotSaved, Unknown };

// A row the transaction changed and how it tells the two states apart: one
// that comes or goes by being there, one updated in place by its values.
struct Telling {
  std::string table;
  std::int64_t rowid = 0;
  bool after = false;
  std::optional<std::string> values_before;  // an update's: the row as before, and as after
  std::optional<std::string> values_after;
};

constexpr std::size_t kTellingRows = 8;

std::vector<Telling> telling_rows(const std::vector<detail::RowChange>& changes) {
  struct Net {
    bool before = false;
    bool after = false;
    // An update's values: the first change's before, the last one's after;
    // lost when any change of the row kept none.
    bool valued = true;
    std::optional<std::string> values_before;
    std::optional<std::string> values_after;
  };
  std::map<std::pair<std::string_view, std::int64_t>, Net> net;
  for (const auto& change : changes) {
    const auto key = std::pair<std::string_view, std::int64_t>(change.table, change.rowid);
    auto [it, first] = net.try_emplace(key);
    Net& row = it->second;
    if (first) {
      row.before = change.kind != SQLITE_INSERT;
      row.values_before = change.before;
    }
    row.after = change.kind != SQLITE_DELETE;
    row.values_after = change.after;
    if (change.kind != SQLITE_UPDATE || !change.before || !change.after) row.valued = false;
  }
  std::vector<Telling> rows;
  std::vector<Telling> updated;
  for (const auto& [key, state] : net) {
    if (state.before != state.after) {
      if (rows.size() < kTellingRows) rows.push_back({std::string(key.first), key.second, state.after, {}, {}});
    } else if (state.before && state.valued && state.values_before != state.values_after &&
               updated.size() < kTellingRows) {
      updated.push_back({std::string(key.first), key.second, true, state.values_before, state.values_after});
    }
  }
  for (auto& row : updated) {
    if (rows.size() == kTellingRows) break;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string quoted_table(std::string_view table) {
  std::string quoted = "\"";
  for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// How one row reads on `db`: as the transaction left it, as before it, or
// neither (unreadable, or other values).
Outcome look_up_row(sqlite3* db, const Telling& row) {
  const std::string sql = (row.values_after ? "SELECT * FROM " : "SELECT 1 FROM ") + quoted_table(row.table) +
                          " WHERE rowid = ?1";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Outcome::Unknown;
  }
  sqlite3_bind_int64(stmt, 1, row.rowid);
  const int rc = sqlite3_step(stmt);
  Outcome outcome = Outcome::Unknown;
  if (rc == SQLITE_ROW && row.values_after) {
    std::string values;
    for (int col = 0; col < sqlite3_column_count(stmt); ++col) append_value(values, sqlite3_column_value(stmt, col));
    if (values == *row.values_after) outcome = Outcome::Saved;
    if (values == *row.values_before) outcome = Outcome::NotSaved;
  } else if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    outcome = (rc == SQLITE_ROW) == row.after ? Outcome::Saved : Outcome::NotSaved;
  }
  sqlite3_finalize(stmt);
  return outcome;
}

// Looks the rows up on `db`: saved when each it can read is as the
// transaction left it, not saved when each is as before it, else unknown.
// The commit's own reading, outside the statement seam.
Outcome look_up(sqlite3* db, const std::vector<Telling>& rows) {
  int saved = 0;
  int not_saved = 0;
  for (const auto& row : rows) {
    const Outcome one = look_up_row(db, row);
    saved += one == Outcome::Saved ? 1 : 0;
    not_saved += one == Outcome::NotSaved ? 1 : 0;
  }
  if (saved > 0 && not_saved == 0) return Outcome::Saved;
  if (not_saved > 0 && saved == 0) return Outcome::NotSaved;
  return Outcome::Unknown;
}

// The file as the next start finds it: a connection that reads the log
// afresh into memory of its own (exclusive locking on a layer without
// locks, so the live connections' shared index is neither used nor
// touched), read-only, and that never folds the log in when closed.
Outcome look_up_as_next_start(const std::string& file, const std::vector<Telling>& rows) {
  sqlite3* view = nullptr;
  Outcome outcome = Outcome::Unknown;
  if (sqlite3_open_v2(file.c_str(), &view, SQLITE_OPEN_READONLY, "unix-none") == SQLITE_OK &&
      sqlite3_db_config(view, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK &&
      sqlite3_exec(view, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    outcome = look_up(view, rows);
  }
  sqlite3_close(view);
  return outcome;
}

}  // namespace

Result<void> Conn::settle_failed_step(Error failure, bool inside) {
  if (inside || m_db == nullptr || sqlite3_get_autocommit(m_db) == 0 || m_changes.empty()) return failure;
  const std::vector<Telling> rows = m_changes_complete ? telling_rows(m_changes) : std::vector<Telling>{};
  m_changes.clear();
  m_valued_changes = 0;
  m_changes_complete = true;
  const Error unconfirmed{"No se pudo confirmar si el cambio quedó guardado; revisa si aparece antes de repetirlo",
                          ErrorKind::Unconfirmed};
  const std::string file = file_name();
  // A connection that cannot be opened again (the error log's) reads back
  // nothing and cannot tell: its next write goes where the engine puts it,
  // and one warning says so for good, so that a disk that keeps failing
  // never makes its own warning the next failed commit.
  if (!m_reopen || file.empty()) {
    if (!std::exchange(m_told_untold, true)) {
      log::warn("app_lib::db", fmt::format("a commit failed with its outcome untold ({})", failure.message));
    }
    return unconfirmed;
  }
  Outcome outcome = Outcome::Unknown;
  Result<void> reopened = success();
  {
    // Nothing else of the program on the file while it is read: the view
    // opened again is the next start's, and no warning is written over the
    // log's tail before it is read.
    CompanionsClosed others(file);
    reopened = reopen_in_place();
    if (reopened.ok() && !rows.empty()) {
      const Outcome live = look_up(m_db, rows);
      // Another connection kept open: the live view may lag the disk's.
      if (others.all() || live == look_up_as_next_start(file, rows)) outcome = live;
    }
  }
  if (outcome == Outcome::NotSaved) return failure;
  if (outcome == Outcome::Saved) {
    log::warn("app_lib::db", fmt::format("a failed commit was found saved ({})", failure.message));
    return success();
  }
  // Given up once: a connection that could not be opened again stays
  // closed, and each later step refuses without another try.
  log::warn("app_lib::db",
            fmt::format("a failed commit could not be read back ({}): {}", failure.message,
                        reopened.ok() ? std::string("the file opened again does not tell") : reopened.error().message));
  return unconfirmed;
}

Result<void> Conn::reopen_in_place() {
  if (m_db == nullptr) return Error{"the connection is closed"};
  for (const Stmt* handle = m_handles; handle != nullptr; handle = handle->m_next) {
    if (sqlite3_stmt_busy(handle->m_stmt) != 0) return Error{"a statement of the connection is still running"};
  }
  const std::string file = file_name();
  // The handles out refuse from now on; their statements go with the engine's connection.
  while (m_handles != nullptr) {
    Stmt* handle = m_handles;
    handle->unlink();
    sqlite3_finalize(std::exchange(handle->m_stmt, nullptr));
    if (handle->m_entry != nullptr) --handle->m_entry->out;
    handle->m_entry = nullptr;
    --m_out;
  }
  clear_statement_cache();
  // Closed without folding the log into the file: what the log holds beyond
  // this connection's reading stays for the next one to read.
  (void)sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (sqlite3_close(m_db) != SQLITE_OK) {
    (void)sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return Error{fmt::format("the connection could not be closed: {}", sqlite3_errmsg(m_db))};
  }
  m_db = nullptr;
  // Unopened, every later step of this connection refuses.
  auto next = TRY(m_reopen(file));
  next->clear_statement_cache();
  m_db = std::exchange(next->m_db, nullptr);
  sqlite3_preupdate_hook(m_db, &Conn::note_change, this);
  return success();
}

Conn::~Conn() {
  note_closed(this);
  clear_statement_cache();
  if (m_db != nullptr) sqlite3_close_v2(m_db);
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  auto it = m_cache.find(sql);
  if (it != m_cache.end() && it->second.idle != nullptr) {
    ++it->second.out;
    ++m_out;
    return Stmt(this, std::exchange(it->second.idle, nullptr), &it->second, m_generation);
  }
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return Error{"SQL text too long", ErrorKind::Database};
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, &tail);
  if (rc != SQLITE_OK) return db_error(*this);
  if (stmt == nullptr) return Error{"no SQL statement to prepare", ErrorKind::Database};
  if (holds_another_statement(m_db, tail, sql.data() + sql.size())) {
    sqlite3_finalize(stmt);
    return Error{"more than one SQL statement in one prepare", ErrorKind::Database};
  }
  if (it == m_cache.end()) {
    // Past the bound with every text in use, the statement is not kept.
    if (m_cache.size() >= kStatementCacheBound && !make_room()) {
      ++m_out;
      return Stmt(this, stmt, nullptr, m_generation);
    }
    try {
      it = m_cache.try_emplace(std::string(sql)).first;
    } catch (...) {
      sqlite3_finalize(stmt);
      throw;
    }
  }
  ++it->second.out;
  ++m_out;
  return Stmt(this, stmt, &it->second, m_generation);
}

bool Conn::make_room() {
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->second.out != 0) continue;
    sqlite3_finalize(it->second.idle);
    m_cache.erase(it);
    return true;
  }
  return false;
}

Result<void> Conn::exec(std::string_view sql) {
  const std::string text(sql);
  forget_changes_if_autocommit();
  const bool inside = in_transaction() && !ends_transaction(text.c_str());
  Result<void> done = success();
  if (WriteFaults* faults = faults_for(this)) {
    done = exec_counting_writes(*this, *faults, text);
  } else if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    done = db_error(*this);
  }
  if (done.ok() || done.error().message == kWriteFaultMessage || m_db == nullptr ||
      (sqlite3_errcode(m_db) & 0xff) != SQLITE_IOERR) {
    return done;
  }
  return settle_failed_step(std::move(done).error(), inside);
}

std::int64_t Conn::last_insert_rowid() const { return m_db != nullptr ? sqlite3_last_insert_rowid(m_db) : 0; }

int Conn::changes() const { return m_db != nullptr ? sqlite3_changes(m_db) : 0; }

bool Conn::in_transaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

std::string Conn::last_error_message() const {
  return m_db != nullptr ? std::string(sqlite3_errmsg(m_db)) : std::string(kClosedByDisk);
}

std::string Conn::file_name() const {
  const char* name = m_db != nullptr ? sqlite3_db_filename(m_db, "main") : nullptr;
  return name != nullptr ? std::string(name) : std::string();
}

void Conn::clear_statement_cache() {
  for (auto& [sql, entry] : m_cache) sqlite3_finalize(entry.idle);
  m_cache.clear();
  ++m_generation;
}

Result<void> Conn::close() {
  if (m_db == nullptr) return success();
  clear_statement_cache();
  if (sqlite3_close(m_db) != SQLITE_OK) return db_error(*this);
  m_db = nullptr;
  return success();
}

void Conn::give_back(detail::CachedStatement* entry, sqlite3_stmt* stmt, std::uint64_t generation) {
  --m_out;
  if (entry == nullptr || generation != m_generation || m_db == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  --entry->out;
  // A nested handle for the same text may have come back first: keep one.
  if (entry->idle == nullptr) {
    entry->idle = stmt;
  } else {
    sqlite3_finalize(stmt);
  }
}

// ---- errors ----

Error db_error(const Conn& c, std::string_view context) {
  const int rc = c.raw() != nullptr ? sqlite3_errcode(c.raw()) : SQLITE_MISUSE;
  std::string message = c.last_error_message();
  if (!context.empty()) message = fmt::format("{}: {}", context, message);
  return Error{std::move(message), kind_for(rc)};
}

Error db_error(std::string_view context, const Error& cause) {
  if (context.empty()) return cause;
  return Error{fmt::format("{}: {}", context, cause.message), cause.kind};
}

}  // namespace mq::db
