// An emission killed at any point: before its request left, while the cloud
// holds it, after the SRI took the document but before the answer was
// written, or after. After a fresh start the sale keeps one number, the SRI
// holds at most one document for it, and the next emission or recovery ends
// with the invoice authorised under that number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"

extern char** environ;

namespace mq::testing {
namespace {

using namespace std::chrono_literals;

class SignInvoiceCrashTest : public SignInvoiceFixture {
 protected:
  void SetUp() override {
    SignInvoiceFixture::SetUp();
    if (HasFatalFailure()) return;
    time::for_test_set_now(std::nullopt);  // the child keeps real times
    auto g = database().lock();
    m_file = g.conn().file_name();
  }

  pid_t spawn_emission(const std::string& id) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string bin = MQ_RECOVERY_CRASH_CHILD_BIN;
    std::string sale_id = id, mode = "sign", payload = "{}";
    char* argv[] = {bin.data(), m_file.data(), sale_id.data(), mode.data(), payload.data(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, bin.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }
  static int reap(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }
  static void kill_child(pid_t child) {
    ::kill(child, SIGKILL);
    reap(child);
  }
  // Until the child has the database open (or has ended): from there on it
  // is somewhere between its first reads and its first write.
  void wait_until_open(pid_t child) {
    const std::filesystem::path fds = fmt::format("/proc/{}/fd", child);
    for (;;) {
      std::error_code ec;
      std::filesystem::directory_iterator it(fds, ec);
      if (ec) return;
      for (const auto& entry : it) {
        if (std::filesystem::read_symlink(entry.path(), ec) == std::filesystem::path(m_file)) return;
      }
      std::this_thread::yield();
    }
  }
  // A second connection holding the write lock, as a slow writer would.
  std::unique_ptr<db::Conn> hold_writes() {
    auto conn = db::open_connection(m_file);
    if (!conn.ok() || !(*conn)->exec("BEGIN IMMEDIATE").ok()) return nullptr;
    return std::move(conn).value();
  }
  std::unique_ptr<db::Database> reopen() {
    auto conn = db::open_connection(m_file);
    EXPECT_TRUE(conn.ok());
    return std::make_unique<db::Database>(std::move(conn).value(), std::filesystem::path(m_file).parent_path());
  }
  std::vector<FakeSri::Document> documents_of(const std::string& id) {
    std::vector<FakeSri::Document> out;
    for (auto& doc : sri.documents()) {
      if (doc.content.value("sale_local_id", "") == id) out.push_back(doc);
    }
    return out;
  }
  // What a user or the queue does next with a sale that may be at the SRI:
  // ask, wait out the day an absence needs, then emit again.
  void settle(db::Database& db, const std::string& id) {
    for (int step = 0; step < 4 && sale(id, "sri_state") != "AUTORIZADO"; ++step) {
      const bool in_doubt = attempt_marker(id) != "<absent>" || sale(id, "sri_transmit_uncertain") == "1";
      if (!in_doubt) {
        auto signed_again = invoice::sign_invoice(RequestCtx::local(), db, id, std::nullopt);
        ASSERT_TRUE(signed_again.ok()) << signed_again.error().message;
        continue;
      }
      auto recovered =
          invoice_recovery::recover_document_status(RequestCtx::local(), db, fiscal_receipts::FiscalTable::Sales, id);
      ASSERT_TRUE(recovered.ok()) << recovered.error().message;
      if (recovered->value("recovery_status", "") == "WAIT") {
        const std::string day_ago = time::to_rfc3339(time::now() - 25h);
        exec(fmt::format("UPDATE sales SET sri_last_attempt_at = '{}' WHERE local_id = '{}'", day_ago, id));
        set_meta("fiscal_invoice_attempt:1:" + id, day_ago);
      }
    }
  }

  std::string m_file;
};

TEST_F(SignInvoiceCrashTest, KilledEmissionsSettleUnderOneNumber) {
  enum class Moment { BeforeRequest, HeldByTheCloud, AnswerNotWritten, AfterWrite };
  const Moment moments[] = {Moment::BeforeRequest, Moment::HeldByTheCloud, Moment::AnswerNotWritten,
                            Moment::AfterWrite};
  int round = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (Moment moment : moments) {
      const std::string id = fmt::format("k{}", ++round);
      SCOPED_TRACE(id);
      invoice_sale(id);
      // Stamped with its series as the sale screen does, so a recovery can name it.
      exec(fmt::format("UPDATE sales SET date = '{}', establecimiento_code = '001', pto_emision_code = '001' "
                       "WHERE local_id = '{}'",
                       time::now_rfc3339(), id));
      const std::size_t requests_before = signs();
      std::unique_ptr<db::Conn> writer;
      std::promise<void> taken;
      bool hooked = false;
      switch (moment) {
        case Moment::BeforeRequest: {
          // Blocked at its first write, the child dies wherever it got to.
          writer = hold_writes();
          ASSERT_NE(writer, nullptr);
          const pid_t child = spawn_emission(id);
          wait_until_open(child);
          kill_child(child);
          break;
        }
        case Moment::HeldByTheCloud: {
          cloud.script("POST", "/invoice/sign", FakeReply::json(200, {{"success", true}}).held().times(1));
          const pid_t child = spawn_emission(id);
          ASSERT_TRUE(cloud.wait_for_requests(cloud.requests().size() + 1, 60s));
          kill_child(child);
          cloud.release();
          cloud.hold_again();
          break;
        }
        case Moment::AnswerNotWritten: {
          hooked = true;
          sri.on_sign([&] {
            writer = hold_writes();
            taken.set_value();
          });
          const pid_t child = spawn_emission(id);
          ASSERT_EQ(taken.get_future().wait_for(60s), std::future_status::ready);
          kill_child(child);
          break;
        }
        case Moment::AfterWrite: {
          const int status = reap(spawn_emission(id));
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
          break;
        }
      }
      if (writer) {
        ASSERT_TRUE(writer->exec("ROLLBACK").ok());
      }
      writer.reset();
      if (hooked) sri.on_sign(nullptr);
      if (moment == Moment::BeforeRequest) {
        EXPECT_EQ(signs(), requests_before);
      }

      auto db = reopen();
      const std::string number = sale(id, "sri_secuencial");
      const auto held = documents_of(id);
      ASSERT_LE(held.size(), 1u);
      if (!held.empty()) {
        EXPECT_EQ(std::to_string(held[0].secuencial), number);
      }
      settle(*db, id);
      EXPECT_EQ(sale(id, "sri_state"), "AUTORIZADO");
      const auto settled = documents_of(id);
      ASSERT_EQ(settled.size(), 1u);
      EXPECT_EQ(sale(id, "clave_acceso"), settled[0].access_key);
      if (number != "NULL") {
        EXPECT_EQ(sale(id, "sri_secuencial"), number);
      }
      EXPECT_EQ(std::to_string(settled[0].secuencial), sale(id, "sri_secuencial"));
    }
  }
}

}  // namespace
}  // namespace mq::testing
