// reopen_box, delete_box and delete_boxes through the command road: the
// reopening's refusals in their order, the new opening and the period that
// restarts with it, deleted boxes that block nothing, and deletions that mark
// every listed box or none.
#include <gtest/gtest.h>

#include "commands/cash_register/cash_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Checks how a closed box goes back to work and how boxes are marked deleted, by calling the
// commands and then reading both the answer and the stored rows. The fixture pins the clock, so a
// reopening or deletion time can be compared as exact text. Boxes are written straight into the
// table, open, closed or already deleted, because each refusal depends on the state the command
// finds. Refused calls are bracketed by dumps of the cash data, which must come out equal.
class BoxReopenTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // clock would be set on a half-built fixture.
    if (HasFatalFailure()) return;
    set_clock(kNow);
  }
  static Json reopen_args(const char* box, double additional) {
    return Json{{"request", {{"box_local_id", box}, {"additional_amount", additional}}}};
  }
  static Json ids_args(std::initializer_list<const char*> ids) {
    // Starts as an array so that an empty list of ids is sent as [] and not as null; the last test
    // here relies on it.
    Json list = Json::array();
    for (const char* id : ids) list.push_back(id);
    return Json{{"request", {{"box_local_ids", list}}}};
  }
  // Closes the box with a closing amount of 61 and cash_management_id 4, two values the reopening
  // test later expects to find unchanged.
  void insert_closed_box(const char* box, std::int64_t user, double opening) {
    insert_box(box, user, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, opening);
    exec(std::string("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 61, "
                     "cash_management_id = 4 WHERE local_id = '") + box + "'");
  }
};

// The user has no open box at first, since one would answer ahead of the checks on the box itself
// that the cases exercise.
TEST_F(BoxReopenTest, RefusesInOrder) {
  insert_closed_box("mine", kUser, 50);
  insert_closed_box("theirs", 8, 50);
  insert_box("ghost", kUser, "2025-02-01T08:00:00+00:00", kCompany, 0, "2025-02-02T08:00:00+00:00");
  struct Case {
    const char* label;
    const char* box;
    const char* sentence;
  };
  // The user's own deleted box kept status 0: found by id, it is "open".
  const Case cases[] = {
      {"unknown box", "nope", "Caja no encontrada"},
      {"another user's box", "theirs", "No tienes permiso para reaperturar esta caja"},
      {"a box that is open", "ghost", "Esta caja ya esta abierta"},
  };
  const std::string before = cash_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("reopen_box", reopen_args(c.box, 1)), c.sentence);
    EXPECT_EQ(cash_dump(), before);
  }
  // An open box of the user comes first, before the box is even looked at.
  insert_box("open", kUser, "2025-03-01T13:00:00+00:00");
  // A new snapshot, as inserting the box "open" has changed the data since the first one.
  const std::string with_open = cash_dump();
  for (const char* box : {"nope", "theirs", "mine", "open"}) {
    SCOPED_TRACE(box);
    EXPECT_EQ(refused("reopen_box", reopen_args(box, 1)),
              "Ya existe una caja abierta. Cierrela antes de reaperturar otra.");
  }
  EXPECT_EQ(cash_dump(), with_open);
  // The box "open" is still there, so this answer shows that the session is checked before the
  // open box.
  sign_out();
  EXPECT_EQ(refused("reopen_box", reopen_args("mine", 1)), "Sin sesion activa");
}

