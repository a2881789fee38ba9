// cash_register_close through the command road: the count checks before any
// transaction, the expected box, reserved boxes and unconfirmed payment
// corrections, the stored box, counts and box.closed event, failures inside
// the transaction that leave nothing behind, and the close e-mail hook.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"

namespace mq {
namespace {

using json::Json;

// Some queries below spell this id out as 'box-close' instead of building it from the constant, so
// a rename has to reach those strings too.
constexpr const char* kCloseBox = "box-close";
// One hour after the 07:00 opening of box-older, which makes this box the newer of the two in the
// test that has both.
constexpr const char* kCloseOpenedAt = "2025-03-01T08:00:00+00:00";

// Fixture for the close tests. It pins the clock so stored times can be compared with kNowText,
// and it puts a recorder in place of the mail hook, so a test can tell both that a mail was asked
// for and for which box.
class CashRegisterCloseTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    set_clock(kNow);
    // The hook notes the box id and sends nothing. It captures this, so it must not outlive the
    // fixture; TearDown takes it out again.
    cash_register::set_box_close_mail_hook([this](db::Database&, const std::string& box) {
      std::lock_guard lock(m_mailed_mutex);
      m_mailed.push_back(box);
    });
  }
  void TearDown() override {
    // Cleared before the base teardown, because the registered function still points at this
    // object and at m_mailed. gtest calls TearDown after a failed SetUp as well, and clearing a
    // hook that was never set has to be harmless here.
    cash_register::set_box_close_mail_hook({});
    CashFixture::TearDown();
  }

  // A null expected id leaves the key expectedBoxLocalId out altogether. An empty string is not
  // null, so it is sent as a value; the "empty id" case depends on that difference.
  static Json close_args(double counted, Json counts = Json::array(), Json expected = nullptr) {
    Json args{{"countedCash", counted}, {"cashCounts", std::move(counts)}};
    if (!expected.is_null()) args["expectedBoxLocalId"] = std::move(expected);
    return args;
  }
  // The denomination is a double, so 20 is written as 20.0 in the payload, while the quantity
  // stays an integer.
  static Json piece(double denomination, int quantity) {
    return Json{{"denomination", denomination}, {"quantity", quantity}};
  }
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> mailed() {
    std::lock_guard lock(m_mailed_mutex);
    return m_mailed;
  }
  // What a refused close must leave as it was.
  std::string close_dump() { return cash_dump() + dump({"cash_cycle_reservations"}); }
  // Reads the connection itself, since a dump of rows would not tell whether a transaction was
  // left open. It takes the database lock, so a test that already holds a guard asks its own guard
  // instead.
  bool transaction_open() {
    auto g = database().lock();
    return g.conn().in_transaction();
  }
  std::string box_state(const std::string& box) {
    return text_of("SELECT status || ':' || COALESCE(closed_at, '-') || ':' || COALESCE(closing_amount, '-') || ':' || "
                   "sync_status FROM boxes_local WHERE local_id = '" + box + "'");
  }
  // A payment of the box, corrected locally; the correction's outbox status.
  void add_corrected_payment(const char* box, const char* event_status) {
    // The ids in this helper are fixed, so it suits one call per test.
    add_method(901, "Efectivo caja", "efectivo");
    add_sale("sale-corr", kUser, "2025-03-01T09:00:00+00:00", 10);
    add_payment({"pay-corr", "sale-corr", 901, 10, box, "2025-03-01T09:00:00+00:00", kUser});
    // The event names the payment and the payment names the box; the event row holds no box id. A
    // close can therefore find the correction only by going through the box's payments.
    exec(std::string("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, attempts, created_at, updated_at) VALUES ('ev-corr', 1, "
                     "'d', 'pay-corr', 'payment.updated', 'x', 'h', '{}', '") +
         event_status + "', 0, 'x', 'x')");
  }

 private:
  // Guards m_mailed on both sides, in the hook that appends and in mailed() that reads, so the
  // hook may run on another thread.
  std::mutex m_mailed_mutex;
  std::vector<std::string> m_mailed;
};

