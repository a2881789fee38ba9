// A process deleting never-synced sales paid partly with store credit is
// killed at random moments: after each kill every sale is either whole or
// wholly gone (lines, payments, their untried events and the sale's own,
// the store credit given back once, the stock back).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/db/database.hpp"
#include "support/kill_server.hpp"

namespace mq {
namespace {

// Fills a database with 600 sales alike in shape, has a separate process delete them while its
// workers are killed at random, and then checks that what is left adds up. SetUp writes the rows
// straight with SQL and keeps the database's file name, which the test passes to the child so that
// both work on the same file. As each sale has the same rows under it, the number of sales left
// fixes the expected count of lines, payments and events, the credit and the stock.
class SaleCancelCrashTest : public testing::SaleFixture {
 protected:
  static constexpr double kStartStock = 1'000'000;
  static constexpr double kStartCredit = 1'000'000;
  static constexpr int kSales = 600;

  void SetUp() override {
    SaleFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before more rows are added.
    if (HasFatalFailure()) return;
    add_product({.id = 91, .name = "Crash", .stock = kStartStock});
    add_client("cli-crash", 901, "Cliente Crash", "0102030405");
    add_deposit("cli-crash", kStartCredit);
    // Sales of 3.00: 1.00 of store credit and 2.00 in cash, each payment and
    // the sale with an untried event.
    exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, "
        "grand_total, paid_amount, payment_statut, sri_state, remote_ref, created_at, updated_at) "
        "SELECT printf('sale-%04d', i), 1, {}, {}, 0, 'cli-crash', 'x', 3, 3, 'paid', 'CREADA', printf('%05d', i), "
        "'x', 'x' FROM n",
        kSales, kUser, kWarehouse));
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, created_at, updated_at) SELECT local_id || '-d', local_id, 1, 91, 1, 3, 3, 3, 'x', 'x' "
         "FROM sales");
    exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, "
                     "payment_method_id, montant, created_at, updated_at) "
                     "SELECT local_id || '-pc', local_id, 1, 7, 'x', {}, 1, 'x', 'x' FROM sales "
                     "UNION ALL SELECT local_id || '-pe', local_id, 1, 7, 'x', {}, 2, 'x', 'x' FROM sales",
                     kStoreCredit, kCash));
    // Each sale consumes 1 of credit, so the balance starts at 1,000,000 - 600 = 999,400 and rises
    // by 1 for each deletion.
    exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
         "reference_kind, reference_local_id, date, created_at) "
         "SELECT local_id || '-use', 1, 'client', 'cli-crash', 'consumption', 1, 'sale', local_id, 'x', 'x' "
         "FROM sales");
    // The UNION gives three events per sale: sale-0001-ev, sale-0001-pc-ev and sale-0001-pe-ev.
    // Zero attempts and no last attempt make them untried.
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, attempts, created_at, updated_at) "
         "SELECT local_id || '-ev', 1, 'd', local_id, 'sale.created', 'x', 'h', '{}', 'pending', 0, 'x', 'x' "
         "FROM sales UNION ALL "
         "SELECT local_id || '-ev', 1, 'd', local_id, 'payment.created', 'x', 'h', '{}', 'pending', 0, 'x', 'x' "
         "FROM payment_sales");
    auto g = database().lock();
    m_file = g.conn().file_name();
  }

  std::optional<testing::KillServer> m_server;
  std::string m_file;
};

TEST_F(SaleCancelCrashTest, KilledAtAnyMomentLeavesSalesWholeOrWhollyGone) {
  m_server.emplace(std::vector<std::string>{MQ_SALE_CRASH_CHILD_BIN, m_file, "deletions"});
  ASSERT_TRUE(m_server->started());
  m_server->kill_workers_at_random(150, 20261229);
  // A fatal failure inside the helper does not stop this test by itself.
  ASSERT_FALSE(HasFatalFailure());
  const int status = m_server->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::int64_t left = count("sales");
  const std::int64_t deleted = kSales - left;
  // Both ends must be missed: with no sale left the query for partial sales has nothing to look
  // at, and with none deleted the refund checks compare 0 with 0.
  EXPECT_GT(deleted, 0);
  EXPECT_GT(left, 0);
  // Counts the surviving sales that lost a row or were already refunded; totals alone could hide
  // one sale's loss behind another's leftover.
  const std::string partial =
      "SELECT COUNT(*) FROM sales s WHERE "
      "(SELECT COUNT(*) FROM sale_details d WHERE d.sale_local_id = s.local_id) <> 1 "
      "OR (SELECT COUNT(*) FROM payment_sales p WHERE p.sale_local_id = s.local_id) <> 2 "
      "OR (SELECT COUNT(*) FROM sync_events e WHERE e.local_entity_id IN "
      "(s.local_id, s.local_id || '-pc', s.local_id || '-pe')) <> 3 "
      "OR EXISTS (SELECT 1 FROM advance_transactions_local a WHERE a.kind = 'deposit' "
      "AND a.reference_local_id = s.local_id)";
  EXPECT_EQ(int_of(partial), 0);
  // Once each surviving sale is known to be whole, a larger total can come only from rows orphaned
  // by a deleted sale.
  EXPECT_EQ(count("sale_details"), left);
  EXPECT_EQ(count("payment_sales"), 2 * left);
  EXPECT_EQ(count("sync_events"), 3 * left);
  EXPECT_EQ(count("advance_transactions_local", "kind = 'deposit' AND reference_kind = 'sale'"), deleted);
  // Equal plain and distinct counts rule out one sale refunded twice while another got nothing.
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT reference_local_id) FROM advance_transactions_local "
                   "WHERE kind = 'deposit' AND reference_kind = 'sale'"),
            deleted);
  EXPECT_EQ(ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cli-crash"}}).get<double>(),
            kStartCredit - kSales + static_cast<double>(deleted));
  // The seeded sales never lowered the stock, so each deletion lifts it by 1 above its start.
  EXPECT_DOUBLE_EQ(stock_of(91), kStartStock + static_cast<double>(deleted));
}

}  // namespace
}  // namespace mq
