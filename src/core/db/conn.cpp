// The connection's set-up: its opening and closing, exec(), what it tells of
// itself, and the database errors built from it (the other topics: conn.hpp).
#include "core/db/conn.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <string_view>

#include "core/db/conn_detail.hpp"
#include "core/db/write_faults.hpp"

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

}  // namespace

namespace detail {

bool is_blank(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') return false;
  }
  return true;
}

}  // namespace detail

Conn::Conn(sqlite3* raw) : m_db(raw) {
  static std::atomic<std::uint64_t> opened{0};
  m_serial = opened.fetch_add(1, std::memory_order_relaxed) + 1;
  detail::note_opened(this);
  if (m_db != nullptr) sqlite3_preupdate_hook(m_db, &Conn::note_change, this);
}

Conn::~Conn() {
  detail::note_closed(this);
  clear_statement_cache();
  if (m_db != nullptr) sqlite3_close_v2(m_db);
}

Result<void> Conn::exec(std::string_view sql) {
  const std::string text(sql);
  forget_changes_if_autocommit();
  const bool inside = in_transaction() && !detail::ends_transaction(text.c_str());
  Result<void> done = success();
  if (WriteFaults* faults = detail::faults_for(this)) {
    done = detail::exec_counting_writes(*this, *faults, text);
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

Result<void> Conn::close() {
  if (m_db == nullptr) return success();
  clear_statement_cache();
  if (sqlite3_close(m_db) != SQLITE_OK) return db_error(*this);
  m_db = nullptr;
  return success();
}

// ---- errors ----

Error db_error(const Conn& c, std::string_view context) {
  const int rc = c.raw() != nullptr ? sqlite3_errcode(c.raw()) : SQLITE_MISUSE;
  std::string message = c.last_error_message();
  if (const int primary = rc & 0xff; primary == SQLITE_IOERR || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    c.note_disk_failure();
  }
  if (!context.empty()) message = fmt::format("{}: {}", context, message);
  return Error{std::move(message), kind_for(rc)};
}

Error db_error(std::string_view context, const Error& cause) {
  if (context.empty()) return cause;
  return Error{fmt::format("{}: {}", context, cause.message), cause.kind};
}

}  // namespace mq::db
