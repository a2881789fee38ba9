// A process paying orders is killed at random moments: after each kill every
// order is untouched or wholly paid (payments, stock, reference, store
// credit, event), and the reference counter stays above every reference.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <optional>
#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/db/database.hpp"
#include "support/kill_server.hpp"

namespace mq {
namespace {

// A child process pays a batch of prepared orders in the same database file while its workers are
// killed, and the parent then checks the file as a whole. SetUp writes the orders straight into
// the tables and notes the file name, which the child needs to open the same data. After the
// server has stopped, the number of completed orders becomes the yardstick: stock, payments,
// events, credit movements and references must all agree with it.
class PayOrderCrashTest : public testing::RestaurantFixture {
 protected:
  // Far above the one unit each of the 600 orders can take, so stock never reaches zero and its
  // fall counts the paid orders exactly.
  static constexpr double kStartStock = 1'000'000;
  static constexpr int kOrders = 600;

  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_product({.id = 91, .name = "Crash", .stock = kStartStock});
    add_client("cli-crash", 901, "Cliente Crash", "0102030405");
    // All 600 orders at 3 each come to 1800, so the credit cannot run out whatever share of them
    // it pays.
    add_deposit("cli-crash", 1'000'000);
    // Open orders of one dish each, kitchen numbers as references.
    exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, statut, "
        "grand_total, restaurant_payment_flow, remote_ref, created_at, updated_at) "
        "SELECT printf('ord-%04d', i), 1, {}, {}, 0, 'cli-crash', 'x', 'Ordenado', 3, 'postpaid', '#' || i, 'x', 'x' "
        "FROM n",
        kOrders, kUser, kWarehouse));
    // Must follow the insert above, because it makes one line for each sale it finds there.
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, created_at, updated_at) SELECT local_id || '-d', local_id, 1, 91, 1, 3, 3, 3, 'x', 'x' "
         "FROM sales");
    auto g = database().lock();
    m_file = g.conn().file_name();
  }

  // Left empty until the test starts it, since the child needs the file name that SetUp finds
  // last.
  std::optional<testing::KillServer> m_server;
  std::string m_file;
};

TEST_F(PayOrderCrashTest, KilledAtAnyMomentLeavesOrdersUntouchedOrWhollyPaid) {
  m_server.emplace(std::vector<std::string>{MQ_SALE_CRASH_CHILD_BIN, m_file, "orders"});
  ASSERT_TRUE(m_server->started());
  m_server->kill_workers_at_random(200, 20261219);
  // A fatal failure inside a helper only leaves that helper, so the test has to stop itself here.
  ASSERT_FALSE(HasFatalFailure());
  const int status = m_server->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // With no order paid, or all 600, the run would say little about kills that fall between
  // payments.
  const std::int64_t paid = count("sales", "statut = 'completed'");
  EXPECT_GT(paid, 0);
  EXPECT_LT(paid, kOrders);
  // In SQLite a comparison yields 1 or 0, so each count is held against the order's state. A
  // completed order needs 2 payments, 1 event, 1 credit movement, 1 line with stock taken and a
  // reference without "#"; an open one needs none of these. One mismatch is enough to count the
  // order.
  const std::string partial =
      "SELECT COUNT(*) FROM sales s WHERE "
      "(SELECT COUNT(*) FROM payment_sales p WHERE p.sale_local_id = s.local_id) <> 2 * (s.statut = 'completed') "
      "OR (SELECT COUNT(*) FROM sync_events e WHERE e.local_entity_id = s.local_id) <> (s.statut = 'completed') "
      "OR (SELECT COUNT(*) FROM advance_transactions_local a WHERE a.reference_local_id = s.local_id) <> "
      "(s.statut = 'completed') "
      "OR (s.statut = 'completed') <> (s.remote_ref NOT LIKE '#%') "
      "OR (SELECT COUNT(*) FROM sale_details d WHERE d.sale_local_id = s.local_id AND d.stock_taken_json IS NOT NULL) "
      "<> (s.statut = 'completed') "
      "OR s.statut NOT IN ('completed', 'Ordenado')";
  EXPECT_EQ(int_of(partial), 0);
  EXPECT_DOUBLE_EQ(stock_of(91), kStartStock - static_cast<double>(paid));
  // Both sides are cast to numbers, because as text "99" would sort above "100".
  EXPECT_GT(int_of("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_sale_ref'"),
            int_of("SELECT MAX(CAST(remote_ref AS INTEGER)) FROM sales WHERE statut = 'completed'"));
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT remote_ref) FROM sales WHERE statut = 'completed'"), paid);
}

}  // namespace
}  // namespace mq
