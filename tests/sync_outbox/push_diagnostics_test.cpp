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
  exec("UPDATE sync_events SET payload_json = '{\"cash_reservation\":{\"id\":1}}' WHERE event_id = 'c-1'");
  EXPECT_TRUE(pending());  // dismissed still counts
  exec("UPDATE sync_events SET status = 'applied'");
  EXPECT_FALSE(pending());
  exec("UPDATE sync_events SET status = 'failed', payload_json = 'not json'");
  EXPECT_TRUE(pending());
  exec("DELETE FROM sync_events WHERE 1");
  queue({ev("c-2", "box.opened")});
  exec("INSERT INTO cash_cycle_wire_events (event_id, empresa_id, payload_json) VALUES ('c-2', 1, '{}')");
  EXPECT_TRUE(pending());
  exec("DROP TABLE cash_cycle_wire_events");
  exec("DROP TABLE cash_cycle_events");
  exec("DROP TABLE cash_cycle_reservations");
  EXPECT_FALSE(pending());
}

}  // namespace
}  // namespace mq::testing
