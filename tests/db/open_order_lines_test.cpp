// The open orders' lines as the schema keeps them for the stock a sale may
// take: the triggers after every kind of write of an order or a line, and
// the full pass that fills the table again.
#include <gtest/gtest.h>

#include <string>

#include "db/db_test_support.hpp"
#include "db/migrate.hpp"

namespace mq::db {
namespace {

using testing::exec;
using testing::value;

// The kept rows, and the same rows read from the orders themselves, each as
// one sorted text.
constexpr const char* kKept =
    "SELECT COALESCE(group_concat(r, ' '), '') FROM (SELECT sale_local_id || '/' || line_local_id || ':' || "
    "empresa_id || ',' || warehouse_id || ',' || product_id || ',' || COALESCE(sale_unit_id, '-') || ',' || "
    "quantity AS r FROM open_order_lines ORDER BY r)";
constexpr const char* kFromTheOrders =
    "SELECT COALESCE(group_concat(r, ' '), '') FROM (SELECT s.local_id || '/' || d.local_id || ':' || "
    "s.empresa_id || ',' || s.warehouse_id || ',' || d.product_id || ',' || COALESCE(d.sale_unit_id, '-') || ',' || "
    "d.quantity AS r FROM sales s JOIN sale_details d ON d.sale_local_id = s.local_id WHERE s.deleted_at IS NULL "
    "AND s.statut IN ('Ordenado', 'pendiente') AND s.split_from_sale_local_id IS NULL "
    "AND s.split_from_remote_id IS NULL ORDER BY r)";

std::string order(const std::string& id, const std::string& statut, int warehouse = 2) {
  return "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, statut, created_at, "
         "updated_at) VALUES ('" + id + "', 1, 7, " + std::to_string(warehouse) + ", 1, '2025-03-10T10:00:00Z', '" +
         statut + "', 'x', 'x');";
}
std::string line(const std::string& id, const std::string& order_id, int product, double quantity = 1) {
  return "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, created_at, updated_at) VALUES ('" + id + "', '" + order_id + "', 1, " +
         std::to_string(product) + ", " + std::to_string(quantity) + ", 1, 1, 1, 'x', 'x');";
}

// Every way an order or a line is written, one after another, the table
// checked against the orders after each: orders opened with lines and
// without, a closed sale, lines changed, moved and removed, orders closed,
// reopened, moved, split, cancelled and removed.
TEST(OpenOrderLines, EveryWriteOfAnOrderOrALineKeepsTheTableAsTheOrdersGiveIt) {
  testing::MigratedDbFile file;
  struct Step {
    const char* what;
    std::string sql;
  };
  const Step steps[] = {
      {"an open order, then its lines", order("o1", "Ordenado") + line("a", "o1", 5) + line("b", "o1", 6, 2)},
      {"a pending order in another warehouse", order("o2", "pendiente", 3) + line("c", "o2", 5, 4)},
      {"a closed sale's lines count for nothing", order("s1", "completed") + line("d", "s1", 5, 9)},
      // As a pull may write them, inside one transaction.
      {"lines, then their order", "BEGIN; PRAGMA defer_foreign_keys = ON;" + line("e", "o3", 7) +
                                      order("o3", "Ordenado") + "COMMIT;"},
      {"a line's quantity and unit", "UPDATE sale_details SET quantity = 3, sale_unit_id = 4 WHERE local_id = 'a'"},
      {"a line moved to another product", "UPDATE sale_details SET product_id = 8 WHERE local_id = 'b'"},
      {"a line moved to a closed sale", "UPDATE sale_details SET sale_local_id = 's1' WHERE local_id = 'e'"},
      {"a closed sale's line moved to an order", "UPDATE sale_details SET sale_local_id = 'o1' WHERE local_id = 'd'"},
      {"a line removed", "DELETE FROM sale_details WHERE local_id = 'c'"},
      {"an order paid", "UPDATE sales SET statut = 'completed' WHERE local_id = 'o2'"},
      {"a sale reopened as an order", "UPDATE sales SET statut = 'pendiente' WHERE local_id = 's1'"},
      {"an order moved to another warehouse", "UPDATE sales SET warehouse_id = 9 WHERE local_id = 'o1'"},
      {"an order made a split account", "UPDATE sales SET split_from_sale_local_id = 'o1' WHERE local_id = 's1'"},
      {"an account no longer split", "UPDATE sales SET split_from_sale_local_id = NULL WHERE local_id = 's1'"},
      {"an order cancelled", "UPDATE sales SET deleted_at = 'x' WHERE local_id = 'o3'"},
      {"an order's id changed", "BEGIN; PRAGMA defer_foreign_keys = ON;"
                                "UPDATE sales SET local_id = 'o9' WHERE local_id = 's1';"
                                "UPDATE sale_details SET sale_local_id = 'o9' WHERE sale_local_id = 's1'; COMMIT;"},
      {"a write of another column leaves it", "UPDATE sales SET notes = 'mesa 4' WHERE local_id = 'o1'"},
      {"an order removed with its lines", "DELETE FROM sale_details WHERE sale_local_id = 'o9';"
                                          "DELETE FROM sales WHERE local_id = 'o9'"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    auto g = file.lock();
    exec(g.conn(), step.sql);
    EXPECT_EQ(value(g.conn(), kKept), value(g.conn(), kFromTheOrders));
  }
  auto g = file.lock();
  EXPECT_NE(value(g.conn(), kKept), "");
}

// A file whose orders were written without the triggers, as an earlier
// program wrote them, has the table filled again by the next full pass.
TEST(OpenOrderLines, TheFullPassFillsTheTableFromTheOrders) {
  testing::DbFile file;
  ASSERT_TRUE(migrate(file.db()).ok());
  {
    auto g = file.lock();
    exec(g.conn(), "DROP TRIGGER open_order_line_added;" + order("o1", "Ordenado") + line("a", "o1", 5) +
                       line("b", "o1", 6) +
                       "INSERT INTO open_order_lines (line_local_id, sale_local_id, empresa_id, warehouse_id, "
                       "product_id, quantity) VALUES ('gone', 'gone', 1, 2, 5, 7);"
                       "DELETE FROM app_meta WHERE key = 'schema_steps_check'");
  }
  file.reopen();
  ASSERT_TRUE(migrate(file.db()).ok());
  auto g = file.lock();
  EXPECT_EQ(value(g.conn(), kKept), value(g.conn(), kFromTheOrders));
  EXPECT_EQ(value(g.conn(), "SELECT count(*) FROM open_order_lines"), "2");
  // The pass made the trigger again.
  exec(g.conn(), line("c", "o1", 7));
  EXPECT_EQ(value(g.conn(), kKept), value(g.conn(), kFromTheOrders));
  EXPECT_EQ(value(g.conn(), "SELECT count(*) FROM open_order_lines"), "3");
}

}  // namespace
}  // namespace mq::db
