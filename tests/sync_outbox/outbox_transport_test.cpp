// The reserved rows as they leave: their reservation and check, and the
// wire form of each event, against Python's uuid, json and hashlib.
#include <gtest/gtest.h>

#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/json/writer.hpp"
#include "support/escpos_oracle.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"
#include "sync_outbox/outbox_transport.hpp"

namespace mq::sync_outbox {
namespace {

// uuid.uuid5(NAMESPACE_OID, name) of each name, one a line; names handed
// over NUL-separated.
std::vector<std::string> python_uuid5(const std::filesystem::path& scratch, const std::vector<std::string>& names) {
  {
    // The inner scope closes this stream, and so flushes it, before the Python process started
    // below opens the same file. Binary mode keeps the UTF-8 and NUL bytes exactly as given.
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    // The separator goes before each name except the first, so n names give n fields and an empty
    // name survives as an empty field. A plain "\0" literal would stream as an empty C string,
    // hence the one-character std::string.
    for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : std::string(1, '\0')) << names[i];
  }
  // The script sits in single quotes and therefore uses only double quotes inside. The scratch
  // path is single-quoted too, so it must not contain a single quote itself.
  const std::string command =
      "/usr/bin/python3 -c 'import uuid,sys\n"
      "for n in open(sys.argv[1],\"rb\").read().decode(\"utf-8\").split(\"\\0\"): "
      "print(uuid.uuid5(uuid.NAMESPACE_OID, n))' '" + scratch.string() + "'";
  // Python prints one UUID a line in the order of the names, so index i here answers names[i]; the
  // caller still compares the sizes before it relies on that.
  std::vector<std::string> out;
  std::istringstream lines(testing::run_capture(command));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

TEST(CanonicalUuidText, KeepsUuidsAndNamesEverythingElseLikePython) {
  // Accepted spellings come back byte for byte rather than normalized: upper case, missing
  // hyphens, braces and the urn prefix all stay as they were.
  const char* kept[] = {"6BA7B812-9DAD-11D1-80B4-00C04FD430C8", "6ba7b8129dad11d180b400c04fd430c8",
                        "{6ba7b812-9dad-11d1-80b4-00c04fd430c8}", "urn:uuid:6ba7b812-9dad-11d1-80b4-00c04fd430c8"};
  for (const char* text : kept) EXPECT_EQ(canonical_uuid_text(text), text);

  // Besides plain names these are near misses, each broken in one place: a '+' where a hyphen
  // belongs, a 'g' among the hex digits, an opening brace without its closing one, a urn prefix
  // with nothing after it. Each must be treated as a name and hashed whole, prefix and brace
  // included.
  const std::vector<std::string> named = {
      "42", "", "sale-abc", "ñandú 🧾", "6ba7b812-9dad-11d1-80b4-00c04fd430c",  // one digit short
      "6ba7b812+9dad-11d1-80b4-00c04fd430c8", "6ba7b812-9dad-11d1-80b4-00c04fd430cg",
      "{6ba7b812-9dad-11d1-80b4-00c04fd430c8", "urn:uuid:"};
  testing::TempDir dir;
  const auto expected = python_uuid5(dir.path() / "names", named);
  // Fatal on purpose: the loop indexes expected by the positions of named, and a shorter answer
  // would be read past its end.
  ASSERT_EQ(expected.size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(named[i]);
    EXPECT_EQ(canonical_uuid_text(named[i]), expected[i]);
    // A second call must give the same text, so the id depends on the name alone and an entity
    // sent twice keeps one identity.
    EXPECT_EQ(canonical_uuid_text(named[i]), canonical_uuid_text(named[i]));
  }
}

// Builds a row by hand, without a database. The hash of 64 'a' is not the digest of any payload
// used here, so a test can tell a stored hash that was passed on from one that was computed again;
// the entity id "42" is not a UUID, so its conversion shows as well.
OutboxRow wire_row(std::string type, std::string payload) {
  OutboxRow r;
  r.event_id = "ev-1";
  r.empresa_id = 1;
  r.device_id = "dev";
  r.local_entity_id = "42";
  r.type = std::move(type);
  r.payload_hash = std::string(64, 'a');
  r.payload_json = std::move(payload);
  return r;
}

TEST(OutboxWireEvent, RevisionTypesCarryTheirOperationVersion) {
  struct Case { const char* type; bool versioned; };
  // The version follows the whole type, not its ending: payment.updated carries one while
  // expense.updated and order.updated do not.
  const Case cases[] = {{"client.updated", true},   {"payment.updated", true}, {"sale.sri_updated", true},
                        {"sale_return.sri_updated", true}, {"payment.deleted", false}, {"expense.updated", false},
                        {"order.updated", false},   {"sale.created", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto wire = build_outbox_wire_event(wire_row(c.type, R"({"x":1})"), "2026-01-01T00:00:00Z").value();
    EXPECT_EQ(wire.contains("operation_version"), c.versioned);
    if (c.versioned) {
      EXPECT_EQ(wire.at("operation_version"), 2);
    }
    // For these types the stored hash is only prefixed. The 64 'a' come back although they do not
    // match the payload {"x":1}.
    EXPECT_EQ(wire.at("payload_hash"), "sha256:" + std::string(64, 'a'));
    EXPECT_EQ(wire.at("occurred_at"), "2026-01-01T00:00:00Z");
    // "42" is not a UUID, so the wire carries the name-based one that the test above compares with
    // Python's.
    EXPECT_EQ(wire.at("local_entity_id"), canonical_uuid_text("42"));
  }
  // A payload cut off in the middle gives an error result instead of an event with an empty or
  // partial payload.
  const auto bad = build_outbox_wire_event(wire_row("sale.created", "{\"x\":"), "t");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Evento local con JSON inválido; se conserva sin enviar.");
}

TEST(OutboxWireEvent, CashPayloadsAreHashedAsSentWithSortedKeys) {
  testing::TempDir dir;
  // The first text stresses the number and key forms: 1.50 has to be written as 1.5, the keys of
  // the nested object are out of order too, and 12345678901234567 is above 2^53, so passing it
  // through a double could change it. The second has quotes and a backslash that must be escaped
  // again.
  const char* payloads[] = {
      R"({"z":1.50,"cash_reservation":null,"a":"ñ\u0001","n":{"b":1.0,"a":-0.25,"c":12345678901234567}})",
      R"({"cash_reservation":{"id":"r-1"},"monto":2.675,"texto":"\"comillas\" y \\"})",
  };
  for (const char* payload : payloads) {
    SCOPED_TRACE(payload);
    const auto wire = build_outbox_wire_event(wire_row("box.closed", payload), "t").value();
    const std::string python_text = testing::python_sorted_compact(dir.path() / "payload.json", payload);
    // The text is compared before its digest, so a failure shows which characters differ and not
    // just two unlike hashes.
    EXPECT_EQ(json::write_value(wire.at("payload")), python_text);
    // Here the row's own hash of 'a' is replaced by the digest of the sorted text, unlike the
    // types in the test above that keep the stored one.
    EXPECT_EQ(wire.at("payload_hash"), "sha256:" + crypto::sha256_hex(python_text));
  }
}

// Selection and reservation are separate helpers, each holding the database lock only for its own
// call. That gap lets a test change the stored rows between the two steps, which is the situation
// most cases here are about.
class OutboxTransportTest : public testing::OutboxQueueTest {
 protected:
  // The rows returned are copies taken at this moment; later updates to the table do not reach
  // them.
  std::vector<OutboxRow> select_all(std::int64_t empresa_id = 1) {
    auto guard = database().lock();
    return select_outbox_candidates(guard.conn(), empresa_id, testing::kDesktop, testing::kNow).value();
  }
  // Only reserve_batch_transport itself is unwrapped. The wire events inside the batch are a
  // result of their own, so a test can see which rows were reserved even when their wire form was
  // refused.
  ReservedBatch reserve(const std::vector<OutboxRow>& rows) {
    auto guard = database().lock();
    return reserve_batch_transport(guard.conn(), rows, kUntil, testing::kNow, testing::kDesktop).value();
  }
  static std::vector<std::string> ids_of(const std::vector<OutboxRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.event_id);
    return ids;
  }
  // The text every reserved row ends up with in next_retry_at. The case of another run's
  // reservation below uses one second more, so the two can be told apart.
  static constexpr const char* kUntil = "2026-05-01T12:02:00+00:00";
};

