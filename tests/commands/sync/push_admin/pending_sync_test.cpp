// pending_sync_count through the command road.
#include <gtest/gtest.h>

#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {
namespace {

class PendingSyncTest : public SaleFixture {
 protected:
  // next_retry_sql goes in as SQL, so callers pass NULL or a literal with its own quotes.
  void add_event(const char* id, std::int64_t empresa_id, const char* type, const char* status,
                 const char* next_retry_sql) {
    exec(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, attempts, next_retry_at, created_at, updated_at) "
                     "VALUES ('{}', {}, 'd', 'x', '{}', 'x', 'h', '{{}}', '{}', 0, {}, 'x', 'x')",
                     id, empresa_id, type, status, next_retry_sql));
  }
};

TEST_F(PendingSyncTest, CountsDueRowsOfPushedTypesOfEveryCompany) {
  // Counts are compared as differences, so events already present after the set-up do not matter.
  const std::int64_t before = ok("pending_sync_count").get<std::int64_t>();
  add_event("e1", 1, "sale.created", "pending", "NULL");
  add_event("e2", 1, "payment.created", "failed", "'2025-03-01T14:04:09Z'");
  add_event("e3", 2, "order.table_moved", "pending", "NULL");
  add_event("e4", 1, "client.created", "failed", "'2025-03-01T14:06:09+00:00'");
  add_event("e5", 1, "unit.updated", "pending", "NULL");
  for (const char* status : {"in_flight", "failed_permanent", "synced", "dismissed"}) {
    // The status doubles as the event id, which keeps the ids distinct.
    add_event(status, 1, "sale.created", status, "NULL");
  }
  // Due are e1, e2 (its time has passed) and e3, although it belongs to company 2. e4 is not due
  // yet, and unit.updated is not a counted type.
  EXPECT_EQ(ok("pending_sync_count").get<std::int64_t>() - before, 3);
  // Due by the program's clock, not the machine's.
  set_clock("2025-03-01T14:06:09+00:00");
  // e4 joins at exactly its retry time, so the limit is inclusive.
  EXPECT_EQ(ok("pending_sync_count").get<std::int64_t>() - before, 4);
}

}  // namespace
}  // namespace mq::testing
