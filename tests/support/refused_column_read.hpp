// The live connection refuses to read one column while this lives, as a
// read that fails would: what a reader that must not take a failure for
// "absent" meets.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/db/database.hpp"

namespace mq::testing {

using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);

// Puts `authorize` on the live connection and on the read connection the
// next read takes (the other readers closed), or takes it off (nullptr).
inline void authorize_reads(db::Database& db, Authorizer authorize, void* data) {
  {
    auto guard = db.lock();
    sqlite3_set_authorizer(guard.conn().raw(), authorize, data);
  }
  db.renew_read_connections();
  if (authorize == nullptr) return;
  auto reader = db.read();
  if (reader.ok()) sqlite3_set_authorizer(reader->conn().raw(), authorize, data);
}

class RefusedColumnRead {
 public:
  RefusedColumnRead(db::Database& db, std::string_view table, std::string_view column)
      : m_db(db), m_table(table), m_column(column) {
    authorize_reads(m_db, &RefusedColumnRead::authorize, this);
  }
  // On the connection live now: a swap may have put another in its place.
  ~RefusedColumnRead() { authorize_reads(m_db, nullptr, nullptr); }
  RefusedColumnRead(const RefusedColumnRead&) = delete;
  RefusedColumnRead& operator=(const RefusedColumnRead&) = delete;

 private:
  static int authorize(void* data, int action, const char* table, const char* column, const char*, const char*) {
    const auto& self = *static_cast<const RefusedColumnRead*>(data);
    const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr && table == self.m_table &&
                        column == self.m_column;
    return denied ? SQLITE_DENY : SQLITE_OK;
  }

  db::Database& m_db;
  std::string_view m_table;
  std::string_view m_column;
};

}  // namespace mq::testing