// The same refused counts run twice, first with no open box and then with one. Equal answers in
// both rounds show that the count is judged before the box is looked up.
TEST_F(CashRegisterCloseTest, CountChecksComeFirstAndLeaveTheBoxOpen) {
  struct Case {
    const char* label;
    Json args;
    const char* sentence;
  };
  // The breakdown 20 x 3 + 5 x 1 makes 65.00, so a count of 65.01 is a full cent away and is
  // refused. The next test has the near side of that limit, 65.004.
  const Case cases[] = {
      {"negative count", close_args(-0.01), "Ingresa un efectivo contado válido."},
      {"negative denomination", close_args(10, Json::array({piece(-10, 1)})), "El desglose de efectivo no es válido."},
      {"negative quantity", close_args(10, Json::array({piece(10, -1)})), "El desglose de efectivo no es válido."},
      {"breakdown past half a cent", close_args(65.01, Json::array({piece(20, 3), piece(5, 1)})),
       "El desglose no coincide con el efectivo contado."},
      {"breakdown short", close_args(10, Json::array({piece(5, 1)})), "El desglose no coincide con el efectivo contado."},
  };
  // Without an open box the count's own sentence still answers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("cash_register_close", c.args), c.sentence);
  }
  // A valid count gets past the checks and meets the missing box, so the sentences above did come
  // from the counts.
  EXPECT_EQ(refused("cash_register_close", close_args(10)), "No hay caja abierta para cerrar");
  insert_box(kCloseBox, kUser, kCloseOpenedAt);
  // Taken after the insert, so the comparisons below include the open box itself.
  const std::string before = close_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("cash_register_close", c.args), c.sentence);
    EXPECT_EQ(close_dump(), before);
    EXPECT_FALSE(transaction_open());
  }
  // No refusal in either round reached the mail hook.
  EXPECT_TRUE(mailed().empty());
}

