// The receipt kept of the cloud's accounting of a pushed sale, and its log line.
#include <gtest/gtest.h>

#include "core/db/conn.hpp"
#include "sync_outbox/accounting_receipt.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"

namespace mq::testing {
namespace {

// Saves accounting answers for one event and reads the stored row back as a single string, so that
// status, error id, message, remote sale and time are compared at once. The second part needs no
// database: it builds the log line straight from response values.
class AccountingReceiptTest : public OutboxQueueTest {
 protected:
  std::string receipt() {
    auto guard = database().lock();
    // In SQL, joining text with NULL gives NULL, so the two optional columns are turned into the
    // word NULL first. Otherwise one missing value would blank the whole row.
    auto st = guard.conn().prepare(
        "SELECT status || '/' || COALESCE(error_id, 'NULL') || '/' || COALESCE(message, 'NULL') || '/' || "
        "remote_sale_id || '/' || confirmed_at FROM sync_accounting_receipts WHERE event_id = 'e-1'");
    return st.ok() && st->step().value() ? st->text(0) : "<none>";
  }
  void save(const std::optional<json::Json>& accounting, std::int64_t remote = 55) {
    auto guard = database().lock();
    auto done = sync_outbox::save_accounting_receipt(guard.conn(), 1, kDesktop, "e-1", remote, accounting);
    ASSERT_TRUE(done.ok()) << done.error().message;
  }
};

TEST_F(AccountingReceiptTest, LaterAnswersReplaceTheReceipt) {
  struct Case { std::optional<json::Json> accounting; std::string row; };
  // The order matters: the first answer fills the error id and the message, and the second, which
  // has no accounting, must clear both. Status matching is case-sensitive, so "PENDING" is stored
  // as complete, as is "done". The text "7", the fraction 7.5 and the number 3 are of the wrong
  // type and leave NULL.
  const Case cases[] = {
      {json::Json{{"status", "pending"}, {"error_id", 7}, {"message", "m"}}, "pending/7/m/55/" + std::string(kNow)},
      {std::nullopt, "complete/NULL/NULL/55/" + std::string(kNow)},
      {json::Json{{"status", "PENDING"}, {"error_id", "7"}}, "complete/NULL/NULL/55/" + std::string(kNow)},
      {json::Json{{"status", "done"}, {"error_id", 7.5}, {"message", 3}}, "complete/NULL/NULL/55/" + std::string(kNow)},
  };
  for (const auto& c : cases) {
    save(c.accounting);
    EXPECT_EQ(receipt(), c.row);
  }
}

TEST(AccountingDiagnosticsLine, AbsentDiagnosticsAndMaskedReason) {
  // A response without diagnostics: stage and code must say so, and the values that would come
  // from them read unknown, not 0 or false.
  sync_outbox::AccountingSyncResponse bare{"pending", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(sync_outbox::accounting_diagnostics_line("e", "s", 1, 9, bare, 2),
            "ACCOUNTING_PENDING event_id=e local_sale_id=s empresa_id=1 remote_sale_id=9 accounting_status=pending "
            "error_id=none warnings=2 stage=diagnostics_absent code=diagnostics_absent reason=none "
            "inventory_required=unknown source_stockable_lines=unknown source_cost_total=unknown "
            "persisted_frozen_cost_total=unknown persisted_resolved_cost_total=unknown desktop_status=unknown "
            "desktop_principal_lines=unknown desktop_inventory_lines=unknown before_principal=unknown "
            "before_inventory=unknown after_principal=unknown after_inventory=unknown");
  // state_before lacks its inventory entry on purpose, to tell a missing value from a false one.
  sync_outbox::AccountingSyncResponse full{
      "complete", 4, std::nullopt,
      json::Json::parse(R"({"stage":"post","code":"C","reason":"password=hunter2","inventory_required":true,
        "source_stockable_lines":3,"source_cost_total":1.005,"state_before":{"principal":false},
        "state_after":{"principal":true,"inventory":true}})")};
  const std::string line = sync_outbox::accounting_diagnostics_line("e", "s", 1, 9, full, 0);
  // The first word depends on the status: complete gives ACCOUNTING_RESULT, pending gave
  // ACCOUNTING_PENDING above.
  EXPECT_TRUE(line.starts_with("ACCOUNTING_RESULT ")) << line;
  EXPECT_NE(line.find(" error_id=4 "), std::string::npos) << line;
  // The reason is free text from the cloud, so the password's value must be masked before it
  // reaches the log.
  EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  // As a double, 1.005 lies slightly below its decimal value, and plain two-digit formatting would
  // print 1.00. The expected 1.01 requires rounding from the decimal form.
  EXPECT_NE(line.find(" inventory_required=true source_stockable_lines=3 source_cost_total=1.01 "), std::string::npos)
      << line;
  EXPECT_NE(line.find("before_principal=false before_inventory=unknown after_principal=true after_inventory=true"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace mq::testing
