// The tables the error-log writer reads and writes, for tests that drive the
// writer without the rest of the schema.
#pragma once

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::testing {

inline Result<void> create_error_log_schema(db::Conn& c) {
  return c.exec(
      "CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
      "updated_at TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS auth_session (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS error_log_local (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "occurred_at TEXT NOT NULL, occurred_local TEXT, level TEXT NOT NULL, source TEXT NOT NULL, "
      "scope TEXT NOT NULL, code TEXT, message TEXT NOT NULL, context_json TEXT, "
      "fingerprint TEXT NOT NULL, occurrences INTEGER NOT NULL DEFAULT 1, last_seen_at TEXT NOT NULL, "
      "app_version TEXT NOT NULL, user_id INTEGER, device_role TEXT);"
      "CREATE INDEX IF NOT EXISTS idx_error_log_local_fp ON error_log_local(fingerprint, id DESC);");
}

}  // namespace mq::testing