// Each case closes a box of its own, because a successful close uses the box up.
TEST_F(CashRegisterCloseTest, AcceptsTheBreakdownWithinHalfACentAndAnyFaceValue) {
  struct Case {
    const char* label;
    double counted;
    double kept;  // the counted cash as its cents
    Json counts;
    const char* stored;  // denomination x quantity = subtotal of each stored count, by denomination
  };
  // A count of 65.004 is kept as 65.00 and so matches its breakdown. Lines with a zero
  // denomination or a zero quantity add nothing: 0.5 x 0, 0 x 3 and 1 x 1 make 1.00, and one row
  // is stored. An empty breakdown is not compared with the count, or 125.505 against a sum of zero
  // would be refused.
  const Case cases[] = {
      {"exact", 65.00, 65.00, Json::array({piece(20, 3), piece(5, 1)}), "5.0x1=5.0;20.0x3=60.0;"},
      {"within half a cent", 65.004, 65.00, Json::array({piece(20, 3), piece(5, 1)}), "5.0x1=5.0;20.0x3=60.0;"},
      {"a 2.00 note", 4.00, 4.00, Json::array({piece(2, 2)}), "2.0x2=4.0;"},
      {"empty lines kept out of the table", 1.0, 1.0, Json::array({piece(0.5, 0), piece(0, 3), piece(1, 1)}),
       "1.0x1=1.0;"},
      {"no breakdown, half a cent", 125.505, 125.51, Json::array(), ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The box of the previous round is closed by now, so the new one is the only open candidate
    // even though they share an opening time.
    const std::string box = "box-accept-" + std::to_string(++n);
    insert_box(box, kUser, kCloseOpenedAt);
    const Json state = ok("cash_register_close", close_args(c.counted, c.counts));
    // After a close, the answer carries the counted cash in opening_amount. The comparison is
    // exact, so an unrounded 65.004 would fail it.
    EXPECT_EQ(state["opening_amount"].get<double>(), c.kept);
    EXPECT_EQ(real_of("SELECT closing_amount FROM boxes_local WHERE local_id = '" + box + "'"), c.kept);
    // The inner query sorts the rows so that the joined text follows the denomination and not the
    // order sent. group_concat over no rows gives NULL, which the COALESCE turns into the empty
    // text expected when there is no breakdown.
    EXPECT_EQ(text_of("SELECT COALESCE(group_concat(denomination || 'x' || quantity || '=' || subtotal || ';', ''), "
                      "'') FROM (SELECT * FROM box_cash_counts WHERE box_local_id = '" + box +
                      "' ORDER BY denomination)"),
              c.stored);
    // The payload lists every element as sent, empty ones included.
    EXPECT_EQ(int_of("SELECT json_array_length(payload_json, '$.box.cash_counts') FROM sync_events "
                     "WHERE type = 'box.closed' AND local_entity_id = '" + box + "'"),
              static_cast<std::int64_t>(c.counts.size()));
  }
  // One mail for each successful close; the number has to follow the size of the case table.
  EXPECT_EQ(mailed().size(), 5u);
}

TEST_F(CashRegisterCloseTest, StoresTheClosedBoxItsCountsAndTheExactEvent) {
  insert_box("box-older", kUser, "2025-03-01T07:00:00+00:00");  // the newer opening is closed
  // The last argument, 41, comes back as remote_id in the event payload below.
  insert_box(kCloseBox, kUser, kCloseOpenedAt, kCompany, 0, nullptr, 50, 41);
  // 20 x 3 + 0.25 x 3 + 0.5 x 0 = 60.75, the cash counted in the next line. The zero line appears
  // in the payload but not in the table, which is why two rows are expected there.
  const Json counts = Json::array({piece(20, 3), piece(0.25, 3), piece(0.5, 0)});
  const Json state = ok("cash_register_close", close_args(60.75, counts, kCloseBox));
  // The answer describes a desk with no open box, so both box ids are null although the closed box
  // has remote id 41.
  EXPECT_EQ(state.dump(),
            "{\"cash_cycle_state\":null,\"control_enabled\":true,\"is_open\":false,\"local_box_id\":null,"
            "\"remote_box_id\":null,\"opened_at\":null,\"opening_amount\":60.75,\"cash_management_id\":null}");
  const std::string at = kNowText;
  EXPECT_EQ(box_state(kCloseBox), "1:" + at + ":60.75:pending");
  // Still open and still synced: closing one box of the user leaves the other alone.
  EXPECT_EQ(box_state("box-older"), "0:-:-:synced");

  // Each stored subtotal against the product computed here.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM box_cash_counts WHERE box_local_id = 'box-close' AND empresa_id = 1 "
                   "AND created_at = '" + at + "' AND length(local_id) = 36"),
            2);
  EXPECT_EQ(real_of("SELECT subtotal FROM box_cash_counts WHERE denomination = 20"), 20.0 * 3);
  // 0.25 and 0.75 are exact in binary, so comparing the doubles for equality is sound.
  EXPECT_EQ(real_of("SELECT subtotal FROM box_cash_counts WHERE denomination = 0.25"), 0.25 * 3);

  // Written out in full because the hash is taken over this text: a change in key order, number
  // form or app_version would alter both. The keys stand in alphabetical order inside each object.
  const std::string payload =
      "{\"box\":{\"cash_counts\":[{\"denomination\":20.0,\"quantity\":3},{\"denomination\":0.25,\"quantity\":3},"
      "{\"denomination\":0.5,\"quantity\":0}],\"closed_at\":\"" + at +
      "\",\"counted_cash\":60.75,\"remote_id\":41},\"desktop_context\":{\"app_version\":\"0.3.124\","
      "\"device_id\":\"" + std::string(kDeviceId) + "\"}}";
  EXPECT_EQ(text_of("SELECT payload_json FROM sync_events WHERE type = 'box.closed'"), payload);
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events WHERE type = 'box.closed'"), sha256sum_of(payload));
  // The occurrence, creation and update times all equal the pinned clock, and 36 is the length of
  // a UUID in text form.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || device_id || '|' || local_entity_id || '|' || occurred_at || '|' || "
                    "status || '|' || attempts || '|' || created_at || '|' || updated_at || '|' || length(event_id) "
                    "FROM sync_events WHERE type = 'box.closed'"),
            "1|" + std::string(kDeviceId) + "|box-close|" + at + "|pending|0|" + at + "|" + at + "|36");
  EXPECT_EQ(mailed(), std::vector<std::string>{kCloseBox});

  // The second close finds no open box (the older one is not in this company).
  exec("UPDATE boxes_local SET empresa_id = 2 WHERE local_id = 'box-older'");
  const std::string before = close_dump();
  EXPECT_EQ(refused("cash_register_close", close_args(60.75)), "No hay caja abierta para cerrar");
  EXPECT_EQ(close_dump(), before);
  // The refused second close added no mail to the one from the first.
  EXPECT_EQ(mailed().size(), 1u);
}

