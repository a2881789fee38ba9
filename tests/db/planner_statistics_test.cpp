// The planner's statistics are the shop's own rows for every table and
// index, and nothing the file holds or gains changes them.
#include "db/planner_statistics.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/migrate.hpp"

namespace mq::db {
namespace {

using testing::MigratedDbFile;
using testing::value;

std::vector<std::int64_t> figures_of(const std::string& stat) {
  std::vector<std::int64_t> figures;
  std::istringstream in(stat);
  for (std::int64_t figure = 0; in >> figure;) figures.push_back(figure);
  return figures;
}

TEST(PlannerStatistics, EveryTableAndIndexHasAShopsRowNarrowingAlongItsColumns) {
  MigratedDbFile file;
  auto g = file.lock();
  const auto rows = shop_statistics(g.conn()).value();
  EXPECT_EQ(stored_statistics(g.conn()).value(), rows);

  std::set<std::pair<std::string, std::string>> named;
  for (const StatisticsRow& row : rows) named.emplace(row.table, row.index);
  auto every = g.conn().prepare(
      "SELECT t.name, coalesce(il.name, ''), count(ii.cid) FROM sqlite_schema t "
      "LEFT JOIN pragma_index_list(t.name) il LEFT JOIN pragma_index_info(il.name) ii "
      "WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND t.sql NOT LIKE 'CREATE VIRTUAL%' "
      "GROUP BY 1, 2");
  ASSERT_TRUE(every.ok());
  std::size_t indexes = 0;
  while (every->step().value()) {
    const std::string table = every->text(0), index = every->text(1);
    EXPECT_TRUE(named.contains({table, ""})) << table;
    if (index.empty()) continue;
    ++indexes;
    EXPECT_TRUE(named.contains({table, index})) << index;
    const auto it = std::ranges::find_if(rows, [&](const StatisticsRow& r) { return r.index == index; });
    ASSERT_NE(it, rows.end());
    // The entries, then one figure a key column, each at most the one before.
    const auto figures = figures_of(it->stat);
    EXPECT_EQ(figures.size(), static_cast<std::size_t>(every->int64(2)) + 1) << index << ": " << it->stat;
    EXPECT_TRUE(std::ranges::is_sorted(figures, std::greater<>())) << index << ": " << it->stat;
    EXPECT_GE(figures.back(), 1) << index;
  }
  EXPECT_GT(indexes, 50u);

  struct Case {
    const char* table;
    const char* index;
    const char* stat;
  };
  // A unique key leaves one row; the company narrows nothing, a state a
  // quarter, an id or a date to ten rows and a second one to two; a partial
  // index holds a tenth of its table.
  const Case cases[] = {
      {"sales", "", "200000"},
      {"sale_details", "", "1000000"},
      {"app_meta", "", "1000"},
      {"sales", "sqlite_autoindex_sales_1", "200000 1"},
      {"sales", "idx_sales_empresa_date", "200000 200000 200000 10 2"},
      {"products_local", "idx_products_local_local_id", "100000 10"},
      {"products_local", "idx_products_local_blob_name", "10000 10"},
      {"sales", "idx_sales_queue_retries", "20000 20000 20000 5000 1250 10 2"},
  };
  for (const Case& k : cases) {
    const auto it = std::ranges::find_if(rows, [&](const StatisticsRow& r) { return r.table == k.table && r.index == k.index; });
    ASSERT_NE(it, rows.end()) << k.table << " " << k.index;
    EXPECT_EQ(it->stat, k.stat) << k.table << " " << k.index;
  }
}

// The rows are worked out once per schema: a file whose schema changed, and
// another file beside it, each get the rows of their own schema.
TEST(PlannerStatistics, EachFileGetsTheRowsOfItsOwnSchema) {
  MigratedDbFile file;
  MigratedDbFile other;
  auto g = file.lock();
  const auto shop = shop_statistics(g.conn()).value();
  const StatisticsRow extra{"app_meta", "idx_app_meta_extra", "1000 10"};
  ASSERT_EQ(std::ranges::count(shop, extra), 0);

  testing::exec(g.conn(), "CREATE INDEX idx_app_meta_extra ON app_meta (value)");
  auto grown = shop_statistics(g.conn()).value();
  EXPECT_EQ(std::ranges::count(grown, extra), 1);
  std::erase(grown, extra);
  EXPECT_EQ(grown, shop);
  {
    auto h = other.lock();
    EXPECT_EQ(shop_statistics(h.conn()).value(), shop);
  }
  EXPECT_EQ(std::ranges::count(shop_statistics(g.conn()).value(), extra), 1);
  testing::exec(g.conn(), "DROP INDEX idx_app_meta_extra");
  EXPECT_EQ(shop_statistics(g.conn()).value(), shop);
}

// Rows written in the run, by another program, and a new open of the grown
// file: the statistics stay the shop's.
TEST(PlannerStatistics, GrowthLeavesTheShopsStatistics) {
  MigratedDbFile file;
  std::string path;
  std::vector<StatisticsRow> shop;
  const std::string products =
      " INSERT INTO products_local (remote_id, empresa_id, name, local_id, updated_at) "
      "SELECT i, 1, 'Producto ' || i, 'p-' || i, 'x' FROM n";
  {
    auto g = file.lock();
    path = g.conn().file_name();
    shop = stored_statistics(g.conn()).value();
    testing::exec(g.conn(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)" +
                                products);
  }
  for (int hold = 0; hold < 3; ++hold) {
    auto g = file.lock();
    EXPECT_EQ(value(g.conn(), "SELECT count(*) FROM products_local WHERE local_id = 'p-7'"), "1");
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  const std::string elsewhere =
      "WITH RECURSIVE n(i) AS (SELECT 3001 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)" + products;
  EXPECT_EQ(sqlite3_exec(other, elsewhere.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
  ASSERT_TRUE(release_database_file(file.db()).ok());

  auto reopened = open_database(path, std::filesystem::path(path).parent_path());
  ASSERT_TRUE(reopened.ok());
  ASSERT_TRUE(migrate(**reopened).ok());
  auto g = (*reopened)->lock();
  EXPECT_EQ(stored_statistics(g.conn()).value(), shop);
}

}  // namespace
}  // namespace mq::db
