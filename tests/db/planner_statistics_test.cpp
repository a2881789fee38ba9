// The planner's statistics at the end of a run: a table whose partial index
// is empty is analysed once, not again at every end.
#include "db/planner_statistics.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/clock.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/migrate.hpp"
#include "db/statistics_growth.hpp"

namespace mq::db {
namespace {

using testing::MigratedDbFile;
using testing::value;

void add_products(MigratedDbFile& file, int first, int last, const char* name) {
  auto g = file.lock();
  testing::exec(g.conn(), "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                              " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(last) +
                              ") INSERT INTO products_local (remote_id, empresa_id, name, local_id, updated_at) "
                              "SELECT i, 1, " + name + ", 'p-' || i, 'x' FROM n");
  // Read through an index, so the end's optimization looks at the table.
  EXPECT_EQ(value(g.conn(), "SELECT count(*) FROM products_local WHERE local_id = 'p-1'"), "1");
}

std::string statistics_of(MigratedDbFile& file, const char* index) {
  auto g = file.lock();
  return value(g.conn(), std::string("SELECT stat FROM sqlite_stat1 WHERE idx = '") + index + "'");
}

TEST(PlannerStatistics, AnEmptyPartialIndexIsRecordedSoItsTableIsNotAnalysedAtEveryEnd) {
  MigratedDbFile file;
  add_products(file, 1, 300, "'Producto ' || i");
  ASSERT_TRUE(optimize_statistics(file.db()).ok());
  EXPECT_EQ(statistics_of(file, "idx_products_local_local_id"), "300 1");
  // No product has a BLOB name: ANALYZE leaves that partial index without a row.
  EXPECT_EQ(statistics_of(file, "idx_products_local_blob_name"), "0 0");

  // Far from the 25 times that make a table due: the next end analyses nothing.
  add_products(file, 301, 320, "'Producto ' || i");
  ASSERT_TRUE(optimize_statistics(file.db()).ok());
  EXPECT_EQ(statistics_of(file, "idx_products_local_local_id"), "300 1");
}

// After a full analysis: a partial index with entries has its own row; an
// empty one is recorded empty only where its table has entries.
TEST(PlannerStatistics, AFullAnalysisRecordsOnlyTheEmptyPartialIndexesOfTablesWithEntries) {
  MigratedDbFile file;
  add_products(file, 1, 300, "CASE WHEN i <= 2 THEN CAST('x' || i AS BLOB) ELSE 'Producto ' || i END");
  {
    auto g = file.lock();
    ASSERT_TRUE(analyze_all_tables(g.conn()).ok());
  }
  EXPECT_EQ(statistics_of(file, "idx_products_local_blob_name"), "2 1");
  EXPECT_EQ(statistics_of(file, "idx_products_local_listing"), "300 300 300 1 1");
  EXPECT_EQ(statistics_of(file, "idx_sales_queue_polls"), "<no row>");
  {
    auto g = file.lock();
    testing::exec(g.conn(), "UPDATE products_local SET name = 'Producto' WHERE typeof(name) = 'blob'");
    ASSERT_TRUE(analyze_all_tables(g.conn()).ok());
  }
  EXPECT_EQ(statistics_of(file, "idx_products_local_blob_name"), "0 0");
}

// Products written by another program on the same file: none of them passes
// through the watched connection's tallies.
void add_products_elsewhere(MigratedDbFile& file, int count) {
  std::string path;
  {
    auto g = file.lock();
    path = g.conn().file_name();
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(count) +
                          ") INSERT INTO products_local (remote_id, empresa_id, name, local_id, updated_at) "
                          "SELECT i, 1, 'Producto ' || i, 'p-' || i, 'x' FROM n";
  EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
}

// A file grown outside the program is planned on its size from its open on
// (the open of a restored or switched file runs the same migration), and a
// table that did not grow is left as its statistics were.
TEST(PlannerStatistics, TheOpenAnalyzesTheTablesThatGrewPastTheirStatistics) {
  MigratedDbFile file;
  const std::string sales_before = statistics_of(file, "idx_sales_empresa_date");
  add_products_elsewhere(file, 300);
  EXPECT_EQ(statistics_of(file, "idx_products_local_local_id"), "<no row>");
  ASSERT_TRUE(migrate(file.db()).ok());
  EXPECT_EQ(statistics_of(file, "idx_products_local_local_id"), "300 1");
  EXPECT_EQ(statistics_of(file, "idx_sales_empresa_date"), sales_before);
}

// In a program that stays up, a hold's end compares the sizes once the
// wait since the last look has passed, not before.
TEST(PlannerStatistics, AHoldEndLooksAtTheTablesSizesEveryQuarterOfAnHour) {
  MigratedDbFile file;
  const auto start = time::now();
  time::for_test_set_now(start);
  { auto g = file.lock(); }  // the wait starts at the fixed clock
  add_products_elsewhere(file, 300);
  time::for_test_set_now(start + kStatisticsSizeLookEvery - std::chrono::seconds(1));
  { auto g = file.lock(); }
  EXPECT_EQ(statistics_of(file, "idx_products_local_local_id"), "<no row>");
  time::for_test_set_now(start + kStatisticsSizeLookEvery);
  { auto g = file.lock(); }
  EXPECT_EQ(statistics_of(file, "idx_products_local_local_id"), "300 1");
  time::for_test_set_now(std::nullopt);
}

namespace fs = std::filesystem;

std::string file_of(MigratedDbFile& file) {
  auto g = file.lock();
  return g.conn().file_name();
}

std::string statistics_in(Database& db, const char* index) {
  auto g = db.lock();
  return value(g.conn(), std::string("SELECT stat FROM sqlite_stat1 WHERE idx = '") + index + "'");
}

// A stamp is only written once the system's clock has moved past the file's
// last change (a tick at most): a probe file beside it shows when.
void until_the_clock_passes(const std::string& path) {
  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  const std::string probe = path + ".clock";
  for (;;) {
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat now {};
    const bool passed = ::write(fd, "x", 1) == 1 && ::fstat(fd, &now) == 0 &&
                        (now.st_ctim.tv_sec != file.st_ctim.tv_sec ? now.st_ctim.tv_sec > file.st_ctim.tv_sec
                                                                   : now.st_ctim.tv_nsec > file.st_ctim.tv_nsec);
    ::close(fd);
    if (passed) break;
  }
  ::unlink(probe.c_str());
}

void release_after_the_clock(Database& db, const std::string& path) {
  until_the_clock_passes(path);
  ASSERT_TRUE(release_database_file(db).ok());
}

std::unique_ptr<Database> opened(const std::string& path) {
  auto db = open_database(path, fs::path(path).parent_path());
  if (!db.ok()) {
    ADD_FAILURE() << db.error().message;
    return nullptr;
  }
  return std::move(db).value();
}

int keep_statement(unsigned /*kind*/, void* statements, void* /*stmt*/, void* text) {
  if (text != nullptr) static_cast<std::vector<std::string>*>(statements)->emplace_back(static_cast<const char*>(text));
  return 0;
}

// The open's migration, and whether it read the tables' sizes.
bool open_reads_the_sizes(Database& db) {
  std::vector<std::string> statements;
  {
    auto g = db.lock();
    sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &keep_statement, &statements);
  }
  EXPECT_TRUE(migrate(db).ok());
  auto g = db.lock();
  sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
  return std::ranges::any_of(statements, [](std::string_view sql) { return sql.starts_with("SELECT max(rowid)"); });
}

const std::string kThreeHundredProducts =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
    "INSERT INTO products_local (remote_id, empresa_id, name, local_id, updated_at) "
    "SELECT i, 1, 'Producto ' || i, 'p-' || i, 'x' FROM n";

// A file released after its open looked at its sizes, with nothing written
// since, is opened again without the look, as many times as it stays so.
TEST(PlannerStatistics, AFileLeftAsItsLookedAtReleaseLeftItIsNotLookedAtAgain) {
  MigratedDbFile file;
  const std::string path = file_of(file);
  EXPECT_TRUE(open_reads_the_sizes(file.db()));
  release_after_the_clock(file.db(), path);
  ASSERT_TRUE(fs::exists(statistics_stamp_path(path)));
  for (int open = 0; open < 2; ++open) {
    auto db = opened(path);
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(open_reads_the_sizes(*db)) << open;
  }
}

// Every way rows reach a stamped file is caught at the next open, which
// analyzes the grown table.
TEST(PlannerStatistics, RowsWrittenAfterTheStampAreLookedAtByTheNextOpen) {
  struct Growth {
    const char* label;
    std::function<void(const std::string& path)> grow;
  };
  const auto write_elsewhere = [](const std::string& path, const std::string& sql) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    sqlite3_close(other);
  };
  const Growth cases[] = {
      {"another program, closed", [&](const std::string& path) { write_elsewhere(path, kThreeHundredProducts); }},
      {"another program in rollback-journal mode",
       [&](const std::string& path) { write_elsewhere(path, "PRAGMA journal_mode=DELETE;" + kThreeHundredProducts); }},
      {"a grown copy put in the file's place",
       [&](const std::string& path) {
         const std::string copy = path + ".copia";
         fs::copy_file(path, copy);
         write_elsewhere(copy, kThreeHundredProducts);
         fs::copy_file(copy, path, fs::copy_options::overwrite_existing);
       }},
      {"a run of this program with a stamp standing",
       [&](const std::string& path) {
         auto db = opened(path);
         ASSERT_NE(db, nullptr);
         EXPECT_FALSE(open_reads_the_sizes(*db));
         {
           auto g = db->lock();
           testing::exec(g.conn(), kThreeHundredProducts);
         }
         release_after_the_clock(*db, path);
       }},
      // The error log's writer is such a connection: its commits, though
      // checkpointed, keep the run that looked from stamping the file.
      {"another connection of this program after the open's look",
       [&](const std::string& path) {
         fs::remove(statistics_stamp_path(path));
         auto db = opened(path);
         ASSERT_NE(db, nullptr);
         EXPECT_TRUE(open_reads_the_sizes(*db));
         {
           auto other = open_connection(path);
           ASSERT_TRUE(other.ok());
           testing::exec(*other.value(), kThreeHundredProducts + "; PRAGMA wal_checkpoint(TRUNCATE);");
         }
         release_after_the_clock(*db, path);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    MigratedDbFile file;
    const std::string path = file_of(file);
    ASSERT_TRUE(migrate(file.db()).ok());
    release_after_the_clock(file.db(), path);
    ASSERT_TRUE(fs::exists(statistics_stamp_path(path)));
    k.grow(path);
    auto db = opened(path);
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(open_reads_the_sizes(*db));
    EXPECT_EQ(statistics_in(*db, "idx_products_local_local_id"), "300 1");
  }
}

// A program that still has the grown file open leaves its rows in the WAL.
TEST(PlannerStatistics, RowsLeftInTheWalByAnotherProgramAreLookedAtByTheNextOpen) {
  MigratedDbFile file;
  const std::string path = file_of(file);
  ASSERT_TRUE(migrate(file.db()).ok());
  release_after_the_clock(file.db(), path);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, kThreeHundredProducts.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  {
    auto db = opened(path);
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(open_reads_the_sizes(*db));
    EXPECT_EQ(statistics_in(*db, "idx_products_local_local_id"), "300 1");
  }
  sqlite3_close(other);
}

}  // namespace
}  // namespace mq::db
