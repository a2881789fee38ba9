// The planner's statistics at the end of a run: a table whose partial index
// is empty is analysed once, not again at every end.
#include "db/planner_statistics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "db/connection.hpp"
#include "db/db_test_support.hpp"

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

}  // namespace
}  // namespace mq::db
