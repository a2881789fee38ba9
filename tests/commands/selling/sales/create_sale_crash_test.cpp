// A process creating sales is killed at random moments: after each kill the
// database holds whole sales only, the stock matches the sales kept, and the
// reference counter stays above every reference in use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/db/database.hpp"
#include "support/kill_server.hpp"

namespace mq {
namespace {

class CreateSaleCrashTest : public testing::SaleFixture {
 protected:
  static constexpr double kStartStock = 1'000'000;

  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    for (int p = 91; p <= 93; ++p) add_product({.id = p, .name = "Crash", .stock = kStartStock});
    add_client("cli-crash", 901, "Cliente Crash", "0102030405");
    add_deposit("cli-crash", 1'000'000);
    auto g = database().lock();
    m_file = g.conn().file_name();
  }

  // The child that forks the sale makers: one byte of input per worker, its
  // log lines discarded.
  void start_server() {
    m_server.emplace(std::vector<std::string>{MQ_SALE_CRASH_CHILD_BIN, m_file});
    ASSERT_TRUE(m_server->started());
  }

  void stop_server() {
    const int status = m_server->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::optional<testing::KillServer> m_server;
  std::string m_file;
};

TEST_F(CreateSaleCrashTest, KilledAtAnyMomentLeavesWholeSalesOnly) {
  start_server();
  m_server->kill_workers_at_random(200, 20260317);
  ASSERT_FALSE(HasFatalFailure());
  stop_server();

  const std::int64_t sales = count("sales");
  EXPECT_GT(sales, 0);
  const std::string whole =
      "SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM sale_details d WHERE d.sale_local_id = s.local_id) <> 3 "
      "OR (SELECT COUNT(*) FROM payment_sales p WHERE p.sale_local_id = s.local_id) <> 2 "
      "OR (SELECT COUNT(*) FROM sync_events e WHERE e.local_entity_id = s.local_id) <> 1 "
      "OR (SELECT COUNT(*) FROM advance_transactions_local a WHERE a.reference_local_id = s.local_id) <> 1";
  EXPECT_EQ(int_of(whole), 0);
  for (const char* orphan :
       {"sale_details WHERE sale_local_id NOT IN (SELECT local_id FROM sales)",
        "payment_sales WHERE sale_local_id NOT IN (SELECT local_id FROM sales)",
        "sync_events WHERE type = 'sale.created' AND local_entity_id NOT IN (SELECT local_id FROM sales)",
        "advance_transactions_local WHERE kind = 'consumption' AND reference_local_id NOT IN (SELECT local_id FROM sales)"}) {
    SCOPED_TRACE(orphan);
    EXPECT_EQ(int_of(std::string("SELECT COUNT(*) FROM ") + orphan), 0);
  }
  for (int p = 91; p <= 93; ++p) EXPECT_DOUBLE_EQ(stock_of(p), kStartStock - static_cast<double>(sales));
  EXPECT_GT(int_of("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_sale_ref'"),
            int_of("SELECT MAX(CAST(remote_ref AS INTEGER)) FROM sales"));
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT remote_ref) FROM sales"), sales);
}

}  // namespace
}  // namespace mq
