// The retry schedule of pushed events: the wait by attempts with its fixed
// spread, the stored message and which rows it touches.
#include <gtest/gtest.h>

#include <string>

#include "sync_outbox/outbox_queue_fixture.hpp"
#include "sync_outbox/push_retry.hpp"

namespace mq::sync_outbox {
namespace {

TEST(OutboxRetryDelay, GrowsWithAttemptsAndSpreadsByEventId) {
  // Byte sums mod 21: "ev-3" 0, "ev-13" 7, "ev-2" 20.
  struct Case { const char* id; std::int64_t attempts; std::int64_t seconds; };
  // The base wait is 30, 120, 600, 1800 and then 3600 seconds for 0 to 4 attempts, and the
  // remainder is added as a percentage with the fraction dropped: ev-13 after one attempt waits
  // 120 + 8.4, so 128. A negative count is treated as 0, and 40 attempts still use 3600, which
  // with 20 percent gives 4320.
  const Case cases[] = {
      {"ev-3", -1, 30},  {"ev-3", 0, 30},     {"ev-2", 0, 36},     {"ev-13", 1, 128},  {"ev-13", 2, 642},
      {"ev-3", 3, 1800}, {"ev-2", 3, 2160},   {"ev-13", 4, 3852},  {"ev-2", 40, 4320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " after " + std::to_string(c.attempts));
    EXPECT_EQ(outbox_retry_delay(c.id, c.attempts).count(), c.seconds);
  }
}

class PushRetryTest : public testing::OutboxQueueTest {
 protected:
  // "ahora" is deliberately no time: it must land in updated_at as given, while next_retry_at
  // still comes out as a real time and so cannot be derived from it.
  Result<void> retry(const std::string& id, const std::string& message) {
    auto guard = database().lock();
    return schedule_outbox_retry(guard.conn(), id, message, "ahora");
  }
};

TEST_F(PushRetryTest, OpenEventsWaitTheirTurnAndClosedOnesStay) {
  struct Case { const char* status; int attempts; bool rescheduled; const char* next; };
  // The wait uses the attempts before this failure is counted: 2 attempts give 600 + 42 seconds
  // and are then stored as 3. For in_flight, 4 attempts give 3600 + 252, one hour, four minutes
  // and twelve seconds, and the event returns to pending.
  const Case cases[] = {
      {"pending", 2, true, "2026-05-01T12:10:42+00:00"},  // ev-13: 600 + 42
      {"failed", 0, true, "2026-05-01T12:00:32+00:00"},   // 30 + 2
      {"in_flight", 4, true, "2026-05-01T13:04:12+00:00"},
      {"applied", 1, false, "NULL"},
      {"failed_permanent", 1, false, "NULL"},
      {"dismissed", 1, false, "NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    exec("DELETE FROM sync_events WHERE 1");
    queue({testing::ev("ev-13", "sale.created", c.status)});
    exec("UPDATE sync_events SET attempts = " + std::to_string(c.attempts));
    ASSERT_TRUE(retry("ev-13", "sin conexión").ok());
    // Closed events must stay untouched in every column checked here, so a late failure cannot
    // reopen an event already applied or dismissed.
    EXPECT_EQ(column("ev-13", "status"), c.rescheduled ? "pending" : c.status);
    EXPECT_EQ(column("ev-13", "attempts"), std::to_string(c.attempts + (c.rescheduled ? 1 : 0)));
    EXPECT_EQ(column("ev-13", "next_retry_at"), c.next);
    EXPECT_EQ(column("ev-13", "error_message"), c.rescheduled ? "sin conexión" : "NULL");
    EXPECT_EQ(column("ev-13", "updated_at"), c.rescheduled ? "ahora" : "2026-05-01T10:00:00+00:00");
  }
  EXPECT_TRUE(retry("missing", "x").ok()) << "a missing event is no error";
}

TEST_F(PushRetryTest, StoredMessageIsCutAtFiveHundredCharactersAndMasked) {
  queue({testing::ev("e", "box.opened"), testing::ev("t", "box.closed")});
  std::string long_message;
  // Each group is four characters but five bytes, as ñ takes two in UTF-8, which sets a limit in
  // characters apart from one in bytes.
  for (int i = 0; i < 130; ++i) long_message += "ñu, ";  // 520 characters
  ASSERT_TRUE(retry("e", long_message).ok());
  // 500 characters are 125 groups, or 625 bytes. A cut at 500 bytes would keep only 100 groups.
  EXPECT_EQ(column("e", "error_message"), long_message.substr(0, 500 / 4 * 5));
  // The token is inside JSON text within the message; only its absence is checked, not the mask
  // that replaces it.
  ASSERT_TRUE(retry("t", R"(401: {"access_token":"tok-secreto-123"})").ok());
  EXPECT_EQ(column("t", "error_message").find("tok-secreto-123"), std::string::npos);
}

}  // namespace
}  // namespace mq::sync_outbox
