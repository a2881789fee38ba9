// The cash-turn helpers other units call, by direct calls: denomination keys,
// the frozen wire payload, the box confirmation, the turn readers and the
// small readers of the sync units.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/cash/cash_cycle/operations.hpp"
#include "commands/cash/cash_register/cash_fixture.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

using json::Json;

// Runs on the cash fixture's database and calls the helpers directly, so each test takes the
// database lock itself and passes the connection on.
class CashCycleHelpersTest : public testing::CashFixture {
 protected:
  std::int64_t wire_rows() { return count("cash_cycle_wire_events"); }
  // The two tables a confirmation writes: the box and its mapping to the cloud id.
  std::string confirm_dump() { return dump({"boxes_local", "remote_mappings"}); }
};

// Whole values have a key without decimals and values below 1 have two, so 0.5 gives "0.50".
TEST(CanonicalDenominationKey, MatchesTheElevenValuesExactly) {
  struct Case {
    double value;
    const char* key;  // nullptr: none
  };
  // Near values are not rounded to a denomination: 0.499999 has no key, though it would print as
  // 0.50 with two decimals. NaN and infinity also give none instead of an error.
  const Case cases[] = {
      {100, "100"}, {1e2, "100"}, {50, "50"},   {20, "20"},     {10, "10"},      {5.0, "5"},   {1, "1"},
      {0.5, "0.50"}, {0.25, "0.25"}, {0.1, "0.10"}, {0.05, "0.05"}, {0.01, "0.01"}, {2, nullptr}, {0.02, nullptr},
      {200, nullptr}, {-1, nullptr}, {0.1 + 0.2, nullptr}, {0.499999, nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr}, {std::numeric_limits<double>::infinity(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto key = cash_cycle::canonical_denomination_key(c.value);
    if (c.key) {
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(*key, c.key);
    } else {
      EXPECT_FALSE(key.has_value());
    }
  }
}

TEST_F(CashCycleHelpersTest, PreservesTheFirstPayloadOfAnEventWithAReservation) {
  auto preserve = [&](const char* id, std::string payload) {
    auto g = database().lock();
    return cash_cycle::preserve_cash_wire_event(g.conn(), cash_cycle::WireEvent{id, kCompany, std::move(payload)});
  };
  // None of these has cash_reservation at the top level: an empty object, an array, and one where
  // the key sits inside "box". The call succeeds and stores nothing.
  for (const char* payload : {"{}", "[1,2]", "{\"box\":{\"cash_reservation\":1}}"}) {
    SCOPED_TRACE(payload);
    EXPECT_TRUE(preserve("ev-none", payload).ok());
  }
  EXPECT_EQ(wire_rows(), 0);
  // Text cut off in the middle is an error, not a payload without a reservation.
  const auto broken = preserve("ev-broken", "{\"cash_reservation\":");
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(broken.error().message.empty());
  EXPECT_EQ(wire_rows(), 0);

  // The key counts even when its value is null. The second call reports success but keeps the
  // first text, so an event sent again has the payload it had at first.
  EXPECT_TRUE(preserve("ev-1", "{\"cash_reservation\":null,\"n\":1}").ok());
  EXPECT_TRUE(preserve("ev-1", "{\"cash_reservation\":null,\"n\":2}").ok());
  EXPECT_EQ(text_of("SELECT payload_json FROM cash_cycle_wire_events WHERE event_id = 'ev-1'"),
            "{\"cash_reservation\":null,\"n\":1}");
  EXPECT_EQ(count("cash_cycle_wire_events"), 1);

  // Without the table an event that has a reservation cannot be kept, and the call must say so.
  exec("DROP TABLE cash_cycle_wire_events");
  const auto missing = preserve("ev-2", "{\"cash_reservation\":\"r\"}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Error guardando el evento de caja enviado: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  // An event without a reservation never needs the table, so it still succeeds.
  EXPECT_TRUE(preserve("ev-3", "{}").ok());
}

TEST_F(CashCycleHelpersTest, ConfirmsABoxOnceItsCloudIdIsKnown) {
  // The three boxes differ in what a confirmation may do: the first has no cloud id yet, the
  // second already has 41, and the third belongs to company 2.
  insert_box("box-new", kUser, "2025-03-01T08:00:00+00:00");
  insert_box("box-41", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, 0, 41);
  insert_box("box-other", kUser, "2025-03-01T08:00:00+00:00", 2);
  // All start as pending, so a "synced" further down can only come from a confirmation.
  exec("UPDATE boxes_local SET sync_status = 'pending'");
  auto confirm = [&](const char* box, std::int64_t remote_id) {
    auto g = database().lock();
    return cash_cycle::confirm_box_sync(g.conn(), kCompany, box, remote_id, "2025-03-02T00:00:00+00:00");
  };
  struct Case {
    const char* label;
    const char* box;
    std::int64_t remote_id;
    const char* sentence;
  };
  // A wrong cloud id, another company's box and a box that does not exist share one sentence, so
  // the caller cannot tell them apart by the message.
  const Case refusals[] = {
      {"id 0", "box-new", 0, "La nube devolvió una identidad de caja inválida."},
      {"another remote id", "box-41", 42, "La caja original no existe en esta empresa o su identidad remota es distinta."},
      {"another company's box", "box-other", 7, "La caja original no existe en esta empresa o su identidad remota es distinta."},
      {"no such box", "box-none", 7, "La caja original no existe en esta empresa o su identidad remota es distinta."},
  };
  // Taken once before the loop: all the refusals together must leave both tables as they were.
  const std::string before = confirm_dump();
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.label);
    const auto refused_confirm = confirm(c.box, c.remote_id);
    ASSERT_FALSE(refused_confirm.ok());
    EXPECT_EQ(refused_confirm.error().message, c.sentence);
    EXPECT_EQ(confirm_dump(), before);
  }
  // The second round repeats the same confirmations, as a retry would. They succeed again, and the
  // lists below still have one mapping for each box.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(confirm("box-41", 41).ok());
    EXPECT_TRUE(confirm("box-new", 50).ok());
  }
  // The inner ORDER BY keeps the joined text in a fixed order. COALESCE is needed because a NULL
  // remote_id would make the whole entry NULL, and group_concat would drop box-other from the
  // text.
  EXPECT_EQ(text_of("SELECT group_concat(local_id || ':' || COALESCE(remote_id, '-') || ':' || sync_status, ',') "
                    "FROM (SELECT * FROM boxes_local ORDER BY local_id)"),
            "box-41:41:synced,box-new:50:synced,box-other:-:pending");
  EXPECT_EQ(text_of("SELECT group_concat(local_id || ':' || remote_id || ':' || entity_type || ':' || empresa_id || "
                    "':' || synced_at, ',') FROM (SELECT * FROM remote_mappings ORDER BY local_id)"),
            "box-41:41:box:1:2025-03-02T00:00:00+00:00,box-new:50:box:1:2025-03-02T00:00:00+00:00");
}

