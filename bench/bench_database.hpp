// A migrated company database in a fresh temporary folder, removed at the
// end, seeded with the SQL a benchmark gives; and the stop a benchmark makes
// when its set-up or a measured call fails.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace mq::bench {

inline void must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

class BenchDatabase {
 public:
  BenchDatabase(const char* name, const std::string& seed_sql)
      : m_dir(std::filesystem::temp_directory_path() / fmt::format("mq-bench-{}-{}", name, ::getpid())) {
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    auto opened = db::open_database(file(), m_dir);
    must(opened.ok(), "open");
    database = std::move(opened).value();
    auto migrated = db::migrate(*database);
    must(migrated.ok(), "migrate", migrated.ok() ? "" : migrated.error().message);
    auto g = database->lock();
    auto done = g.conn().exec(seed_sql);
    must(done.ok(), "seed", done.ok() ? "" : done.error().message);
  }
  ~BenchDatabase() {
    database.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;

  std::filesystem::path file() const { return m_dir / "company.db"; }

  // A copy of the file beside it, with `sql` run on the copy: for a baseline
  // that needs an index of its own, which the measured code must not see.
  std::filesystem::path copy(const char* name, const std::string& sql) {
    const auto path = m_dir / fmt::format("{}.db", name);
    {
      auto g = database->lock();
      auto copied = g.conn().exec(fmt::format("VACUUM INTO '{}'", path.string()));
      must(copied.ok(), "copy", copied.ok() ? "" : copied.error().message);
    }
    sqlite3* raw = nullptr;
    must(sqlite3_open(path.c_str(), &raw) == SQLITE_OK, "open copy");
    char* error = nullptr;
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    must(rc == SQLITE_OK, "prepare copy", error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(raw);
    return path;
  }

  std::unique_ptr<db::Database> database;

 private:
  std::filesystem::path m_dir;
};

// Statements on a plain SQLite connection of the file, for baselines: each
// run() steps every statement to its end once.
class RawStatements {
 public:
  RawStatements(const std::filesystem::path& file, const std::vector<std::string>& sql) {
    must(sqlite3_open(file.c_str(), &m_raw) == SQLITE_OK, "open baseline");
    for (const auto& text : sql) {
      sqlite3_stmt* st = nullptr;
      must(sqlite3_prepare_v2(m_raw, text.c_str(), -1, &st, nullptr) == SQLITE_OK, "prepare baseline",
           sqlite3_errmsg(m_raw));
      m_statements.push_back(st);
    }
  }
  ~RawStatements() {
    for (sqlite3_stmt* st : m_statements) sqlite3_finalize(st);
    sqlite3_close(m_raw);
  }
  RawStatements(const RawStatements&) = delete;
  RawStatements& operator=(const RawStatements&) = delete;

  // The number of rows all statements gave.
  std::size_t run() {
    std::size_t rows = 0;
    for (sqlite3_stmt* st : m_statements) {
      while (sqlite3_step(st) == SQLITE_ROW) ++rows;
      sqlite3_reset(st);
    }
    return rows;
  }

 private:
  sqlite3* m_raw = nullptr;
  std::vector<sqlite3_stmt*> m_statements;
};

}  // namespace mq::bench
