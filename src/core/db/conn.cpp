#include "core/db/conn.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/db/write_faults.hpp"
#include "core/json/number.hpp"

namespace mq::db {

namespace {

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
WriteFaults* faults_for(const Conn* conn) {
  WriteFaults* faults = g_faults.load(std::memory_order_acquire);
  if (faults == nullptr) return nullptr;
  if (g_fault_conn.load(std::memory_order_acquire) == conn) return faults;
  if (g_following.load(std::memory_order_acquire) && followed(conn)) return faults;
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

Stmt::Stmt(Stmt&& other) noexcept
    : m_conn(std::exchange(other.m_conn, nullptr)),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_entry(std::exchange(other.m_entry, nullptr)),
      m_generation(other.m_generation),
      m_bind_error(std::exchange(other.m_bind_error, 0)),
      m_bind_index(std::exchange(other.m_bind_index, 0)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    release();
    m_conn = std::exchange(other.m_conn, nullptr);
    m_stmt = std::exchange(other.m_stmt, nullptr);
    m_entry = std::exchange(other.m_entry, nullptr);
    m_generation = other.m_generation;
    m_bind_error = std::exchange(other.m_bind_error, 0);
    m_bind_index = std::exchange(other.m_bind_index, 0);
  }
  return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() {
  if (m_stmt == nullptr) return;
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
  // A statement that yields rows (RETURNING) is counted at its first step.
  if (WriteFaults* faults = faults_for(m_conn); faults != nullptr && sqlite3_stmt_busy(m_stmt) == 0) {
    if (read_step(m_stmt, false)) ++faults->steps;
    if (counted_step(m_stmt, *faults, false) && !admit_write(*faults, sqlite3_sql(m_stmt))) {
      return Error{kWriteFaultMessage, ErrorKind::Database};
    }
  }
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_error(*m_conn);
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

Conn::Conn(sqlite3* raw) : m_db(raw) {
  static std::atomic<std::uint64_t> opened{0};
  m_serial = opened.fetch_add(1, std::memory_order_relaxed) + 1;
  note_opened(this);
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
    if (m_cache.size() >= kStatementCacheBound && !make_room()) return Stmt(this, stmt, nullptr, m_generation);
    try {
      it = m_cache.try_emplace(std::string(sql)).first;
    } catch (...) {
      sqlite3_finalize(stmt);
      throw;
    }
  }
  ++it->second.out;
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
  if (WriteFaults* faults = faults_for(this)) return exec_counting_writes(*this, *faults, text);
  if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return db_error(*this);
  return success();
}

std::int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }

int Conn::changes() const { return sqlite3_changes(m_db); }

bool Conn::in_transaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

std::string Conn::last_error_message() const {
  return m_db != nullptr ? std::string(sqlite3_errmsg(m_db)) : std::string(sqlite3_errstr(SQLITE_MISUSE));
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
