// A process returning sales with a refund into the client's store credit is
// killed at random moments: after each kill every sale is either untouched or
// wholly returned (return, line, refund, store credit, event, stock).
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

// Runs a child process that returns sales against the test's own database file, kills its workers
// at random, then checks the rows left behind. SetUp stores the product, the client and 600 paid
// sales, and keeps the file's name so that the child opens the same data. The test counts the
// returns that were saved and requires payment, credit, event and stock to agree with that count.
class CreateReturnCrashTest : public testing::SaleFixture {
 protected:
  static constexpr double kStartStock = 1'000'000;
  static constexpr int kSales = 600;

  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"Sale_Returns_add"});
    add_product({.id = 91, .name = "Crash", .stock = kStartStock});
    add_client("cli-crash", 901, "Cliente Crash", "0102030405");
    // Sales of one unit at 3.00 each, to the client.
    exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, "
        "grand_total, paid_amount, payment_statut, sri_state, remote_ref, created_at, updated_at) "
        "SELECT printf('sale-%04d', i), 1, {}, {}, 0, 'cli-crash', 'x', 3, 3, 'paid', 'CREADA', printf('%05d', i), "
        "'x', 'x' FROM n",
        kSales, kUser, kWarehouse));
    // One line of one unit per sale, so a return puts exactly one unit back in stock and 3.00 in
    // credit.
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, created_at, updated_at) SELECT local_id || '-d', local_id, 1, 91, 1, 3, 3, 3, 'x', 'x' "
         "FROM sales");
    auto g = database().lock();
    m_file = g.conn().file_name();
  }

  std::optional<testing::KillServer> m_server;
  std::string m_file;
};

TEST_F(CreateReturnCrashTest, KilledAtAnyMomentLeavesSalesUntouchedOrWhollyReturned) {
  m_server.emplace(std::vector<std::string>{MQ_SALE_CRASH_CHILD_BIN, m_file, "refunds"});
  ASSERT_TRUE(m_server->started());
  m_server->kill_workers_at_random(150, 20261228);
  ASSERT_FALSE(HasFatalFailure());
  const int status = m_server->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Both bounds matter: with no return saved, or with all 600, the kills would not have fallen in
  // the middle of the work.
  const std::int64_t returned = count("sale_returns_local");
  EXPECT_GT(returned, 0);
  EXPECT_LT(returned, kSales);
  // Counts the sales that break a rule. A return's id is the sale's id plus '-r', and each related
  // count must equal the sale's count of returns, 0 or 1. The paid amount is 300 cents with no
  // return and 0 with one.
  const std::string partial =
      "SELECT COUNT(*) FROM sales s WHERE "
      "(SELECT COUNT(*) FROM sale_returns_local r WHERE r.sale_local_id = s.local_id) > 1 "
      "OR (SELECT COUNT(*) FROM sale_return_details_local d WHERE d.sale_return_local_id = s.local_id || '-r') <> "
      "(SELECT COUNT(*) FROM sale_returns_local r WHERE r.sale_local_id = s.local_id) "
      "OR (SELECT COUNT(*) FROM payment_sale_returns_local p WHERE p.sale_return_local_id = s.local_id || '-r') <> "
      "(SELECT COUNT(*) FROM sale_returns_local r WHERE r.sale_local_id = s.local_id) "
      "OR (SELECT COUNT(*) FROM advance_transactions_local a JOIN payment_sale_returns_local p "
      "ON p.local_id = a.reference_local_id WHERE a.kind = 'deposit' AND a.reference_kind = 'sale_return_payment' "
      "AND p.sale_return_local_id = s.local_id || '-r') <> "
      "(SELECT COUNT(*) FROM sale_returns_local r WHERE r.sale_local_id = s.local_id) "
      "OR (SELECT COUNT(*) FROM sync_events e WHERE e.type = 'sale_return.created' "
      "AND e.local_entity_id = s.local_id || '-r') <> "
      "(SELECT COUNT(*) FROM sale_returns_local r WHERE r.sale_local_id = s.local_id) "
      "OR money_cents(s.paid_amount) <> 300 * (1 - (SELECT COUNT(*) FROM sale_returns_local r "
      "WHERE r.sale_local_id = s.local_id))";
  EXPECT_EQ(int_of(partial), 0);
  // The query above starts from sales, so a deposit whose refund payment was never saved needs its
  // own check.
  EXPECT_EQ(count("advance_transactions_local", "kind = 'deposit' AND reference_local_id NOT IN "
                                                "(SELECT local_id FROM payment_sale_returns_local)"),
            0);
  // The balance starts empty and gains 3.00 per saved return.
  EXPECT_EQ(ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cli-crash"}}).get<double>(),
            3.0 * static_cast<double>(returned));
  EXPECT_DOUBLE_EQ(stock_of(91), kStartStock + static_cast<double>(returned));
}

}  // namespace
}  // namespace mq
