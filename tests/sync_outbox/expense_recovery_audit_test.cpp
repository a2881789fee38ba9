// The audit of expense events a recovery confirmed: only the confirmed event
// leaves, with the confirmed digest.
#include <gtest/gtest.h>

#include "core/db/conn.hpp"
#include "sync_outbox/expense_recovery_audit.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"

namespace mq::testing {
namespace {

// Tests the audit for company 1 and the device kDesktop. A stored event is found by company, event
// id and device; the event that leaves keeps its payload and takes the hash of the stored one.
class ExpenseAuditTest : public OutboxQueueTest {
 protected:
  // The guard is released on return. The loop below holds a guard of its own and so calls the
  // audited function directly instead of this helper.
  Result<json::Json> check(const json::Json& wire) {
    auto guard = database().lock();
    return sync_outbox::check_expense_recovery_audit(guard.conn(), wire, 1, kDesktop);
  }
};

TEST_F(ExpenseAuditTest, OnlyTheConfirmedEventLeaves) {
  const json::Json wire = json::Json::parse(
      R"({"event_id":"x-1","type":"expense.updated","payload_hash":"sha256:aa","payload":{"amount":5,"n":"a"}})");
  // Without the table nothing is looked up.
  auto passed = check(wire);
  ASSERT_TRUE(passed.ok());
  EXPECT_EQ(*passed, wire);
  // The test makes the table itself, after the call that needed it absent. The later INSERT names
  // no columns, so their order here decides what ?1 and ?2 fill: device_id and corrected_event.
  exec("CREATE TABLE sync_expense_recovery_audit (empresa_id INTEGER, event_id TEXT, device_id TEXT, "
       "corrected_event TEXT)");
  struct Case {
    const char* label;
    const char* corrected;  // nullptr: NULL
    const char* device;
    std::string error;         // empty: passes
    json::Json expected_hash;  // of the event that passes
  };
  const std::string changed = "La operación recuperada cambió después de confirmarse; se conserva sin reenviar.";
  // The hash in a stored event is the sign of its use: "sha256:aa" in the answer means the wire
  // event passed untouched, "sha256:bb" that the confirmed digest replaced it. Member order makes
  // no difference, but 5 against 5.0 counts as a change, and so does a stored event without a
  // hash.
  const Case cases[] = {
      {"no row for this device",
       R"({"event_id":"x-1","type":"expense.updated","payload_hash":"sha256:bb","payload":{"amount":5,"n":"a"}})",
       "other", "", "sha256:aa"},
      {"NULL corrected event", nullptr, kDesktop, "", "sha256:aa"},
      {"equal but for the hash, members in another order",
       R"({"payload":{"n":"a","amount":5},"payload_hash":"sha256:bb","type":"expense.updated","event_id":"x-1"})",
       kDesktop, "", "sha256:bb"},
      {"another amount",
       R"({"event_id":"x-1","type":"expense.updated","payload_hash":"sha256:bb","payload":{"amount":6,"n":"a"}})",
       kDesktop, changed, nullptr},
      {"an integer against a real",
       R"({"event_id":"x-1","type":"expense.updated","payload_hash":"sha256:bb","payload":{"amount":5.0,"n":"a"}})",
       kDesktop, changed, nullptr},
      {"no hash in the corrected event",
       R"({"event_id":"x-1","type":"expense.updated","payload":{"amount":5,"n":"a"}})", kDesktop, changed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Leaves one row per case. It runs before the guard is taken because exec locks the database
    // itself.
    exec("DELETE FROM sync_expense_recovery_audit");
    auto guard = database().lock();
    auto st = guard.conn().prepare("INSERT INTO sync_expense_recovery_audit VALUES (1, 'x-1', ?1, ?2)");
    st->bind(1, c.device);
    // A null const char* is not a nullptr literal, so SQL NULL gets a branch that picks the other
    // bind overload.
    if (c.corrected) {
      st->bind(2, c.corrected);
    } else {
      st->bind(2, nullptr);
    }
    ASSERT_TRUE(st->run().ok());
    auto answer = sync_outbox::check_expense_recovery_audit(guard.conn(), wire, 1, kDesktop);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      EXPECT_EQ((*answer)["payload_hash"], c.expected_hash);
      EXPECT_EQ((*answer)["payload"], wire["payload"]);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().message, c.error);
    }
  }
  // The last case's row is still there. Its device is set again so that the row is sure to match,
  // and its broken JSON must then end in a failure instead of letting the event pass.
  exec("UPDATE sync_expense_recovery_audit SET corrected_event = '{bad', device_id = '" + std::string(kDesktop) + "'");
  EXPECT_FALSE(check(wire).ok());
}

}  // namespace
}  // namespace mq::testing
