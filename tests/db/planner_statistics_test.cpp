// The planner's statistics at the end of a run: a table whose partial index
// is empty is analysed once, not again at every end.
#include "db/planner_statistics.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <string>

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

}  // namespace
}  // namespace mq::db
