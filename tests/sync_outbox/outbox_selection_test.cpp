// Which outbox rows a push takes: due rows of the pushed types with the
// update hold, recovery and count, the one-device batch and the reservation.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"
#include "sync_outbox/outbox_selection.hpp"

namespace mq::sync_outbox {
namespace {

using testing::ev;
using testing::kNow;
using testing::kDesktop;
using testing::QueuedEvent;
class OutboxSelectionTest : public testing::OutboxQueueTest {};

TEST_F(OutboxSelectionTest, UpdatesWaitForTheOpenEventsTheyRevise) {
  const std::string t1 = "2026-05-01T09:00:00+00:00", t2 = "2026-05-01T10:00:00+00:00";
  // The rows are inserted in the order given, and the expected ids are compared in order as well.
  struct Case { const char* label; std::vector<QueuedEvent> rows; std::vector<std::string> expected; };
  // An update waits while the create of its entity, or an earlier update, is pending or failed. A
  // create that failed for good isn't sent and still holds its update, so nothing goes. Applied,
  // dismissed and skipped creates let it go. A create holds the fiscal update even when it is the
  // later of the two: with s at 09:00 and c at 10:00, c leaves first.
  const Case cases[] = {
      {"create still failed", {ev("c", "client.created", "failed", t1), ev("u", "client.updated", "pending", t2)}, {"c"}},
      {"create pending", {ev("c", "client.created", "pending", t1), ev("u", "client.updated", "pending", t2)}, {"c"}},
      {"create failed for good", {ev("c", "client.created", "failed_permanent", t1), ev("u", "client.updated", "pending", t2)}, {}},
      {"create applied", {ev("c", "client.created", "applied", t1), ev("u", "client.updated", "pending", t2)}, {"u"}},
      {"create dismissed", {ev("c", "client.created", "dismissed", t1), ev("u", "client.updated", "pending", t2)}, {"u"}},
      {"create skipped", {ev("c", "client.created", "skipped", t1), ev("u", "client.updated", "pending", t2)}, {"u"}},
      {"two updates: the earlier goes", {ev("u2", "client.updated", "pending", t2), ev("u1", "client.updated", "failed", t1)}, {"u1"}},
      {"two updates at one time: insertion order", {ev("ua", "client.updated", "pending", t2), ev("ub", "client.updated", "pending", t2)}, {"ua"}},
      {"later update closed", {ev("u1", "client.updated", "pending", t1), ev("u2", "client.updated", "applied", t2)}, {"u1"}},
      {"fiscal update before a later create", {ev("s", "sale.sri_updated", "pending", t1), ev("c", "sale.created", "pending", t2)}, {"c"}},
      {"return fiscal update", {ev("r", "sale_return.created", "failed", t1), ev("s", "sale_return.sri_updated", "pending", t2)}, {"r"}},
      {"unrelated type of the entity", {ev("p", "payment.created", "pending", t1), ev("u", "client.updated", "pending", t2)}, {"p", "u"}},
      {"other entity", {ev("c", "client.created", "pending", t1, "ent-9"), ev("u", "client.updated", "pending", t2)}, {"c", "u"}},
      {"other types are never held", {ev("p1", "payment.updated", "pending", t1), ev("p2", "payment.updated", "pending", t2)}, {"p1", "p2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases reuse ids such as "c" and "u", so the rows of the case before must go first.
    exec("DELETE FROM sync_events WHERE 1");
    queue(c.rows);
    EXPECT_EQ(selected_ids(), c.expected);
  }
}

TEST_F(OutboxSelectionTest, OnlyDueOpenPushedRowsOfTheCompanyAreSelectedAndCounted) {
  QueuedEvent later = ev("later", "box.opened");
  // Ten seconds after the stopped clock, so not yet due; the event named "passed" lies one second
  // before it and is.
  later.next_retry_at = "2026-05-01T12:00:10+00:00";
  QueuedEvent passed = ev("passed", "box.closed");
  passed.next_retry_at = "2026-05-01T11:59:59+00:00";
  QueuedEvent other_company = ev("other-company", "box.opened");
  other_company.empresa_id = 2;
  QueuedEvent blank_device = ev("blank-device", "movement.created");
  blank_device.device = "  ";
  QueuedEvent flying = ev("flying", "sale.created", "in_flight");
  // A transfer still under way: its time lies ahead, so recovery must leave it in flight and it
  // can't enter the count.
  flying.next_retry_at = "2026-05-01T12:00:30+00:00";
  QueuedEvent other_device = ev("other-device", "movement.created");
  other_device.device = "dev-other";
  // All rows share one created_at, so the expected ids follow this order. "unit.updated" is left
  // out for its type, "done" and "permanent" for their status.
  queue({ev("due", "sale.created"), ev("failed", "expense.deleted", "failed"), later, passed, other_company,
         blank_device, other_device, ev("unit", "unit.updated"), ev("done", "sale.created", "applied"),
         ev("permanent", "sale.created", "failed_permanent"), flying});

  EXPECT_EQ(selected_ids(), (std::vector<std::string>{"due", "failed", "passed", "blank-device", "other-device"}));
  // The selection above found five. "other-device" falls out of the count, while the blank device
  // counts as this desktop.
  EXPECT_EQ(recover_and_count(), 4) << "the count leaves out rows of another device";

  auto guard = database().lock();
  const auto rows = select_outbox_candidates(guard.conn(), 1, kDesktop, kNow).value();
  EXPECT_EQ(rows[3].device_id, kDesktop) << "a blank device stands for this desktop";
  EXPECT_EQ(rows[4].device_id, "dev-other");
}

TEST_F(OutboxSelectionTest, OldestHundredOfHundredFifty) {
  std::vector<QueuedEvent> rows;
  // Inserted newest first, so that a selection by insertion order would give the wrong ids. The
  // number becomes minutes and seconds: 149 gives 09:02:29 and 0 gives 09:00:00. Separate entities
  // keep the rows independent.
  for (int i = 149; i >= 0; --i) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2026-05-01T09:%02d:%02d+00:00", i / 60, i % 60);
    rows.push_back(ev("e" + std::to_string(i), "payment.created", "pending", stamp, "ent-" + std::to_string(i)));
  }
  queue(rows);
  const auto ids = selected_ids();
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), "e0");
  // The limit keeps the oldest, e0 to e99, and leaves the 50 newest for later.
  EXPECT_EQ(ids.back(), "e99");
  // The count isn't bound by the limit of the batch.
  EXPECT_EQ(recover_and_count(), 150);
}

TEST_F(OutboxSelectionTest, RecoveryReturnsOnlyThisDesktopsExpiredTransfers) {
  // Its time ran out an hour before kNow, so the transfer counts as abandoned.
  QueuedEvent expired = ev("expired", "sale.created", "in_flight");
  expired.next_retry_at = "2026-05-01T11:00:00+00:00";
  QueuedEvent waiting = ev("waiting", "sale.created", "in_flight");
  waiting.next_retry_at = "2026-05-01T13:00:00+00:00";
  // This one has no retry time, like "no-time" below, so its device alone keeps it in flight.
  QueuedEvent foreign = ev("foreign", "sale.created", "in_flight");
  foreign.device = "dev-other";
  QueuedEvent blank = ev("blank", "sale.created", "in_flight");
  // A blank device stands for this desktop when a pending row is counted, but recovery does not
  // take a blank transfer back.
  blank.device = "";
  queue({expired, waiting, foreign, blank, ev("no-time", "sale.created", "in_flight")});
  // The count includes what was just recovered: "expired" and "no-time". A transfer without a time
  // is treated as expired.
  EXPECT_EQ(recover_and_count(), 2);
  struct Case { const char* id; const char* status; };
  for (const Case c : {Case{"expired", "pending"}, Case{"no-time", "pending"}, Case{"waiting", "in_flight"},
                       Case{"foreign", "in_flight"}, Case{"blank", "in_flight"}}) {
    EXPECT_EQ(column(c.id, "status"), c.status) << c.id;
  }
}

// Of the 5000 rows, the ten whose number divides by 500 are pending and the rest applied. The
// selection must not have to read or sort the closed ones.
TEST_F(OutboxSelectionTest, SelectionWalksTheOpenRowsInOrderWithoutSorting) {
  // A shop's history: many rows closed long ago, a few still open.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
       "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, created_at, updated_at) SELECT 'old-' || i, 1, 'dev-desk', 'ent-' || (i % 300), "
       "'sale.created', 'o', 'h', '{}', CASE WHEN i % 500 = 0 THEN 'pending' ELSE 'applied' END, "
       "printf('2025-%02d-%02dT10:00:00+00:00', 1 + i % 12, 1 + i % 28), 'u' FROM n;");
  auto guard = database().lock();
  // EXPLAIN QUERY PLAN describes the query without running it, so its parameters can stay unbound.
  // The readable text of each step is in column 3.
  auto plan = guard.conn().prepare("EXPLAIN QUERY PLAN " + build_outbox_query());
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  std::string details;
  while (plan->step().value()) details += plan->text(3) + "\n";
  // The index has to be used for a search. A full scan or another index would fail here even if
  // the selected rows were right.
  EXPECT_NE(details.find("SEARCH e USING INDEX idx_sync_events_open_order"), std::string::npos) << details;
  // SQLite names a temporary B-tree when it has to sort; its absence shows that the index already
  // delivers the order.
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

// Sets just the fields that decide the batch, and the id to tell the rows apart.
OutboxRow candidate(std::string id, std::string device, std::int64_t empresa_id = 1) {
  OutboxRow r;
  r.event_id = std::move(id);
  r.device_id = std::move(device);
  r.empresa_id = empresa_id;
  return r;
}

TEST(OutboxDeviceBatch, KeepsTheFirstCandidatesCompanyAndDevice) {
  // The first candidate fixes company 1 and device d1. b differs in device and c in company; d
  // still joins after them, so the batch is filtered and doesn't end at the first mismatch.
  const auto batch = take_device_batch({candidate("a", "d1"), candidate("b", "d2"), candidate("c", "d1", 2),
                                        candidate("d", "d1")})
                         .value();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].event_id, "a");
  EXPECT_EQ(batch[1].event_id, "d");
  // No candidates are a valid empty batch, not an error.
  EXPECT_TRUE(take_device_batch({}).value().empty());
  // The first candidate decides here too: its blank device fails the whole call, although b has a
  // device.
  const auto blank = take_device_batch({candidate("a", "  "), candidate("b", "d1")});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message, "No se puede enviar un lote sin identidad de dispositivo.");
}

