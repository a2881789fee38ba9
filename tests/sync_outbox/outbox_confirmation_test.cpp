// The guarded transaction of one reserved event: it acts only while the row
// is the one reserved and sent.
#include <gtest/gtest.h>

#include <string>

#include "sync_outbox/outbox_confirmation.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"

namespace mq::sync_outbox {
namespace {

class OutboxConfirmationTest : public testing::OutboxQueueTest {
 protected:
  // Two minutes after kNow. The same text must reach both the reservation and the confirmation,
  // since it is what identifies the reservation.
  static constexpr const char* kReservedUntil = "2026-05-01T12:02:00+00:00";
  // Takes one event through the steps of a push: queued, selected at kNow, then reserved until
  // kReservedUntil. The id is fixed, so a test that calls this again must delete the old row
  // first.
  OutboxRow reserve_one() {
    queue({testing::ev("ev-13", "box.opened")});
    auto guard = database().lock();
    const auto rows = select_outbox_candidates(guard.conn(), 1, testing::kDesktop, testing::kNow).value();
    return reschedule_outbox_event(guard.conn(), rows, kReservedUntil, testing::kNow).value().at(0);
  }
  // The transaction has to be closed whatever the outcome: confirmed, no longer reserved, or
  // failed.
  Result<bool> confirm(const OutboxRow& event, const std::string& message) {
    auto guard = database().lock();
    auto done = confirm_local_event(guard.conn(), event, kReservedUntil, message, "t-confirm");
    EXPECT_FALSE(guard.conn().in_transaction());
    return done;
  }
};

TEST_F(OutboxConfirmationTest, ReschedulesOnlyWhileTheReservationHolds) {
  struct Case { const char* label; const char* sql; bool held; };
  // Each statement runs between the reservation and the confirmation. A changed status of "failed"
  // still counts as open; a closed status, another hash, another retry time or another company
  // ends the hold, and the answer is then false, not an error.
  const Case cases[] = {
      {"reservation held", "SELECT 1", true},
      {"failed meanwhile is still open", "UPDATE sync_events SET status = 'failed'", true},
      {"closed meanwhile", "UPDATE sync_events SET status = 'applied'", false},
      {"payload rewritten", "UPDATE sync_events SET payload_hash = 'h-x'", false},
      {"reserved again", "UPDATE sync_events SET next_retry_at = '2026-05-01T12:02:01+00:00'", false},
      {"moved to another company", "UPDATE sync_events SET empresa_id = 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sync_events WHERE 1");
    const OutboxRow event = reserve_one();
    exec(c.sql);
    // Read after the case's own statement, so that a later difference could come only from the
    // confirmation.
    const std::string before = column("ev-13", "updated_at") + column("ev-13", "attempts");
    const auto done = confirm(event, "Error de transporte");
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(*done, c.held);
    if (c.held) {
      EXPECT_EQ(column("ev-13", "status"), "pending");
      EXPECT_EQ(column("ev-13", "error_message"), "Error de transporte");
      // The delay counts from the stopped clock, not from the end of the reservation: 30 s and 7 %
      // make 32.1 s, kept as 32 whole seconds after 12:00:00.
      EXPECT_EQ(column("ev-13", "next_retry_at"), "2026-05-01T12:00:32+00:00");  // 30 s + 7 %
      EXPECT_EQ(column("ev-13", "attempts"), "1");
    } else {
      EXPECT_EQ(column("ev-13", "updated_at") + column("ev-13", "attempts"), before);
    }
  }
}

TEST_F(OutboxConfirmationTest, ASecondConfirmationFindsNoReservation) {
  const OutboxRow event = reserve_one();
  EXPECT_TRUE(confirm(event, "primero").value());
  // The first confirmation moved next_retry_at from 12:02:00 to 12:00:32, so the reserved time no
  // longer matches and neither the message nor the attempts change.
  EXPECT_FALSE(confirm(event, "segundo").value());
  EXPECT_EQ(column("ev-13", "error_message"), "primero");
  EXPECT_EQ(column("ev-13", "attempts"), "1");
}

TEST_F(OutboxConfirmationTest, AFailedRetryLeavesTheReservation) {
  const OutboxRow event = reserve_one();
  // Created after the reservation, which is itself an UPDATE and would be refused too.
  // RAISE(ABORT) undoes the statement but leaves the transaction open, so the confirmation has to
  // roll back itself; confirm checks that it did.
  exec("CREATE TEMP TRIGGER refuse_retry BEFORE UPDATE ON sync_events BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  const auto done = confirm(event, "x");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message, "No se pudo conservar el reintento de sync: sin espacio");
  EXPECT_EQ(column("ev-13", "next_retry_at"), kReservedUntil);
  EXPECT_EQ(column("ev-13", "attempts"), "0");
}

}  // namespace
}  // namespace mq::sync_outbox
