// Database files as the tests of copies, swaps and restores look at them
// from outside the program: a marker row in app_meta, the integrity check,
// and a write-ahead log that belongs to another file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace mq::testing {

namespace database_files_detail {

struct RawDb {
  sqlite3* db = nullptr;
  explicit RawDb(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE) {
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
      return;
    }
    // The program's own connections (the error log's writer among them) may
    // hold the file a moment: the look waits for them rather than failing.
    sqlite3_busy_timeout(db, 5000);
  }
  ~RawDb() { sqlite3_close(db); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  std::string first(const std::string& sql) const {
    if (db == nullptr) return "<no abre>";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "<error>";
    std::string out = "<sin fila>";
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    } else if (rc != SQLITE_DONE) {
      out = "<error>";
    }
    sqlite3_finalize(stmt);
    return out;
  }
  bool exec(const std::string& sql) const {
    return db != nullptr && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
};

}  // namespace database_files_detail

// The app_meta value of `key` in the file, "<sin fila>" without one.
inline std::string meta_in_file(const std::filesystem::path& file, const std::string& key) {
  database_files_detail::RawDb raw(file, SQLITE_OPEN_READONLY);
  return raw.first("SELECT value FROM app_meta WHERE key = '" + key + "'");
}

inline void set_meta_in_file(const std::filesystem::path& file, const std::string& key, const std::string& value) {
  database_files_detail::RawDb raw(file);
  ASSERT_TRUE(raw.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', '" + value +
                       "', 'x')"))
      << file;
}

// The first row of PRAGMA integrity_check.
inline std::string integrity_of(const std::filesystem::path& file) {
  database_files_detail::RawDb raw(file, SQLITE_OPEN_READONLY);
  return raw.first("PRAGMA integrity_check");
}

// A write-ahead log with a committed change of app_meta `key` to `value`, made
// on a copy of `file` in `scratch`: beside `file` (or a copy of it) the engine
// would read that change into it. Answers the log's path.
inline std::filesystem::path foreign_wal_for(const std::filesystem::path& file, const std::filesystem::path& scratch,
                                             const std::string& key, const std::string& value) {
  namespace fs = std::filesystem;
  fs::create_directories(scratch);
  const fs::path copy = scratch / "foreign.db";
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  const fs::path kept = scratch / "foreign.wal";
  database_files_detail::RawDb raw(copy);
  EXPECT_TRUE(raw.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"));
  EXPECT_TRUE(raw.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', '" + value +
                       "', 'x')"));
  // Taken while the connection still holds it: its close would fold it in.
  fs::copy_file(copy.string() + "-wal", kept, fs::copy_options::overwrite_existing);
  return kept;
}

}  // namespace mq::testing
