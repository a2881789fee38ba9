// The fault seam's hooks in the connection: which connection the armed
// counter follows, and the steps it counts and fails (write_faults.hpp).
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/conn_detail.hpp"
#include "core/db/write_faults.hpp"

namespace mq::db {

namespace {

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

}  // namespace

namespace detail {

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

}  // namespace detail

void arm_write_faults(const Conn* conn, WriteFaults* faults) { arm(conn, faults, false); }

void arm_write_faults_following(const Conn* conn, WriteFaults* faults) { arm(conn, faults, true); }

void keep_thread_out_of_write_faults() { t_kept_out = true; }

bool thread_kept_out_of_write_faults() { return t_kept_out; }

}  // namespace mq::db
