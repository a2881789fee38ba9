// The failed and stuck counts, the failed list and the re-queueing of
// events, through the command road.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "commands/sync/push_admin/outbox_admin_fixture.hpp"

namespace mq::testing {
namespace {

// Only names the group; its set-up and helpers come from OutboxAdminFixture.
class FailedSyncEventsTest : public OutboxAdminFixture {};

TEST_F(FailedSyncEventsTest, WhichEventsCountAsOpenFailedAndStuck) {
  struct Case {
    OutboxRow row;
    // open is checked against pending_count, failed against both failed_sync_count and the failed
    // list, and stuck against stuck_count.
    bool open, failed, stuck;
  };
  // An open event counts as failed once it has a failed status, an attempt or a message that is
  // not blank; spaces alone do not count. It is stuck with a failed status or enough attempts: 3
  // are too few, 5 suffice. Finished events and those of another company count nowhere, whatever
  // their attempts or message.
  const Case cases[] = {
      {{.id = "fresh"}, true, false, false},
      {{.id = "tried-3", .attempts = 3}, true, true, false},
      {{.id = "tried-5", .attempts = 5}, true, true, true},
      {{.id = "failed", .status = "failed"}, true, true, true},
      {{.id = "permanent", .status = "failed_permanent"}, true, true, true},
      {{.id = "in-flight", .status = "in_flight", .attempts = 1}, true, true, false},
      {{.id = "blank-error", .error = "   "}, true, false, false},
      {{.id = "noted", .error = "HTTP 503"}, true, true, false},
      {{.id = "applied", .status = "applied", .attempts = 7, .error = "x"}, false, false, false},
      {{.id = "dismissed", .status = "dismissed", .attempts = 7}, false, false, false},
      {{.id = "skipped", .status = "skipped", .attempts = 7}, false, false, false},
      {{.id = "elsewhere", .status = "failed", .empresa_id = 2}, false, false, false},
  };
  // Totals are added up from the flags, so a new case needs no other edit. As the table stands
  // they come to 8 open, 6 failed and 3 stuck. They are compared without a baseline, so the
  // fixture must start with no open events.
  std::int64_t open = 0, failed = 0, stuck = 0;
  std::set<std::string> listed;
  for (const auto& c : cases) {
    add_event(c.row);
    open += c.open;
    failed += c.failed;
    stuck += c.stuck;
    if (c.failed) listed.insert(c.row.id);
  }
  EXPECT_EQ(ok("failed_sync_count"), failed);
  const json::Json summary = ok("get_sync_summary");
  EXPECT_EQ(summary["pending_count"], open);
  EXPECT_EQ(summary["stuck_count"], stuck);
  const auto ids = failed_ids();
  // Compared as sets, because the order of the list is not the subject here.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), listed);
}

TEST_F(FailedSyncEventsTest, ListsTheNewest200WithTheirDetail) {
  // Row i gets an updated_at of i seconds after 10:00, so the times are all different and rise
  // with the number: 205 / 60 is 3 and 205 % 60 is 25, which gives 10:03:25. created_at is equal
  // for all rows and cannot decide the order.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
       "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, attempts, created_at, updated_at) SELECT printf('ev-%03d', i), 1, 'd', 'x', "
       "'client.created', 'o', 'h', '{}', 'failed', 2, 'c', printf('2025-03-01T10:%02d:%02d+00:00', i / 60, i % 60) "
       "FROM n");
  const json::Json list = ok("get_failed_sync_events");
  // Fatal on a wrong size, since front() and back() below need a list that is not empty.
  ASSERT_EQ(list.size(), 200u);
  // The dumped text fixes the names and order of the fields as well as their values. The insert
  // sets no error_message, and the list answers it as empty text rather than null.
  EXPECT_EQ(list.front().dump(),
            R"({"event_id":"ev-205","event_type":"client.created","can_dismiss":true,"attempts":2,"status":"failed",)"
            R"("error_message":"","created_at":"c","updated_at":"2025-03-01T10:03:25+00:00"})");
  // 205 rows less the 200 listed leaves out the five oldest, ev-001 to ev-005.
  EXPECT_EQ(list.back()["event_id"], "ev-006");
}

TEST_F(FailedSyncEventsTest, RetryingAllLeavesHeldAndUndoneEventsAlone) {
  // The pair "undone" and "refused-undo" differs in the message's first word: REVERTIDO keeps an
  // event out of the retry, REVERSION_FALLIDA does not.
  const OutboxRow rows[] = {
      {.id = "failed", .status = "failed", .attempts = 2, .error = "HTTP 503"},
      {.id = "permanent", .status = "failed_permanent", .attempts = 1, .error = "INVALID"},
      {.id = "tried", .attempts = 3},
      {.id = "held", .status = "in_flight", .attempts = 1},
      {.id = "undone", .type = "payment.updated", .status = "failed_permanent", .attempts = 1,
       .error = "REVERTIDO PAYMENT_STALE: cambió"},
      {.id = "refused-undo", .type = "payment.deleted", .status = "failed_permanent", .attempts = 1,
       .error = "REVERSION_FALLIDA PAYMENT_STALE: cambió"},
      {.id = "applied", .status = "applied", .attempts = 1},
      {.id = "elsewhere", .status = "failed", .attempts = 1, .empresa_id = 2},
  };
  for (const auto& r : rows) add_event(r);
  for (const char* blank : {"", "  "}) {
    SCOPED_TRACE(blank);
    // A blank id means all events. The four are failed, permanent, tried and refused-undo. The
    // second round counts them again although they are already queued, even "tried", which by then
    // has no attempts and no message, so the retry takes more than the failed list shows.
    EXPECT_EQ(ok("retry_failed_sync_event", {{"eventId", blank}}), 4);
  }
  // A queued event starts afresh: no attempts, no waiting time and a new updated_at. Its message
  // is the one thing kept, so each check adds its own.
  const std::string queued = std::string("pending|0|NULL|") + kNowText + "|";
  EXPECT_EQ(event_state("failed"), queued + "HTTP 503");
  EXPECT_EQ(event_state("permanent"), queued + "INVALID");
  EXPECT_EQ(event_state("tried"), queued + "NULL");
  EXPECT_EQ(event_state("refused-undo"), queued + "REVERSION_FALLIDA PAYMENT_STALE: cambió");
  // Fits the four rows below because each was seeded with one attempt. The old updated_at shows
  // that they were not written at all.
  const std::string untouched = "|1|2025-03-01T12:00:00+00:00|2025-03-01T10:00:00+00:00|";
  EXPECT_EQ(event_state("held"), "in_flight" + untouched + "NULL");
  EXPECT_EQ(event_state("undone"), "failed_permanent" + untouched + "REVERTIDO PAYMENT_STALE: cambió");
  EXPECT_EQ(event_state("applied"), "applied" + untouched + "NULL");
  EXPECT_EQ(event_state("elsewhere"), "failed" + untouched + "NULL");

  // A queued event keeps its old message, so it stays listed until pushed.
  const json::Json list = ok("get_failed_sync_events");
  const auto failed = std::find_if(list.begin(), list.end(), [](const auto& e) { return e["event_id"] == "failed"; });
  // Must be fatal, as the lines below dereference the iterator.
  ASSERT_NE(failed, list.end());
  EXPECT_EQ((*failed)["attempts"], 0);
  EXPECT_EQ((*failed)["error_message"], "HTTP 503");
}

TEST_F(FailedSyncEventsTest, RetryingOneTakesAnyOpenEventOfTheCompany) {
  const OutboxRow rows[] = {
      {.id = "held", .status = "in_flight", .attempts = 1},
      {.id = "undone", .type = "payment.deleted", .status = "failed_permanent", .attempts = 1,
       .error = "REVERTIDO FORBIDDEN: no"},
      {.id = "applied", .status = "applied", .attempts = 1},
      {.id = "elsewhere", .status = "failed", .attempts = 1, .empresa_id = 2},
  };
  for (const auto& r : rows) add_event(r);
  struct Case { const char* id; std::int64_t queued; };
  // Asked by name, an event in flight is queued, though retrying all leaves it alone; an undone
  // correction stays out both ways. " held" matches nothing, so a non-blank id is used without
  // trimming.
  const Case cases[] = {{"undone", 0}, {"applied", 0}, {"elsewhere", 0}, {"missing", 0}, {" held", 0}, {"held", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ok("retry_failed_sync_event", {{"eventId", c.id}}), c.queued);
  }
  EXPECT_EQ(event_state("held"), std::string("pending|0|NULL|") + kNowText + "|NULL");
  // The inner query fixes the order by id (applied, elsewhere, undone) before the statuses are
  // joined, which makes the text predictable.
  EXPECT_EQ(text_of("SELECT group_concat(status) FROM (SELECT status FROM sync_events WHERE event_id != 'held' "
                    "ORDER BY event_id)"),
            "applied,failed,failed_permanent");
}

TEST_F(FailedSyncEventsTest, UnsentSalesCountsEachTriedSaleTheCloudLacks) {
  add_sale("unsent", kUser, "2025-03-01T09:00:00+00:00", 10);
  add_sale("in-cloud", kUser, "2025-03-01T09:00:00+00:00", 10);
  add_sale("removed", kUser, "2025-03-01T09:00:00+00:00", 10, "2025-03-01T09:30:00+00:00");
  add_sale("paid-later", kUser, "2025-03-01T09:00:00+00:00", 10);
  add_sale("untried", kUser, "2025-03-01T09:00:00+00:00", 10);
  exec("UPDATE sales SET remote_id = 77 WHERE local_id = 'in-cloud'");
  add_payment({"pay-unsent", "unsent", kCash, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});
  add_payment({"pay-later", "paid-later", kCash, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});
  // Sales are counted, not events. "unsent" has two tried events but counts once, and "paid-later"
  // counts through its payment's event alone. "untried" stays out: its open event has no attempt,
  // the tried one is dismissed, and sale.cancelled is not a type that counts.
  const OutboxRow rows[] = {
      {.id = "s1", .type = "sale.created", .attempts = 1, .entity = "unsent"},
      {.id = "s1-pay", .type = "payment.created", .attempts = 2, .entity = "pay-unsent"},
      {.id = "s2", .type = "sale.created", .status = "failed", .attempts = 1, .entity = "in-cloud"},
      {.id = "s3", .type = "sale.created", .attempts = 1, .entity = "removed"},
      {.id = "s4-pay", .type = "payment.deleted", .status = "failed_permanent", .attempts = 1, .entity = "pay-later"},
      {.id = "s5", .type = "sale.created", .entity = "untried"},
      {.id = "s5-done", .type = "sale.created", .status = "dismissed", .attempts = 3, .entity = "untried"},
      {.id = "other-type", .type = "sale.cancelled", .attempts = 3, .entity = "untried"},
  };
  for (const auto& r : rows) add_event(r);
  // The two are "unsent" and "paid-later". "in-cloud" has a remote_id, and "removed" is left out
  // although its event was tried.
  EXPECT_EQ(ok("failed_unsent_sales_count"), 2);
}

TEST_F(FailedSyncEventsTest, ReadFailuresAnswerTheirSentences) {
  // With the table gone, every query on it fails, which reaches the error answer of each command
  // without any injected fault.
  exec("DROP TABLE sync_events");
  struct Case { const char* name; json::Json args; const char* sentence; };
  // The text after the colon is shared; the part before it tells which command failed. Retrying
  // one event and retrying all use the same opening, so both forms are listed.
  const Case cases[] = {
      {"failed_sync_count", json::Json::object(), "Error: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
      {"get_failed_sync_events", json::Json::object(), "Error consultando eventos: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
      {"failed_unsent_sales_count", json::Json::object(), "Error consultando ventas: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
      {"retry_failed_sync_event", {{"eventId", ""}}, "Error reencolando: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
      {"retry_failed_sync_event", {{"eventId", "e"}}, "Error reencolando: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
      {"get_sync_summary", json::Json::object(),
       "Error contando los eventos de sincronización: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(c.name, c.args), c.sentence);
  }
  // Still answers an empty list with the table gone, so it does not depend on sync_events.
  EXPECT_EQ(ok("get_recoverable_expenses").dump(), "[]");
}

}  // namespace
}  // namespace mq::testing
