// An emission killed after it kept its evidence: before its request left,
// or after the SRI took the document but before the answer could be
// stored. The document is never sent again by the queue, and its recovery
// adopts what the SRI holds or, a day later, releases the number.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <future>
#include <memory>

#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "commands/fiscal/invoice_recovery/recovery_fixture.hpp"
#include "db/connection.hpp"
#include "support/child_program.hpp"

namespace mq::testing {
namespace {

using fiscal_receipts::FiscalTable;

using namespace std::chrono_literals;

// Runs an emission in a child process on the same database file, kills it at a chosen moment, then
// opens the file again as a restarted program would. SetUp prepares the sale, start_emission waits
// for the child's signal, kill_child ends it, and reopen gives the handle on which the queue and
// the recovery are tried. The fake cloud and SRI live in this process, so they outlive the child
// and can tell afterwards what really arrived.
class RecoveryCrashTest : public RecoveryFixture {
 protected:
  void SetUp() override {
    RecoveryFixture::SetUp();
    if (HasFatalFailure()) return;
    // Must follow the base SetUp, which pins the clock to a day in 2025. Attempt times written by
    // the child would otherwise be compared with a clock that does not move with them.
    time::for_test_set_now(std::nullopt);  // the child keeps real times
    queue_sale("v1", {.number = 45, .uncertain = 0, .date = "2025-03-01"});
    // Buyer and total have to agree with sent_payload, which names cli-a's identification and
    // 115.00.
    exec("UPDATE sales SET client_local_id = 'cli-a', grand_total = 115, infofactura = NULL");
    auto g = database().lock();
    m_file = g.conn().file_name();
  }

  // Runs the child's emission; answers once it kept its evidence.
  void start_emission(const char* mode) {
    m_child = std::make_unique<ChildProgram>(std::vector<std::string>{
        MQ_RECOVERY_CRASH_CHILD_BIN, m_file, "v1", mode, sent_payload(45).dump()});
    ASSERT_TRUE(m_child->started());
    ASSERT_EQ(m_child->next_progress(), 'e');
  }

  void kill_child() {
    // A signalled status proves the child was still running when it was killed; one that had
    // already exited by itself would leave the crash untested.
    const int status = m_child->kill_and_wait();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
  }

  // The queue's pick among the due documents, with the database reopened.
  std::vector<std::string> queue_pick(db::Database& db) {
    auto g = db.lock();
    // Asking as of 48 hours ahead rules out a retry that is merely not due yet, so an empty pick
    // means the document is held back.
    auto due = invoice_queue::due_fiscal_retries(RequestCtx::local(), g, std::nullopt, time::now() + 48h);
    EXPECT_TRUE(due.ok()) << due.error().message;
    std::vector<std::string> ids;
    for (const auto& item : due.ok() ? *due : std::vector<invoice_queue::FiscalRetryItem>{}) ids.push_back(item.local_id);
    return ids;
  }

  std::unique_ptr<db::Database> reopen() {
    auto conn = db::open_connection(m_file);
    EXPECT_TRUE(conn.ok());
    return std::make_unique<db::Database>(std::move(conn).value(), std::filesystem::path(m_file).parent_path());
  }

  std::string m_file;
  std::unique_ptr<ChildProgram> m_child;
};

TEST_F(RecoveryCrashTest, KilledAfterTheSriTookTheDocument) {
  std::unique_ptr<db::Conn> writer;
  std::promise<void> locked;
  // On signing, a second connection takes the database's write lock, so the child cannot store the
  // answer it is about to get. The promise is fulfilled even when locking fails: the test then
  // stops at the null writer instead of waiting out the 60 seconds. It also orders the threads, as
  // writer is set before the future becomes ready.
  sri.on_sign([&] {
    auto conn = db::open_connection(m_file);
    if (conn.ok() && (*conn)->exec("BEGIN IMMEDIATE").ok()) writer = std::move(conn).value();
    locked.set_value();
  });
  start_emission("send");
  ASSERT_EQ(locked.get_future().wait_for(60s), std::future_status::ready);
  ASSERT_NE(writer, nullptr);
  // The kill comes before the rollback. Were the lock released first, the child could still store
  // the answer and there would be nothing to recover.
  kill_child();
  ASSERT_TRUE(writer->exec("ROLLBACK").ok());
  writer.reset();

  auto db = reopen();
  EXPECT_EQ(queue_pick(*db), std::vector<std::string>{});
  auto recovered = invoice_recovery::recover_document_status(RequestCtx::local(), *db, FiscalTable::Sales, "v1");
  ASSERT_TRUE(recovered.ok()) << recovered.error().message;
  const auto held = sri.documents();
  // One document held, and one signing request below, show that the recovery found number 45 by
  // asking and did not send it again.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].secuencial, 45);
  EXPECT_EQ((*recovered)["sri_state"], "AUTORIZADO");
  EXPECT_EQ(column("sales", "v1", "sri_secuencial"), "45");
  EXPECT_EQ(column("sales", "v1", "clave_acceso"), held[0].access_key);
  EXPECT_EQ(cloud.requests("POST", "/invoice/sign").size(), 1u);
}

TEST_F(RecoveryCrashTest, KilledBeforeTheRequestLeft) {
  start_emission("stop");
  kill_child();
  auto db = reopen();
  EXPECT_EQ(queue_pick(*db), std::vector<std::string>{});
  auto waiting = invoice_recovery::recover_document_status(RequestCtx::local(), *db, FiscalTable::Sales, "v1");
  ASSERT_TRUE(waiting.ok()) << waiting.error().message;
  // The attempt is only moments old, so the SRI not having the document proves nothing yet.
  EXPECT_EQ((*waiting)["recovery_status"], "WAIT");

  // 25 hours is just past the one-day wait. The sale's column and the attempt marker both get that
  // time, so neither still shows a recent attempt.
  const std::string day_ago = time::to_rfc3339(time::now() - 25h);
  exec("UPDATE sales SET sri_last_attempt_at = '" + day_ago + "'");
  set_meta("fiscal_invoice_attempt:1:v1", day_ago);
  auto absent = invoice_recovery::recover_document_status(RequestCtx::local(), *db, FiscalTable::Sales, "v1");
  ASSERT_TRUE(absent.ok()) << absent.error().message;
  EXPECT_EQ((*absent)["recovery_status"], "ABSENT");
  // The sale keeps 45, now flagged as reserved, and the attempt marker is gone.
  EXPECT_EQ(column("sales", "v1", "sri_secuencial"), "45");
  EXPECT_EQ(column("sales", "v1", "sri_secuencial_reserved"), "1");
  EXPECT_EQ(meta("fiscal_invoice_attempt:1:v1"), "<absent>");
  EXPECT_TRUE(sri.documents().empty());
  EXPECT_TRUE(cloud.requests("POST", "/invoice/sign").empty());
}

}  // namespace
}  // namespace mq::testing
