// Helpers for tests of the schema: a database file in a fresh folder, plain
// SQL in and single values out, a full dump for before/after comparisons,
// and the error and warning lines the code under test logs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/log/log_setup.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// Runs SQL that yields no rows; fails the test on an error.
inline void exec(db::Conn& c, const std::string& sql) {
  auto r = c.exec(sql);
  ASSERT_TRUE(r.ok()) << r.error().message << "\n" << sql;
}

// The first column of the first row as text ("NULL" for a NULL, "<no row>"
// when there is none, "<error: ...>" on a failure).
inline std::string value(db::Conn& c, const std::string& sql) {
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return "<error: " + stmt.error().message + ">";
  auto row = stmt->step();
  if (!row.ok()) return "<error: " + row.error().message + ">";
  if (!*row) return "<no row>";
  if (stmt->is_null(0)) return "NULL";
  return stmt->text(0);
}

// Every row of the query, columns joined with '|', NULL written as "NULL".
inline std::vector<std::string> rows(db::Conn& c, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return {"<error: " + stmt.error().message + ">"};
  while (true) {
    auto row = stmt->step();
    if (!row.ok()) {
      out.push_back("<error: " + row.error().message + ">");
      break;
    }
    if (!*row) break;
    std::string line;
    for (int i = 0; i < stmt->column_count(); ++i) {
      if (i > 0) line += '|';
      line += stmt->is_null(i) ? std::string("NULL") : stmt->text(i);
    }
    out.push_back(line);
  }
  return out;
}

// The same two under the database's lock, for a test holding none.
inline void exec(db::Database& database, const std::string& sql) {
  auto guard = database.lock();
  exec(guard.conn(), sql);
}
inline std::vector<std::string> rows(db::Database& database, const std::string& sql) {
  auto guard = database.lock();
  return rows(guard.conn(), sql);
}

// The schema objects and every row of every table, in a stable order.
inline std::vector<std::string> dump(db::Conn& c) {
  std::vector<std::string> out =
      rows(c, "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
  for (const auto& table : rows(c, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
    for (auto& line : rows(c, "SELECT * FROM \"" + table + "\" ORDER BY rowid")) out.push_back(table + ": " + line);
  }
  return out;
}

// The shape of one table as a set of lines "name|type|notnull|default|pk",
// sorted by name: upgraded tables may hold their columns in another order.
inline std::vector<std::string> column_shape(db::Conn& c, const std::string& table) {
  return rows(c, "SELECT name, type, \"notnull\", COALESCE(dflt_value, 'NULL'), pk FROM pragma_table_info('" + table +
                     "') ORDER BY name");
}

// A database file with the standard connection set-up, in its own folder.
class DbFile {
 public:
  DbFile() { open(); }
  db::Database& db() { return *m_db; }
  const std::filesystem::path& path() const { return m_path; }
  // Borrow the connection for a few statements.
  db::Guard lock() { return m_db->lock(); }
  void reopen() {
    m_db.reset();
    open();
  }

 private:
  void open() {
    auto opened = db::open_database(m_path, m_dir.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    m_db = std::move(opened).value();
  }
  TempDir m_dir;
  std::filesystem::path m_path = m_dir / "company.db";
  std::unique_ptr<db::Database> m_db;
};

// Collects the ERROR and WARN lines logged while it lives.
class LogCapture {
 public:
  struct Line {
    log::Level level;
    std::string target;
    std::string message;
  };
  LogCapture() {
    log::set_error_log_sink([this](const log::Record& r) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back({r.level, std::string(r.target), std::string(r.message)});
    });
  }
  ~LogCapture() { log::set_error_log_sink({}); }
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  // The messages only, for comparisons.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(l.message);
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<Line> m_lines;
};

}  // namespace mq::testing

namespace mq::testing {

// A copy of a database that has been migrated once, made from one template
// per test program, so that cases start from the current schema without
// paying for a full first run each.
class MigratedDbFile {
 public:
  MigratedDbFile();
  db::Database& db() { return *m_db; }
  db::Guard lock() { return m_db->lock(); }

 private:
  TempDir m_dir;
  std::unique_ptr<db::Database> m_db;
};

}  // namespace mq::testing