TEST_F(OutboxSelectionTest, ReservationTakesOnlyRowsNoOneElseChanged) {
  queue({ev("a", "sale.created"), ev("b", "box.opened"), ev("c", "box.closed"), ev("d", "payment.created"),
         ev("e", "expense.created", "failed")});
  // Declared outside the block because the guard must be released before the exec calls below,
  // while the rows read here are still needed as the old state to compare with.
  std::vector<OutboxRow> batch;
  {
    auto guard = database().lock();
    batch = select_outbox_candidates(guard.conn(), 1, kDesktop, kNow).value();
  }
  ASSERT_EQ(batch.size(), 5u);
  // Between selection and reservation: another run reserved b, c's producer
  // rewrote it, d was closed.
  exec("UPDATE sync_events SET next_retry_at = '2026-05-01T12:01:00+00:00' WHERE event_id = 'b'");
  exec("UPDATE sync_events SET payload_hash = 'h-new' WHERE event_id = 'c'");
  exec("UPDATE sync_events SET status = 'applied' WHERE event_id = 'd'");
  const std::string until = "2026-05-01T12:02:00+00:00";
  {
    auto guard = database().lock();
    // Each row is reserved only if it is still as it was selected. Rows changed in between are
    // left out of the answer without an error, and the others keep their order.
    const auto reserved = reschedule_outbox_event(guard.conn(), batch, until, kNow);
    ASSERT_TRUE(reserved.ok()) << reserved.error().message;
    ASSERT_EQ(reserved->size(), 2u);
    EXPECT_EQ((*reserved)[0].event_id, "a");
    EXPECT_EQ((*reserved)[1].event_id, "e");
  }
  EXPECT_EQ(column("a", "next_retry_at"), until);
  EXPECT_EQ(column("a", "updated_at"), kNow);
  // It was "failed" when selected; the reservation makes it pending again.
  EXPECT_EQ(column("e", "status"), "pending");
  // The other run's time stays and isn't extended to 12:02:00.
  EXPECT_EQ(column("b", "next_retry_at"), "2026-05-01T12:01:00+00:00");
  // The rewritten event is not reserved, so it has no retry time and is due at once. The next
  // selection picks it up with its new hash.
  EXPECT_EQ(column("c", "next_retry_at"), "NULL");
  EXPECT_EQ(selected_ids(), std::vector<std::string>{"c"}) << "reserved rows wait for their time";

  auto again = database().lock();
  // An empty batch is a success with nothing reserved.
  EXPECT_TRUE(reschedule_outbox_event(again.conn(), {}, until, kNow).value().empty());
}

TEST_F(OutboxSelectionTest, AFailedReservationReservesNothing) {
  queue({ev("a", "sale.created"), ev("b", "box.opened")});
  // The trigger refuses b alone, so the update of a succeeds first. That gives the failure
  // something to undo.
  exec("CREATE TEMP TRIGGER refuse_b BEFORE UPDATE ON sync_events WHEN new.event_id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  {
    auto guard = database().lock();
    const auto batch = select_outbox_candidates(guard.conn(), 1, kDesktop, kNow).value();
    const auto reserved = reschedule_outbox_event(guard.conn(), batch, "2026-05-01T12:02:00+00:00", kNow);
    ASSERT_FALSE(reserved.ok());
    EXPECT_EQ(reserved.error().message, "No se pudo reservar un evento: disco lleno");
    // RAISE(ABORT) would leave an open transaction behind, so this shows that the reservation
    // rolled it back.
    EXPECT_FALSE(guard.conn().in_transaction());
  }
  // The time already written for a is gone again: a batch is reserved whole or, on an error, not
  // at all.
  EXPECT_EQ(column("a", "next_retry_at"), "NULL");
}

}  // namespace
}  // namespace mq::sync_outbox
