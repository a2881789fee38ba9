// The outbox rows as the push reads them: the batch with the push's device
// standing in, the origin event of a sale, the count of sale events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_fixture.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::sync_outbox {
namespace {

// ?1 is the device of the push and ?2 the company. TRIM and NULLIF turn a blank device into NULL,
// for which COALESCE puts in ?1. The order by created_at decides where the bad row of the first
// test falls.
constexpr std::string_view kPushBatchSql =
    "SELECT e.event_id, e.empresa_id, COALESCE(NULLIF(TRIM(e.device_id), ''), ?1) AS device_id, e.local_entity_id, "
    "e.type, e.payload_hash, e.payload_json FROM sync_events e WHERE e.status = 'pending' AND e.empresa_id = ?2 "
    "ORDER BY e.created_at";

class OutboxBatchTest : public testing::AppFixture {
 protected:
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // The device, payload and type are SQL expressions, so callers bring their own quotes and can
  // also pass a BLOB. The rest follows from the id: "e1" gives the entity "sale-e1", the hash
  // "he1" and the created_at "e1". The status is left to the table's default, which the batch
  // query must find as pending.
  void add_event(const std::string& id, const std::string& device, const std::string& payload,
                 const std::string& type = "'sale.created'") {
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, created_at, updated_at) VALUES ('" + id + "', 1, " + device + ", 'sale-" + id + "', " + type +
         ", 'o', 'h" + id + "', " + payload + ", '" + id + "', 'u')");
  }
};

TEST_F(OutboxBatchTest, OutboxBatchStandsInThePushDeviceAndFailsWholeOnOneBadRow) {
  // Three blanks are trimmed to nothing, so this row comes back with "dev-push"; e2 has a device
  // and keeps it.
  add_event("e1", "'   '", "'{}'");
  add_event("e2", "'dev-x'", "'{\"a\":1}'", "'box.opened'");
  auto guard = database().lock();
  auto& c = guard.conn();
  const std::vector<db::SqlValue> values = {std::string("dev-push"), std::int64_t{1}};

  const auto batch = read_outbox_batch(c, kPushBatchSql, values).value();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].device_id, "dev-push");
  EXPECT_EQ(batch[0].local_entity_id, "sale-e1");
  EXPECT_EQ(batch[1].device_id, "dev-x");
  EXPECT_EQ(batch[1].type, "box.opened");
  EXPECT_EQ(batch[1].payload_json, "{\"a\":1}");

  // "e15" sorts between "e1" and "e2" as text, which puts this row in the middle of the batch. Its
  // payload is a BLOB literal, and SQLite keeps it as a BLOB. The guard is already held, so the
  // statement goes straight to the connection.
  ASSERT_TRUE(c.exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, created_at, updated_at) VALUES "
                     "('e15', 1, 'd', 'x', 't', 'o', 'h', X'7B7D', 'e15', 'u')")
                  .ok());
  EXPECT_FALSE(read_outbox_batch(c, kPushBatchSql, values).ok()) << "the middle row's payload is no text";
}

TEST_F(OutboxBatchTest, OriginEventOfTheCompanyOrNone) {
  add_event("e1", "'dev-a'", "'{}'");
  add_event("e2", "'dev-a'", "'{}'", "'sale.updated'");
  // The device is a BLOB here, so the row matches the search but can't be read as text.
  add_event("e3", "X'00'", "'{}'");
  auto guard = database().lock();
  auto& c = guard.conn();
  const auto origin = read_sale_origin_event(c, 1, "e1").value();
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->local_entity_id, "sale-e1");
  EXPECT_EQ(origin->device_id, "dev-a");
  EXPECT_EQ(origin->payload_hash, "he1");
  // A NULL remote id reads as no value, not as an empty string.
  EXPECT_EQ(origin->remote_id, std::nullopt);
  // Another company's event is an empty optional inside a successful result.
  EXPECT_FALSE(read_sale_origin_event(c, 2, "e1").value());
  EXPECT_FALSE(read_sale_origin_event(c, 1, "e2").value()) << "not a sale.created event";
  EXPECT_FALSE(read_sale_origin_event(c, 1, "e3").ok()) << "an unreadable device is a failure, not no row";
}

TEST(OutboxBatch, CountsSaleCreatedEventsByTheExactType) {
  std::vector<OutboxRow> rows(5);
  // Only the first and the last match. The fourth has a trailing blank, which shows that the type
  // is compared whole and untrimmed.
  const char* types[] = {"sale.created", "sale.cancelled", "sale.sri_updated", "sale.created ", "sale.created"};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].type = types[i];
  EXPECT_EQ(count_sale_created_events(rows), 2u);
}

}  // namespace
}  // namespace mq::sync_outbox