TEST_F(BoxReopenTest, ReopensWithTheNewAmountAndARestartedPeriod) {
  // A box deleted while open does not block reopening another.
  insert_box("ghost", kUser, "2025-02-01T08:00:00+00:00", kCompany, 0, "2025-02-02T08:00:00+00:00");
  insert_closed_box("mine", kUser, 50);
  add_method(901, "Efectivo caja", "efectivo");
  add_sale("sale-r", kUser, "2025-03-01T09:00:00+00:00", 30);
  add_payment({"pay-old", "sale-r", 901, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});  // before: out
  // Has the same time as pay-old but carries the box's id, so it still counts after the period
  // restarts: the summary below gives 20, not 30.
  add_payment({"pay-stamped", "sale-r", 901, 20, "mine", "2025-03-01T09:00:00+00:00", kUser});

  const Json state = ok("reopen_box", reopen_args("mine", 20));
  const std::string at = kNowText;
  // The opening amount is the stored 50 plus the added 20. The whole text is compared, so key
  // order and the 70.0 form matter too.
  EXPECT_EQ(state.dump(), "{\"cash_cycle_state\":null,\"control_enabled\":true,\"is_open\":true,"
                          "\"local_box_id\":\"mine\",\"remote_box_id\":null,\"opened_at\":\"" + at +
                              "\",\"opening_amount\":70.0,\"cash_management_id\":4}");
  // COALESCE is needed because joining a NULL closed_at would make the whole text NULL. The old
  // closing amount of 61 stays on the reopened row.
  EXPECT_EQ(text_of("SELECT status || '|' || COALESCE(closed_at, '-') || '|' || opening_amount || '|' || opened_at || "
                    "'|' || sync_status || '|' || closing_amount FROM boxes_local WHERE local_id = 'mine'"),
            "0|-|70.0|" + at + "|pending|61.0");
  EXPECT_EQ(ok("cash_register_summary")["cash_sales"].get<double>(), 20);
  EXPECT_EQ(count("sync_events"), 0);

  // Closed again, a negative addition lowers the amount.
  exec("UPDATE boxes_local SET status = 1, closed_at = 'x' WHERE local_id = 'mine'");
  // The addition applies to the 70 left by the first reopening, not to the original 50: 70 - 80 =
  // -10, with no floor at zero.
  EXPECT_EQ(ok("reopen_box", reopen_args("mine", -80))["opening_amount"].get<double>(), -10);
}

TEST_F(BoxReopenTest, DeletesMarkBoxesOnce) {
  insert_box("x", kUser, "2025-02-01T08:00:00+00:00");
  insert_box("y", 8, "2025-02-02T08:00:00+00:00", 2, 1);
  insert_box("z", 9, "2025-02-03T08:00:00+00:00");
  EXPECT_EQ(call("delete_box", Json{{"request", {{"box_local_id", "x"}}}}).json, "null");
  // Deleting stamps the clock's time and leaves status at 0, which is the kind of row the tests
  // above insert as "ghost".
  EXPECT_EQ(text_of("SELECT deleted_at || '|' || status FROM boxes_local WHERE local_id = 'x'"),
            std::string(kNowText) + "|0");
  EXPECT_EQ(refused("delete_box", Json{{"request", {{"box_local_id", "x"}}}}), "Caja no encontrada");
  EXPECT_EQ(refused("delete_box", Json{{"request", {{"box_local_id", "nope"}}}}), "Caja no encontrada");

  // x is already deleted and nope is unknown: both add nothing.
  EXPECT_EQ(call("delete_boxes", ids_args({"y", "nope", "x", "z"})).json, "2");
  EXPECT_EQ(count("boxes_local", "deleted_at IS NULL"), 0);
}

TEST_F(BoxReopenTest, DeleteBoxesMarksAllOrNone) {
  insert_box("x", kUser, "2025-02-01T08:00:00+00:00");
  insert_box("y", kUser, "2025-02-02T08:00:00+00:00", kCompany, 1);
  // Only y's update aborts. With x listed first, an unchanged dump shows that x's mark was undone
  // as well, and the trigger's own message ends the refusal.
  exec("CREATE TRIGGER y_stays BEFORE UPDATE OF deleted_at ON boxes_local WHEN NEW.local_id = 'y' "
       "BEGIN SELECT RAISE(ABORT, 'caja bloqueada'); END");
  const std::string before = cash_dump();
  EXPECT_EQ(refused("delete_boxes", ids_args({"x", "y"})), "Error eliminando caja y: caja bloqueada");
  EXPECT_EQ(cash_dump(), before);
  // An empty list is answered with 0 and is not refused.
  EXPECT_EQ(call("delete_boxes", ids_args({})).json, "0");
}

}  // namespace
}  // namespace mq
