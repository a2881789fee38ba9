// How the benchmarks open their databases (as the programs do), the small
// run, a migrated company database in a fresh temporary folder, removed at
// the end, seeded with the SQL a benchmark gives; and the stop a benchmark
// makes when its set-up or a measured call fails.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "commands/company/auth/auth.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::bench {

inline void must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// The small run (MQ_BENCH_SMALL set in the environment) runs every
// benchmark once on small files, so that none can break unnoticed; its
// figures mean nothing.
inline bool small_run() {
  static const bool small = std::getenv("MQ_BENCH_SMALL") != nullptr;
  return small;
}
// A benchmark's size: `full`, or `small` in the small run.
inline int sized(int full, int small) { return small_run() ? small : full; }
// A fixed number of iterations: one in the small run.
inline int iterations(int full) { return small_run() ? 1 : full; }

// Every later connection gets the programs' set-up, the units' SQL
// functions included, so a statement runs here as it runs in the programs.
inline void use_program_connections() {
  static const bool installed = [] {
    command::CommandTable table;
    startup::StartupSteps steps;
    register_all(table, steps);
    db::install_connection_setup(program_connection_setup(steps));
    return true;
  }();
  (void)installed;
}

// The database on `file` opened as the programs open theirs; not migrated.
inline std::unique_ptr<db::Database> open_program_database(const std::filesystem::path& file,
                                                           const std::filesystem::path& data_dir) {
  use_program_connections();
  auto opened = db::open_database(file, data_dir);
  must(opened.ok(), "open", opened.ok() ? "" : opened.error().message);
  return std::move(opened).value();
}

// A copy of the closed database `source` at `dir`/company.db, opened and
// migrated as the programs open theirs (`dir` must exist).
inline std::unique_ptr<db::Database> open_copied_database(const std::filesystem::path& source,
                                                          const std::filesystem::path& dir) {
  const auto file = dir / "company.db";
  std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
  auto db = open_program_database(file, dir);
  auto migrated = db::migrate(*db);
  must(migrated.ok(), "migrate", migrated.ok() ? "" : migrated.error().message);
  return db;
}

// A closed company database migrated once a run, for benchmarks to copy.
inline const std::filesystem::path& migrated_template_file() {
  struct Template {
    Template() : dir(std::filesystem::temp_directory_path() / fmt::format("mq-bench-template-{}", ::getpid())) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      auto db = open_program_database(dir / "company.db", dir);
      auto migrated = db::migrate(*db);
      must(migrated.ok(), "migrate", migrated.ok() ? "" : migrated.error().message);
      // Whoever a benchmark signs in acts as the administrator: the commands
      // ask the session's rights, and a benchmark times the work, not a refusal.
      auto g = db->lock();
      for (const std::string_view name : auth::permissions_for_role("admin")) {
        auto granted = g.conn().exec(
            fmt::format("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('{}', 1)", name));
        must(granted.ok(), "grant", granted.ok() ? "" : granted.error().message);
      }
    }
    ~Template() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::filesystem::path file = dir / "company.db";
  };
  static const Template made;
  return made.file;
}

// A migrated company database at `dir`/company.db: a copy of the run's
// migrated file (`dir` must exist).
inline std::unique_ptr<db::Database> open_migrated_database(const std::filesystem::path& dir) {
  return open_copied_database(migrated_template_file(), dir);
}

class BenchDatabase {
 public:
  BenchDatabase(const char* name, const std::string& seed_sql)
      : m_dir(std::filesystem::temp_directory_path() / fmt::format("mq-bench-{}-{}", name, ::getpid())) {
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    database = open_migrated_database(m_dir);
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

// `sql` run on the file by another program (a plain connection of its own),
// as an import tool or a second writer grows a file a program has open.
inline void write_elsewhere(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  must(sqlite3_open(file.c_str(), &raw) == SQLITE_OK, "open elsewhere");
  sqlite3_busy_timeout(raw, 5000);
  char* error = nullptr;
  const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
  must(rc == SQLITE_OK, "write elsewhere", error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_close(raw);
}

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

// A baseline's writes of imported products as the import makes them: in one
// transaction with the search index's insert trigger held, then the new
// products of ids [lowest, highest] indexed at once before the commit.
inline constexpr const char* kBeginWithSearchIndexHeld =
    "BEGIN IMMEDIATE; INSERT INTO products_search_held (held) VALUES (1)";
inline std::string index_held_products_sql(std::int64_t lowest, std::int64_t highest) {
  return fmt::format(
      "DELETE FROM products_search_held; "
      "INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description) "
      "SELECT remote_id, name || ' ', code || ' ', codigo_aux || ' ', description || ' ' FROM products_local "
      "WHERE remote_id BETWEEN {} AND {}",
      lowest, highest);
}

// The rows of one table as an import left them (those `where` selects), in
// the order it wrote them, and the statement that writes one back as the
// import's does.
class WrittenRows {
 public:
  WrittenRows(sqlite3* db, const std::string& table, const char* insert, const char* order, const char* where = "1") {
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(db, fmt::format("SELECT * FROM {} WHERE {} ORDER BY {}", table, where, order).c_str(), -1,
                           &read, nullptr) != SQLITE_OK) {
      must(false, "written rows");
    }
    const int columns = sqlite3_column_count(read);
    std::vector<std::string> names, marks;
    for (int i = 0; i < columns; ++i) {
      names.push_back(sqlite3_column_name(read, i));
      marks.push_back(fmt::format("?{}", i + 1));
    }
    while (sqlite3_step(read) == SQLITE_ROW) {
      auto& row = m_rows.emplace_back();
      for (int i = 0; i < columns; ++i) row.push_back(sqlite3_value_dup(sqlite3_column_value(read, i)));
    }
    sqlite3_finalize(read);
    m_insert_sql = fmt::format("{} INTO {} ({}) VALUES ({})", insert, table, fmt::join(names, ", "),
                               fmt::join(marks, ", "));
  }
  ~WrittenRows() {
    sqlite3_finalize(m_insert);
    for (auto& row : m_rows) {
      for (auto* value : row) sqlite3_value_free(value);
    }
  }
  std::size_t size() const { return m_rows.size(); }
  // Prepared on the connection that writes the rows back.
  void prepare(sqlite3* db) {
    if (sqlite3_prepare_v2(db, m_insert_sql.c_str(), -1, &m_insert, nullptr) != SQLITE_OK) must(false, "written rows");
  }
  void write(std::size_t i) {
    for (std::size_t col = 0; col < m_rows[i].size(); ++col) {
      sqlite3_bind_value(m_insert, static_cast<int>(col + 1), m_rows[i][col]);
    }
    if (sqlite3_step(m_insert) != SQLITE_DONE) must(false, "written rows");
    sqlite3_reset(m_insert);
  }

 private:
  std::string m_insert_sql;
  sqlite3_stmt* m_insert = nullptr;
  std::vector<std::vector<sqlite3_value*>> m_rows;
};

}  // namespace mq::bench
