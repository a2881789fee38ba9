// The short code a push keeps of its outcome, and the cash-turn work that
// makes a push refresh the turn first.
#include <gtest/gtest.h>

#include "core/db/conn.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"
#include "sync_outbox/push_diagnostics.hpp"

namespace mq::testing {
namespace {

TEST(CashChannelErrorCode, FirstMatchingRuleWins) {
  struct Case { const char* text; const char* code; };
  // The order of the rules decides, not the position in the text: CASH_RESERVATION_REQUIRED wins
  // although BOX_OWNER_MISMATCH stands before it. Empty text gives PENDING_UPLOAD, while that same
  // word as input is an unknown error. A 503 is folded into HTTP_5XX but 401 and 409 keep their
  // number, and "HTTP 4" is too short to be a status.
  const Case cases[] = {
      {"", "PENDING_UPLOAD"},
      {"PENDING_UPLOAD", "SYNC_ERROR"},
      {"BOX_NOT_FOUND: la caja no existe", "BOX_NOT_FOUND"},
      {"x BOX_OWNER_MISMATCH y CASH_RESERVATION_REQUIRED", "CASH_RESERVATION_REQUIRED"},
      {"Error del servidor HTTP 503 al enviar", "HTTP_5XX"},
      {"HTTP_5XX", "HTTP_5XX"},
      {"HTTP 401", "HTTP_401"},
      {"HTTP_409", "HTTP_409"},
      {"HTTP 4", "SYNC_ERROR"},
      {"Error de conexion", "SYNC_ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_outbox::normalize_cash_channel_error(c.text), c.code) << c.text;
}

class CashWorkTest : public OutboxQueueTest {
 protected:
  // A failed query is reported by the expectation and then answered as false, because reading the
  // value of a failed result must be avoided.
  bool pending() {
    auto guard = database().lock();
    auto answer = sync_outbox::cash_cycle_work_pending(guard.conn(), 1);
    EXPECT_TRUE(answer.ok()) << answer.error().message;
    return answer.ok() && *answer;
  }
};

TEST_F(CashWorkTest, UnconfirmedCashEventsAndReservationsCount) {
  EXPECT_FALSE(pending());
  queue({ev("c-1", "sale.created", "dismissed")});
  EXPECT_FALSE(pending());
  // The same dismissed event starts to count once its payload holds a reservation; only applied,
  // set next, ends it.
  exec("UPDATE sync_events SET payload_json = '{\"cash_reservation\":{\"id\":1}}' WHERE event_id = 'c-1'");
  EXPECT_TRUE(pending());  // dismissed still counts
  exec("UPDATE sync_events SET status = 'applied'");
  EXPECT_FALSE(pending());
  // A payload that cannot be parsed counts as open work and is not reported as a query error.
  exec("UPDATE sync_events SET status = 'failed', payload_json = 'not json'");
  EXPECT_TRUE(pending());
  exec("DELETE FROM sync_events WHERE 1");
  queue({ev("c-2", "box.opened")});
  exec("INSERT INTO cash_cycle_wire_events (event_id, empresa_id, payload_json) VALUES ('c-2', 1, '{}')");
  EXPECT_TRUE(pending());
  // Without the three cash tables the answer is a plain false rather than an error, even though
  // the event c-2 is still queued.
  exec("DROP TABLE cash_cycle_wire_events");
  exec("DROP TABLE cash_cycle_events");
  exec("DROP TABLE cash_cycle_reservations");
  EXPECT_FALSE(pending());
}

// The question is asked at every push: it reads the index of open cash
// work, never the payloads of the whole queue, however many rows are open.
TEST_F(CashWorkTest, TheQuestionReadsOnlyTheOpenCashWorkIndex) {
  // Fills the queue with 2000 sales, the 1000 even ones pending, none with a cash reservation. The
  // answer must be false, and the plan below shows how it is reached.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
       "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, created_at, updated_at) SELECT 'q-' || i, 1, 'dev-desk', 'ent-' || i, 'sale.created', "
       "'o', 'h', '{\"sale\":{}}', CASE WHEN i % 2 = 0 THEN 'pending' ELSE 'applied' END, 'c', 'u' FROM n;");
  EXPECT_FALSE(pending());
  // Taken after the call to pending(), which locks the database itself.
  auto guard = database().lock();
  auto plan = guard.conn().prepare(std::string("EXPLAIN QUERY PLAN ") + sync_outbox::kOpenCashWorkEventSql);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  // Column 3 of each EXPLAIN QUERY PLAN row is its readable detail. The rows are joined so that
  // the index may be named in any step, and the whole plan is printed on failure.
  std::string details;
  while (plan->step().value()) details += plan->text(3) + "\n";
  EXPECT_NE(details.find("INDEX idx_sync_events_open_cash_work"), std::string::npos) << details;
}

}  // namespace
}  // namespace mq::testing
