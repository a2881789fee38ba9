// The pre-update record of a transaction: the rows it changed, as the
// engine reports them before each change, what a failed commit is read back
// by (conn_read_back.cpp).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/db/conn_detail.hpp"

namespace mq::db {

namespace detail {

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

}  // namespace detail

namespace {

// The row being updated, before (`new_values` false) or after the update;
// none when the engine does not give a column.
std::optional<std::string> updated_row(sqlite3* db, bool new_values) {
  std::string row;
  const int columns = sqlite3_preupdate_count(db);
  for (int col = 0; col < columns; ++col) {
    sqlite3_value* value = nullptr;
    const int rc = new_values ? sqlite3_preupdate_new(db, col, &value) : sqlite3_preupdate_old(db, col, &value);
    if (rc != SQLITE_OK) return std::nullopt;
    detail::append_value(row, value);
  }
  return row;
}

}  // namespace

void Conn::note_change(void* self, sqlite3* db, int kind, const char* database, const char* table, long long rowid,
                       long long new_rowid) {
  auto& conn = *static_cast<Conn*>(self);
  if (database == nullptr || table == nullptr || std::string_view(database) != "main") return;
  if (sqlite3_preupdate_depth(db) == 0) ++conn.m_statement_changes;
  const auto keep = [&conn, table](int what, long long id) -> detail::RowChange* {
    if (conn.m_changes.size() >= kChangesKept) {
      conn.m_changes_complete = false;
      return nullptr;
    }
    conn.m_changes.push_back({table, id, what, std::nullopt, std::nullopt});
    conn.m_presence_lead += what == SQLITE_INSERT ? 1 : what == SQLITE_DELETE ? -1 : 0;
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
  // Enough rows came or went to tell the commit by: an update's values are
  // read only if later deletes take the lead back under that, and then the
  // commit is told by the rows that still tell it.
  if (conn.m_presence_lead >= static_cast<std::int64_t>(kTellingRows)) return;
  change->before = updated_row(db, false);
  change->after = updated_row(db, true);
  ++conn.m_valued_changes;
}

void Conn::forget_changes_if_autocommit() {
  m_statement_changes = 0;
  m_settled.reset();
  if (m_db == nullptr || sqlite3_get_autocommit(m_db) == 0) return;
  m_changes.clear();
  m_valued_changes = 0;
  m_presence_lead = 0;
  m_changes_complete = true;
}

void Conn::back_to(ChangeMark mark) {
  if (mark.size <= m_changes.size()) {
    for (std::size_t i = mark.size; i < m_changes.size(); ++i) m_valued_changes -= m_changes[i].before ? 1 : 0;
    m_changes.resize(mark.size);
    m_presence_lead = mark.lead;
  }
  m_changes_complete = mark.complete;
}

}  // namespace mq::db
