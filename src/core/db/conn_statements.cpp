// Statement handles and the connection's statement cache: a handle is
// borrowed from the cache and given back clean when dropped.
#include "core/db/conn.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/conn_detail.hpp"
#include "core/db/write_faults.hpp"
#include "core/json/number.hpp"

namespace mq::db {

namespace {

// A second statement after the first would be silently ignored by the
// engine; comments and stray semicolons are fine.
bool holds_another_statement(sqlite3* db, const char* tail, const char* end) {
  // The text is not taken as null-terminated: each compile is bounded by `end`. For "SELECT 1; ;
  // SELECT 2" the tail is " ; SELECT 2": an empty statement is stepped over, and the second SELECT
  // is then found.
  while (tail < end && !detail::is_blank(tail, end)) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest);
    if (next != nullptr) {
      sqlite3_finalize(next);
      return true;
    }
    // A tail that does not compile is still text the engine would have passed over, so it counts
    // as another statement and the prepare is refused.
    if (rc != SQLITE_OK) return true;
    // No progress means nothing is left to compile; going on would loop for ever.
    if (rest == nullptr || rest <= tail) return false;
    tail = rest;
  }
  return false;
}

}  // namespace

// Each live handle sits in its connection's list, so that reopen_in_place() can reach and empty
// it. The generation is the cache's at the borrowing and tells give_back() whether `entry` may
// still be followed.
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

// A handle that is in no list passes through unchanged: without a previous one, the head moves
// only if it is this very handle.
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
  // The row count and any bind error move along, so a handle moved halfway through its rows steps
  // on as before.
  m_conn = std::exchange(other.m_conn, nullptr);
  m_stmt = std::exchange(other.m_stmt, nullptr);
  m_entry = std::exchange(other.m_entry, nullptr);
  m_generation = other.m_generation;
  m_bind_error = std::exchange(other.m_bind_error, 0);
  m_bind_index = std::exchange(other.m_bind_index, 0);
  m_rows = std::exchange(other.m_rows, 0);
  m_prev = std::exchange(other.m_prev, nullptr);
  m_next = std::exchange(other.m_next, nullptr);
  // A released source stands in no list, so there are no neighbours to point here.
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

// Does nothing the second time, nor after reopen_in_place() has taken the statement, so the
// destructor may follow either.
void Stmt::release() {
  if (m_stmt == nullptr) return;
  unlink();
  // The result is dropped: a reset repeats the last step's failure, which step() has already
  // reported. Bindings outlive a reset, hence the separate clearing, without which the next
  // borrower would inherit them.
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  m_conn->give_back(std::exchange(m_entry, nullptr), std::exchange(m_stmt, nullptr), m_generation);
  m_bind_error = 0;
  m_bind_index = 0;
}

// Binds chain and return no error, so the first failure is kept here and step() refuses with it
// until the handle is released; a later good bind does not clear it.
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
  // SQLITE_TRANSIENT makes the engine copy the bytes, so the caller's text may go before the step.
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
    const std::string_view sentence = engine_sentence(m_bind_error);
    // The sentence's last character gives way to the index and a new full stop: "X." at parameter
    // 3 becomes "X (dato 3).".
    Error error{fmt::format("{} (dato {}).", sentence.substr(0, sentence.size() - 1), m_bind_index),
                ErrorKind::Database};
    error.origin = ErrorOrigin::Engine;
    error.code = m_bind_error;
    error.detail = sqlite3_errstr(m_bind_error);
    return error;
  }
  // Busy means stepped and neither finished nor reset, so a statement run again after its end
  // counts as first once more.
  const bool first = sqlite3_stmt_busy(m_stmt) == 0;
  // Read before the step, since a failing step may itself end the transaction. True only for a
  // statement within an open transaction that does not end it: its failure leaves no commit to
  // settle.
  const bool inside = sqlite3_get_autocommit(sqlite3_db_handle(m_stmt)) == 0 && !detail::ends_transaction(sqlite3_sql(m_stmt));
  if (first) {
    // Only at the first step: done between rows, it would drop the changes this same statement has
    // already recorded.
    m_conn->forget_changes_if_autocommit();
    m_rows = 0;
  }
  // A statement that yields rows (RETURNING) is counted as a write at its
  // first step; a step past a row is a read.
  if (WriteFaults* faults = detail::faults_for(m_conn); faults != nullptr && (first || faults->every_row || m_rows == 1)) {
    const bool read = detail::read_step(m_stmt, false);
    if (read) ++faults->steps;
    const bool counted = first ? detail::counted_step(m_stmt, *faults, false) : faults->reads && read;
    if (counted && !detail::admit_write(*faults, sqlite3_sql(m_stmt))) return Error{kWriteFaultMessage, ErrorKind::Database};
  }
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    ++m_rows;
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  // Built before release(), whose engine calls may replace the connection's last error.
  Error failure = db_error(*m_conn);
  if (!detail::commit_may_be_on_disk(rc)) return failure;
  // A statement that committed itself: its handle goes back first, so that
  // the connection can be opened again to read the outcome.
  Conn* conn = m_conn;
  release();
  // Success here means the commit was found saved, so the step answers as a finished statement
  // would. The handle stays released either way.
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

// Ask before reading the same column as text or blob: after a conversion the engine no longer
// defines the type.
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
  // The engine gives a null pointer for an empty blob as well as for NULL, so both come back
  // empty; is_null() tells them apart.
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
    // A stored 12 becomes 1200 cents without passing through a double. A whole number too large
    // for that, such as 100000000000000000, overflows and is left to the check below.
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

// An idle statement for the same text is lent out again; otherwise one is compiled, and its entry
// is found or made. A text already in use gets a second statement under the same entry.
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
  // Empty text or a lone comment compiles without error and yields no statement.
  if (stmt == nullptr) return Error{"no SQL statement to prepare", ErrorKind::Database};
  if (holds_another_statement(m_db, tail, sql.data() + sql.size())) {
    sqlite3_finalize(stmt);
    return Error{"more than one SQL statement in one prepare", ErrorKind::Database};
  }
  if (it == m_cache.end()) {
    // Past the bound with every text in use, the statement is not kept.
    if (m_cache.size() >= kStatementCacheBound && !make_room()) {
      ++m_out;
      // With no entry to return to, give_back() finalizes it when the handle is dropped.
      return Stmt(this, stmt, nullptr, m_generation);
    }
    try {
      it = m_cache.try_emplace(std::string(sql)).first;
    } catch (...) {
      // No handle owns the statement yet, so a failed allocation would leak it.
      sqlite3_finalize(stmt);
      throw;
    }
  }
  // The count keeps make_room() from erasing the entry while a handle points at it.
  ++it->second.out;
  ++m_out;
  return Stmt(this, stmt, &it->second, m_generation);
}

// Drops the first entry in the map's order with no handle out, not the least recently used one.
bool Conn::make_room() {
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->second.out != 0) continue;
    sqlite3_finalize(it->second.idle);
    m_cache.erase(it);
    return true;
  }
  return false;
}

void Conn::clear_statement_cache() {
  for (auto& [sql, entry] : m_cache) sqlite3_finalize(entry.idle);
  m_cache.clear();
  // Handles still out now point at erased entries; the new number makes give_back() finalize their
  // statements without touching those.
  ++m_generation;
}

void Conn::give_back(detail::CachedStatement* entry, sqlite3_stmt* stmt, std::uint64_t generation) {
  --m_out;
  // The generation is compared before `entry` is followed, since an older one may dangle.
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

}  // namespace mq::db
