// A process creating sales is killed at random moments: after each kill the
// database holds whole sales only, the stock matches the sales kept, and the
// reference counter stays above every reference in use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "commands/sales/sale_fixture.hpp"
#include "core/db/database.hpp"

extern char** environ;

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

  // Starts the child that forks the sale makers: its standard input takes
  // one byte per worker, descriptor 3 gives progress, 4 the workers' pids,
  // and its log lines are discarded.
  void start_server() {
    int in[2], progress[2], pids[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(progress), 0);
    ASSERT_EQ(::pipe(pids), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 3);
    posix_spawn_file_actions_adddup2(&actions, pids[1], 4);
    for (int fd : {in[1], progress[0], pids[0]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::string bin = MQ_SALE_CRASH_CHILD_BIN;
    char* argv[] = {bin.data(), m_file.data(), nullptr};
    ASSERT_EQ(posix_spawn(&m_server, bin.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], progress[1], pids[1]}) ::close(fd);
    m_commands = in[1];
    m_progress = progress[0];
    m_pids = pids[0];
  }

  // The next byte of progress; 0 when the pipe closed.
  char next_progress() {
    char byte = 0;
    return ::read(m_progress, &byte, 1) == 1 ? byte : 0;
  }

  void stop_server() {
    ::close(m_commands);
    int status = 0;
    ::waitpid(m_server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(m_progress);
    ::close(m_pids);
  }

  pid_t m_server = 0;
  int m_commands = -1;
  int m_progress = -1;
  int m_pids = -1;
  std::string m_file;
};

TEST_F(CreateSaleCrashTest, KilledAtAnyMomentLeavesWholeSalesOnly) {
  std::mt19937 random(20260317);
  constexpr int kKills = 200;
  start_server();
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    SCOPED_TRACE(kill_no);
    ASSERT_EQ(::write(m_commands, "g", 1), 1);
    // Whatever the previous worker wrote before it died comes first.
    char byte = 0;
    while ((byte = next_progress()) == 's') {
    }
    ASSERT_EQ(byte, 'r');
    pid_t worker = 0;
    ASSERT_EQ(::read(m_pids, &worker, sizeof worker), static_cast<ssize_t>(sizeof worker));
    // Let it commit 0 or 1 sale, then kill it somewhere inside the next one.
    const int commits = static_cast<int>(random() % 2);
    for (int i = 0; i < commits; ++i) ASSERT_EQ(next_progress(), 's') << "a sale failed";
    const unsigned spin = random() % 400'000;
    volatile unsigned spun = 0;
    while (spun < spin) spun = spun + 1;
    ::kill(worker, SIGKILL);
  }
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