// Three reasons to refuse are tried on one box, which stays open throughout because none of the
// calls succeeds.
TEST_F(CashRegisterCloseTest, RefusesAnotherBoxAReservedBoxAndAPendingCorrection) {
  insert_box(kCloseBox, kUser, kCloseOpenedAt);
  struct Case {
    const char* label;
    Json expected;
    const char* sentence;
  };
  // An empty id counts as a different box, not as an id left out.
  const Case expected_cases[] = {
      {"another box", "box-other", "El turno seleccionado cambió. Vuelve a abrir su cierre."},
      {"empty id", "", "El turno seleccionado cambió. Vuelve a abrir su cierre."},
  };
  std::string before = close_dump();
  for (const auto& c : expected_cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("cash_register_close", close_args(10, Json::array(), c.expected)), c.sentence);
    EXPECT_EQ(close_dump(), before);
  }

  // A confirmed correction does not block; an unconfirmed one does.
  add_corrected_payment(kCloseBox, "applied");
  // The reservation blocks the close even though its own state is 'closed'. With the correction
  // already 'applied', the reservation is the one reason left for this refusal.
  exec("INSERT INTO cash_cycle_reservations (reservation_id, empresa_id, local_box_id, state) "
       "VALUES ('res-1', 1, 'box-close', 'closed')");
  before = close_dump();
  EXPECT_EQ(refused("cash_register_close", close_args(10)),
            "Este turno requiere conciliación con la nube desde su reserva original.");
  EXPECT_EQ(close_dump(), before);
  EXPECT_FALSE(transaction_open());

  // Only the outbox status changes. The reservation is still there and the next count is negative,
  // so the answer shows that the pending correction goes ahead of both.
  exec("UPDATE sync_events SET status = 'pending' WHERE event_id = 'ev-corr'");
  before = close_dump();
  // The correction is checked before the count.
  EXPECT_EQ(refused("cash_register_close", close_args(-1)),
            "Hay una corrección de cobro de este turno que todavía no llega a la nube. Sincroniza y vuelve a cerrar "
            "la caja.");
  EXPECT_EQ(close_dump(), before);
  EXPECT_TRUE(mailed().empty());
}