// The same two readers are asked three times: with no reservation, with one on the box, and with
// the reservations table gone.
TEST_F(CashCycleHelpersTest, TurnReadersSeeReservationsOnlyWhereTheTableHasThem) {
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00");
  // It was opened an hour after box-a, so a reader that took the latest opening alone would return
  // this one.
  insert_box("box-newer-deleted", kUser, "2025-03-01T09:00:00+00:00", kCompany, 0, "2025-03-01T10:00:00+00:00");
  // The lock ends with each call, which leaves the database free for the statements run between
  // the calls.
  auto open_box = [&]() {
    auto g = database().lock();
    return cash_cycle::load_open_box_for_cycle(g.conn(), kCompany, kUser);
  };
  auto not_reserved = [&](std::int64_t empresa) {
    auto g = database().lock();
    return cash_cycle::ensure_box_not_reserved(g.conn(), empresa, "box-a");
  };
  EXPECT_EQ(open_box().value(), std::optional<std::string>("box-a"));
  // A reservation in state "recovered" is enough to hold the turn: the first reader no longer
  // offers box-a, and the second refuses it with a sentence about reconciling.
  exec("INSERT INTO cash_cycle_reservations (reservation_id, empresa_id, local_box_id, state) "
       "VALUES ('r-1', 1, 'box-a', 'recovered')");
  EXPECT_EQ(open_box().value(), std::nullopt);
  EXPECT_EQ(not_reserved(kCompany).error().message,
            "Este turno requiere conciliación con la nube desde su reserva original.");
  // The reservation is company 1's, so the same box id asked for company 2 is not held.
  EXPECT_TRUE(not_reserved(2).ok());
  // A database without the table is read as one without reservations, so both readers answer as
  // they did at the start.
  exec("DROP TABLE cash_cycle_reservations");
  EXPECT_EQ(open_box().value(), std::optional<std::string>("box-a"));
  EXPECT_TRUE(not_reserved(kCompany).ok());
}

TEST_F(CashCycleHelpersTest, SmallReadersOfTheSyncUnits) {
  const auto parsed = [](const char* text) { return json::parse(text).value(); };
  struct SameCase {
    const char* a;
    const char* b;
    bool same;
  };
  // A null report_id equals a missing one, but a real id never equals a missing one. Values are
  // compared strictly: "r1" is not "R1", and the integer 7 is not the floating 7.0.
  const SameCase same_cases[] = {
      {"{}", "{}", true},
      {"{\"report_id\":null}", "{}", true},
      {"{\"report_id\":\"r1\"}", "{\"report_id\":\"r1\"}", true},
      {"{\"report_id\":\"r1\"}", "{\"report_id\":\"R1\"}", false},
      {"{\"report_id\":7}", "{\"report_id\":7.0}", false},
      {"{\"report_id\":7}", "{\"report_id\":7}", true},
      {"{\"report_id\":7}", "{}", false},
  };
  for (const auto& c : same_cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(cash_cycle::same_report_id(parsed(c.a), parsed(c.b)), c.same);
  }
  // Only a whole number from 0 up is a revision. 0 is a real one, so a caller must test for the
  // missing value and not for zero. The text "4" is not converted.
  struct RevisionCase {
    const char* object;
    std::optional<std::int64_t> revision;
  };
  const RevisionCase revision_cases[] = {
      {"{\"expected_revision\":4}", 4}, {"{\"expected_revision\":0}", 0}, {"{\"expected_revision\":-1}", std::nullopt},
      {"{\"expected_revision\":4.5}", std::nullopt}, {"{\"expected_revision\":\"4\"}", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : revision_cases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(cash_cycle::expected_revision_of(parsed(c.object)), c.revision);
  }

  // One value has spaces around a letter and the other is only a space and a tab.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('k-set', ' v ', 'x'), ('k-blank', ' \t', 'x')");
  auto g = database().lock();
  // Blanks only decide whether there is a value; the value itself comes back untrimmed. A blank
  // entry reads the same as a key that is not there.
  EXPECT_EQ(cash_cycle::read_nonblank_meta(g.conn(), "k-set"), std::optional<std::string>(" v "));
  EXPECT_EQ(cash_cycle::read_nonblank_meta(g.conn(), "k-blank"), std::nullopt);
  EXPECT_EQ(cash_cycle::read_nonblank_meta(g.conn(), "k-none"), std::nullopt);
  EXPECT_EQ(cash_cycle::discard_error_text(Error{"database is locked"}), "Error descartando: database is locked");
}

}  // namespace
}  // namespace mq
