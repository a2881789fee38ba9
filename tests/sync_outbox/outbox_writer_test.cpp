// The one outbox writer: the stored row, its canonical payload text and hash.
#include <gtest/gtest.h>

#include <string>

#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "support/shop_fixture.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq {
namespace {

using json::Json;

class OutboxWriterTest : public testing::ShopFixture {
 protected:
  // Event id and, by default, device id are passed empty, which leaves it to the writer to fill
  // them in. The other fields are fixed, so the tests can compare whole rows.
  Result<sync_outbox::StoredEvent> write(const Json& payload, std::string_view device_id = {}) {
    auto g = database().lock();
    return sync_outbox::write_outbox_event(
        g.conn(),
        sync_outbox::OutboxEvent{.empresa_id = 3, .type = "thing.changed", .local_entity_id = "entity-1",
                                 .occurred_at = "2025-03-01T14:05:09+00:00", .event_id = {}, .device_id = device_id},
        payload);
  }
};

TEST_F(OutboxWriterTest, PayloadIsCompactWithSortedKeysAtEveryLevel) {
  // Keys are added out of order on purpose. The expected order is by bytes, so "Mayúscula" comes
  // before "alfa" because 'M' (0x4D) is below 'a' (0x61). The object inside the array is sorted
  // too, and 3.0 keeps its decimal instead of turning into 3.
  Json payload = Json::object();
  payload["zeta"] = 3.0;
  payload["alfa"] = Json{{"b", 1}, {"a", Json::array({Json{{"y", nullptr}, {"x", "ñ\"\\\n"}}})}};
  payload["Mayúscula"] = true;
  payload["entero"] = -7;
  const auto stored = write(payload, "dev-fixed");
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  const std::string expected =
      "{\"Mayúscula\":true,\"alfa\":{\"a\":[{\"x\":\"ñ\\\"\\\\\\n\",\"y\":null}],\"b\":1},\"entero\":-7,\"zeta\":3.0}";
  EXPECT_EQ(stored->payload_json, expected);
  // The returned text, the stored text and both hashes are held against the same expected string,
  // so the caller's copy cannot drift from the row.
  EXPECT_EQ(text_of("SELECT payload_json FROM sync_events"), expected);
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(expected));
  EXPECT_EQ(stored->payload_hash, sha256sum_of(expected));
  // substr counts from 1, so position 15 is the version digit of a hyphenated UUID, and '4' marks
  // a random one.
  EXPECT_EQ(text_of("SELECT event_id = '" + stored->event_id + "' AND length(event_id) = 36 AND "
                    "substr(event_id, 15, 1) = '4' FROM sync_events"),
            "1");
  // COALESCE answers 'nulls' only if all four columns are NULL; a value in any of them would
  // appear in its place. Both created_at and updated_at repeat occurred_at.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || device_id || '|' || local_entity_id || '|' || type || '|' || "
                    "status || '|' || attempts || '|' || occurred_at || '|' || created_at || '|' || updated_at || '|' "
                    "|| COALESCE(last_attempt_at, remote_id, error_message, next_retry_at, 'nulls') FROM sync_events"),
            "3|dev-fixed|entity-1|thing.changed|pending|0|2025-03-01T14:05:09+00:00|2025-03-01T14:05:09+00:00|"
            "2025-03-01T14:05:09+00:00|nulls");
}

TEST_F(OutboxWriterTest, DeviceIdIsTheStoredOneUnlessGiven) {
  // REPLACE matters if app_meta already has a device_id: the known value has to win for the
  // comparison below.
  exec("INSERT OR REPLACE INTO app_meta VALUES ('device_id', '11111111-2222-4333-8444-555555555555', 'x')");
  ASSERT_TRUE(write(Json::object()).ok());
  EXPECT_EQ(text_of("SELECT device_id FROM sync_events"), "11111111-2222-4333-8444-555555555555");
}

TEST_F(OutboxWriterTest, AFailedInsertAnswersTheEngineText) {
  // The trigger makes the insert fail inside SQLite with a known text, which must reach the caller
  // unchanged and leave no row behind.
  exec("CREATE TRIGGER refuse_events BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  const auto stored = write(Json::object());
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, "lleno");
  EXPECT_EQ(count("sync_events"), 0);
}

TEST(PayloadHash, MatchesKnownDigests) {
  // Fixed digests check the hash function without any other tool, and show that empty input has a
  // digest of its own rather than an empty answer.
  EXPECT_EQ(crypto::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace mq
