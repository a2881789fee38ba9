// A migrated company database in a fresh temporary folder, removed at the
// end, seeded with the SQL a benchmark gives; and the stop a benchmark makes
// when its set-up or a measured call fails.
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

  std::unique_ptr<db::Database> database;

 private:
  std::filesystem::path m_dir;
};

}  // namespace mq::bench
