// The cash-turn commands of this edition through the command road: the
// close's checks in their order before its fixed refusal, with nothing
// written; the fixed state, opening and movement-account answers, argument
// errors first.
#include <gtest/gtest.h>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Checks how the four cash-turn commands answer through the same command road a client uses. The
// close runs its checks in turn (arguments, session, amount, denominations, total) and even a
// faultless count ends in a fixed refusal, so each case is told apart by its sentence alone. The
// state and movement-account queries give constant answers and the open a constant refusal. Text
// dumps of the tables, taken before and after, show that nothing was stored. The fixture's
// sign-out is one-way within a test, so the signed-out steps come last.
class CashCycleCloseTest : public testing::CashFixture {
 protected:
  // Gives the close its full set of arguments, since a missing one such as the reason is itself an
  // argument error. Leaving out the counts sends an empty array, which the close accepts as an
  // amount without a breakdown.
  static Json turn_args(Json counted, Json counts = Json::array()) {
    return Json{{"countedAmount", std::move(counted)}, {"cashCounts", std::move(counts)}, {"reason", ""},
                {"confirmDifference", false}};
  }
  static Json coin(Json denomination, int quantity) {
    return Json{{"denomination", std::move(denomination)}, {"quantity", quantity}};
  }
  // Adds the turn's own tables to the fixture's cash dump, so a stray reservation, event or wire
  // event shows up as a text difference.
  std::string turn_dump() {
    return cash_dump() + dump({"app_meta", "cash_cycle_reservations", "cash_cycle_events", "cash_cycle_wire_events"});
  }
};

TEST_F(CashCycleCloseTest, ChecksInOrderThenRefusesWithoutWriting) {
  insert_box("box-turn", kUser, "2025-03-01T08:00:00+00:00");
  // This refusal marks success of the checks: a case expecting it has passed them all.
  constexpr const char* kLegacy = "El turno utiliza el cierre anterior.";
  constexpr const char* kAmount = "El conteo debe ser un importe válido, mayor o igual a cero.";
  constexpr const char* kCounts = "Revisa las denominaciones del conteo.";
  constexpr const char* kTotal = "El importe contado no coincide con sus denominaciones.";
  constexpr const char* kNoCents =
      "Dato inválido en «countedAmount» del comando cash_cycle_close: el importe 1e300 supera el máximo de 999999999.99";
  struct Case {
    const char* label;
    Json args;
    const char* sentence;
  };
  // Most faulty lines add up to the counted amount, so only the denomination can be at fault: one
  // note of 2 against 2. The negative quantity gives -20 + 20 = 0 against 20, yet the counts
  // sentence wins, so lines are checked before the total. The match is 2 x 20 + 3 x 0.25 = 40.75;
  // 40.70 misses it. 0.014 rounds to 0.01 and agrees with one cent.
  const Case cases[] = {
      {"zero with no counts", turn_args(0), kLegacy},
      {"negative zero", turn_args(-0.0), kLegacy},
      {"a cent below zero", turn_args(-0.01), kAmount},
      {"a 2-dollar note", turn_args(2, Json::array({coin(2, 1)})), kCounts},
      {"a 2-cent coin", turn_args(0.02, Json::array({coin(0.02, 1)})), kCounts},
      {"0.1 + 0.2 is no coin", turn_args(0.3, Json::array({coin(0.1 + 0.2, 1)})), kCounts},
      {"a negative quantity before a valid line", turn_args(20, Json::array({coin(20, -1), coin(20, 1)})), kCounts},
      {"counts that match", turn_args(40.75, Json::array({coin(20, 2), coin(0.25, 3)})), kLegacy},
      {"counts five cents off", turn_args(40.70, Json::array({coin(20, 2), coin(0.25, 3)})), kTotal},
      {"the same cent", turn_args(0.014, Json::array({coin(0.01, 1)})), kLegacy},
      {"a quantity of zero", turn_args(5, Json::array({coin(1, 0), coin(5, 1)})), kLegacy},
      {"an amount without cents, against counts", turn_args(1e300, Json::array({coin(100, 1)})), kNoCents},
      {"an amount without cents, alone", turn_args(1e300), kNoCents},
  };
  const std::string before = turn_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("cash_cycle_close", c.args), c.sentence);
    EXPECT_EQ(turn_dump(), before);
  }
  // The session comes first, whatever the count.
  exec("UPDATE auth_session SET empresa_id = 0");
  // Amount, denomination and quantity are all wrong here, and the session sentence still wins.
  EXPECT_EQ(refused("cash_cycle_close", turn_args(-1, Json::array({coin(2, -1)}))),
            "La sesión de sincronización no es válida.");
  sign_out();
  EXPECT_EQ(refused("cash_cycle_close", turn_args(-1, Json::array({coin(2, -1)}))),
            "La sesión de sincronización no está disponible.");
}

TEST_F(CashCycleCloseTest, FixedAnswersAfterTheirArguments) {
  const std::string before = cash_dump();
  for (const bool online : {true, false}) {
    EXPECT_EQ(call("cash_cycle_state", Json{{"online", online}}).json,
              "{\"mode\":\"legacy\",\"strict\":false,\"reservation\":null}");
  }
  EXPECT_EQ(refused("cash_cycle_open", Json{{"warehouseId", 1}, {"cashManagementId", 2}}),
            "La caja física sincronizada requiere la edición conectada.");
  EXPECT_EQ(call("cash_cycle_movement_accounts").json, "{\"accounts\":[],\"required\":false}");
  // Neither query needs a session. The argument cases below also run signed out, so the close
  // without a reason shows that arguments are checked even before the session.
  sign_out();
  EXPECT_EQ(call("cash_cycle_state", Json{{"online", true}}).json,
            "{\"mode\":\"legacy\",\"strict\":false,\"reservation\":null}");
  EXPECT_EQ(call("cash_cycle_movement_accounts").json, "{\"accounts\":[],\"required\":false}");
  EXPECT_EQ(cash_dump(), before);

  struct Case {
    const char* label;
    const char* command;
    Json args;
    const char* names;  // the start of the argument error
  };
  const Case cases[] = {
      {"online as text", "cash_cycle_state", {{"online", "si"}}, "Dato inválido en «online» del comando cash_cycle_state"},
      {"no cash management", "cash_cycle_open", {{"warehouseId", 1}},
       "Dato inválido en «cashManagementId» del comando cash_cycle_open"},
      {"a fractional warehouse", "cash_cycle_open", {{"warehouseId", 3.5}, {"cashManagementId", 2}},
       "Dato inválido en «warehouseId» del comando cash_cycle_open"},
      {"no reason", "cash_cycle_close",
       {{"countedAmount", 1}, {"cashCounts", Json::array()}, {"confirmDifference", false}},
       "Dato inválido en «reason» del comando cash_cycle_close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A search anchored at position 0 returns 0 only when the message starts with the expected
    // text; the rest of the message is left open.
    EXPECT_EQ(refused(c.command, c.args).rfind(c.names, 0), 0u);
  }
}

}  // namespace
}  // namespace mq