// A change between the selection and the reservation: a row no longer due,
// open or unchanged stays out; one that is another row now keeps the batch
// home; what is sent is the row as its reservation left it.
TEST_F(OutboxTransportTest, TheRequestIsEachRowAsItsReservationLeftIt) {
  const std::string changed = "La identidad o reserva del evento cambió antes del transporte.";
  // The two expectations are independent: reserved lists the rows that took the reservation, error
  // tells whether the batch as a whole may leave. One changed row stops the other one too.
  struct Case { const char* label; const char* sql; std::vector<std::string> reserved; std::string error; };  // "" = sent
  // A new status, hash or retry time, or a deleted row, keeps that row out and the other is still
  // sent. A new device, entity or type is noticed only after reserving, so both ids are listed
  // along with an error. A blank device is no change of identity, and X'00' is a blob where text
  // is expected.
  const Case cases[] = {
      {"nothing changed", "SELECT 1", {"a", "b"}, ""},
      {"stored device blank: this desktop's", "UPDATE sync_events SET device_id = ' ' WHERE event_id = 'b'", {"a", "b"}, ""},
      {"occurred_at rewritten is sent as reserved", "UPDATE sync_events SET occurred_at = 'o2' WHERE event_id = 'a'", {"a", "b"}, ""},
      {"applied meanwhile", "UPDATE sync_events SET status = 'applied' WHERE event_id = 'b'", {"a"}, ""},
      {"payload rewritten", "UPDATE sync_events SET payload_hash = 'h-x' WHERE event_id = 'a'", {"b"}, ""},
      {"reserved by another run", "UPDATE sync_events SET next_retry_at = '2026-05-01T12:02:01+00:00' WHERE event_id = 'a'", {"b"}, ""},
      {"removed", "DELETE FROM sync_events WHERE event_id = 'b'", {"a"}, ""},
      {"other device", "UPDATE sync_events SET device_id = 'dev-other' WHERE event_id = 'b'", {"a", "b"}, changed},
      {"other entity", "UPDATE sync_events SET local_entity_id = 'ent-2' WHERE event_id = 'b'", {"a", "b"}, changed},
      {"other type", "UPDATE sync_events SET type = 'box.closed' WHERE event_id = 'b'", {"a", "b"}, changed},
      {"unreadable column", "UPDATE sync_events SET occurred_at = X'00' WHERE event_id = 'b'", {"a", "b"},
       "Transporte de outbox ilegible: columna 1 no es texto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case queues the ids a and b anew, so the rows of the case before have to go first.
    exec("DELETE FROM sync_events WHERE 1");
    queue({testing::ev("a", "sale.created"), testing::ev("b", "box.opened")});
    const auto selected = select_all();
    ASSERT_EQ(selected.size(), 2u);
    // Runs after the selection, so selected still holds the old values when the reservation
    // compares them with the table.
    exec(c.sql);
    const auto batch = reserve(selected);
    EXPECT_EQ(ids_of(batch.reserved), c.reserved);
    // Checked for the refused batches as well: an error in the wire form does not undo the
    // reservation.
    for (const auto& id : c.reserved) EXPECT_EQ(column(id, "next_retry_at"), kUntil);
    const auto& wire = batch.wire_events;
    if (c.error.empty()) {
      ASSERT_TRUE(wire.ok()) << wire.error().message;
      ASSERT_EQ(wire->size(), c.reserved.size());
      for (std::size_t i = 0; i < c.reserved.size(); ++i) EXPECT_EQ((*wire)[i].at("event_id"), c.reserved[i]);
      // Index 0 is the first row reserved, which is b in the cases where a dropped out. Only the
      // rewritten case expects "o2", proof that the time is read after reserving and not taken
      // from the selected copy.
      const bool rewritten = std::string(c.label).starts_with("occurred_at");
      EXPECT_EQ((*wire)[0].at("occurred_at"), rewritten ? "o2" : "2026-05-01T10:00:00+00:00");
    } else {
      ASSERT_FALSE(wire.ok());
      EXPECT_EQ(wire.error().message, c.error);
    }
  }
}

TEST_F(OutboxTransportTest, SendsThePayloadAsSelectedAndRewritten) {
  queue({testing::ev("a", "sale.created"), testing::ev("b", "box.opened")});
  auto selected = select_all();
  ASSERT_EQ(selected.size(), 2u);
  // Only the copy in memory changes; its payload_hash still equals the stored one, so the row can
  // be reserved. The wire must carry this payload and not the text in the table.
  selected[0].payload_json = R"({"reescrito":true})";
  EXPECT_EQ(reserve(selected).wire_events.value()[0].at("payload"), json::parse(R"({"reescrito":true})").value());
  // The first reservation left both rows waiting until kUntil. Clearing the time lets the same
  // copies be reserved again.
  exec("UPDATE sync_events SET next_retry_at = NULL WHERE 1");
  // Only row b gets broken JSON, yet the whole batch is refused although row a is still good.
  selected[1].payload_json = "{";
  const auto bad = reserve(selected).wire_events;
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Evento local con JSON inválido; se conserva sin enviar.");
}

TEST_F(OutboxTransportTest, MixedOriginsAndEmptyBatches) {
  // No rows is a success with an empty list, not an error.
  const auto empty = reserve({});
  EXPECT_TRUE(empty.reserved.empty());
  EXPECT_TRUE(empty.wire_events.value().empty());
  // One row differs in its device and another in its company, since either difference makes a
  // batch mixed.
  auto other_device = testing::ev("b", "sale.created");
  other_device.device = "dev-2";
  auto other_company = testing::ev("c", "sale.created");
  other_company.empresa_id = 2;
  queue({testing::ev("a", "sale.created"), other_device, other_company});
  const auto mixed = reserve(select_all());
  // Rows a and b are both selected and reserved despite their different devices; c belongs to
  // company 2 and was not selected. The refusal comes only when the wire events are built.
  ASSERT_EQ(mixed.reserved.size(), 2u);
  ASSERT_FALSE(mixed.wire_events.ok());
  EXPECT_EQ(mixed.wire_events.error().message, "Lote de transporte con orígenes mezclados; se conserva sin enviar.");
  exec("UPDATE sync_events SET next_retry_at = NULL WHERE 1");
  auto companies = select_all();
  // A selection covers one company, so a batch with two has to be joined by hand: one row of
  // company 1 followed by row c.
  companies.resize(1);
  for (auto& row : select_all(2)) companies.push_back(row);
  ASSERT_EQ(companies.size(), 2u);
  EXPECT_FALSE(reserve(companies).wire_events.ok());
}

}  // namespace
}  // namespace mq::sync_outbox