// The wait for a correction to reach the cloud holds only where a cloud can
// take it: a standalone desktop closes its box.
TEST_F(CashRegisterCloseTest, APendingCorrectionHoldsTheCloseOnlyWhereACloudCanTakeIt) {
  struct Case {
    const char* label;
    const char* sync_mode;  // none: no row
    bool closes;
  };
  // The standalone case must stay last: it closes the box that the earlier cases need open.
  const Case cases[] = {
      {"cloud", "cloud", false},
      {"offline sign-in", "offline", false},
      {"never set", nullptr, false},
      {"standalone", "standalone", true},
  };
  insert_box(kCloseBox, kUser, kCloseOpenedAt);
  add_corrected_payment(kCloseBox, "pending");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the mode of the previous round; for the case with no mode this is the whole setup.
    exec("DELETE FROM app_meta WHERE key = 'sync_mode'");
    if (c.sync_mode) {
      exec(std::string("INSERT INTO app_meta (key, value, updated_at) VALUES ('sync_mode', '") + c.sync_mode +
           "', 'x')");
    }
    // Taken after the mode is written and inside the loop, so it covers just the close that
    // follows.
    const std::string before = close_dump();
    if (c.closes) {
      ok("cash_register_close", close_args(10));
      // The same correction is still pending here, so the mode alone makes the difference.
      EXPECT_EQ(box_state(kCloseBox), std::string("1:") + kNowText + ":10.0:pending");
    } else {
      EXPECT_EQ(refused("cash_register_close", close_args(10)),
                "Hay una corrección de cobro de este turno que todavía no llega a la nube. Sincroniza y vuelve a "
                "cerrar la caja.");
      EXPECT_EQ(close_dump(), before);
    }
  }
}

TEST_F(CashRegisterCloseTest, AFailedWriteInsideTheCloseLeavesEverythingAsItWas) {
  insert_box(kCloseBox, kUser, kCloseOpenedAt);
  const std::string before = close_dump();
  // Each trigger makes one insert of the close fail, one on the counts and the other on the
  // outbox. The text given to RAISE returns in the answer after the command's own prefix.
  const char* triggers[] = {
      "CREATE TRIGGER count_refuses BEFORE INSERT ON box_cash_counts BEGIN SELECT RAISE(ABORT, 'conteo lleno'); END",
      "CREATE TRIGGER outbox_refuses BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'outbox lleno'); END",
  };
  const char* sentences[] = {"Error cerrando caja: conteo lleno", "Error cerrando caja: outbox lleno"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sentences[i]);
    exec(triggers[i]);
    // The breakdown has to hold a real line, 20 x 1, because the first trigger fires only when a
    // count row is inserted.
    EXPECT_EQ(refused("cash_register_close", close_args(20, Json::array({piece(20, 1)}))), sentences[i]);
    // The unchanged dump also means the box is open again for the second round.
    EXPECT_EQ(close_dump(), before);
    // Dropped before the next round, so that one fault at a time is in force.
    exec(i == 0 ? "DROP TRIGGER count_refuses" : "DROP TRIGGER outbox_refuses");
  }
  // The body inside a caller's hold: its savepoint is gone when it answers.
  exec(triggers[1]);
  {
    // The guard stays held during the call and is released at the end of the block, before
    // close_dump() reads the database.
    auto g = database().lock();
    // 2000 cents are 20.00, and with no breakdown there is no count row to write; the outbox
    // trigger is what stops this close.
    const auto refused_close = cash_register::cash_register_close_for(
        RequestCtx::local(), g, money::money_of_cents(2000), {}, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused_close.ok());
    EXPECT_FALSE(g.conn().in_transaction());
  }
  EXPECT_EQ(close_dump(), before);
  EXPECT_TRUE(mailed().empty());
}

// The recorder from SetUp is in place here as well, yet calling the body directly leaves it empty.
// Asking for the mail therefore belongs to the command around the body, and moving it inside would
// break this test.
TEST_F(CashRegisterCloseTest, TheBodyTheLanRoadRunsStartsNoMail) {
  insert_box(kCloseBox, kUser, kCloseOpenedAt);
  {
    auto g = database().lock();
    const auto closed = cash_register::cash_register_close_for(RequestCtx::local(), g, money::Money{}, {}, std::nullopt,
                                                               std::optional<std::int64_t>{kUser});
    ASSERT_TRUE(closed.ok()) << closed.error().message;
  }
  // Only the status is compared; the amount and times of a close are covered by the tests above.
  EXPECT_EQ(box_state(kCloseBox).substr(0, 2), "1:");
  EXPECT_TRUE(mailed().empty());
}

}  // namespace
}  // namespace mq
