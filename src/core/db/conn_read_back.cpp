// The read-back of a commit the disk failed after it may have kept it, and
// the reopening of the connection that reads it.
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/conn_detail.hpp"
#include "core/db/file_companions.hpp"
#include "core/log/log.hpp"

namespace mq::db {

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
      if (rows.size() < Conn::kTellingRows) rows.push_back({std::string(key.first), key.second, state.after, {}, {}});
    } else if (state.before && state.valued && state.values_before != state.values_after &&
               updated.size() < Conn::kTellingRows) {
      updated.push_back({std::string(key.first), key.second, true, state.values_before, state.values_after});
    }
  }
  for (auto& row : updated) {
    if (rows.size() == Conn::kTellingRows) break;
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
    for (int col = 0; col < sqlite3_column_count(stmt); ++col) detail::append_value(values, sqlite3_column_value(stmt, col));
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
  // The engine counts none for a failed commit; the hook saw them made.
  const Settled made{m_statement_changes, sqlite3_last_insert_rowid(m_db)};
  m_changes.clear();
  m_valued_changes = 0;
  m_presence_lead = 0;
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
    } else if (!rows.empty() && m_db == nullptr && others.all()) {
      // Closed and not opened again (a full disk refuses the shared index
      // its growth): with nothing of the program left on the file, the
      // next start's own reading, which needs no shared index, tells.
      outcome = look_up_as_next_start(file, rows);
    }
  }
  if (outcome == Outcome::NotSaved) return failure;
  if (outcome == Outcome::Saved) {
    log::warn("app_lib::db", fmt::format("a failed commit was found saved ({})", failure.message));
    m_settled = made;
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
  const std::string file = file_name();
  // The handles out refuse from now on; their statements go with the engine's
  // connection, a query still on its row too: its transaction ended with the
  // failed commit, and a writer kept open over it would leave the readers on
  // a shared index the next start builds anew from the log.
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
    return engine_failure(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db), "No se pudo cerrar la conexión");
  }
  m_db = nullptr;
  // Unopened, every later step of this connection refuses, until a later
  // lock opens it again.
  m_closed_file = file;
  return open_again();
}

Result<void> Conn::open_again() {
  if (m_db != nullptr || m_closed_file.empty() || !m_reopen) return success();
  auto next = TRY(m_reopen(m_closed_file));
  next->clear_statement_cache();
  m_db = std::exchange(next->m_db, nullptr);
  m_closed_file.clear();
  sqlite3_preupdate_hook(m_db, &Conn::note_change, this);
  return success();
}

}  // namespace mq::db
