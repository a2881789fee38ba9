// The cash steps a terminal's user runs on the server: their own decoding
// texts, the session's user as the acting user, and the same answers as the
// page's commands give for the same box.
#include <gtest/gtest.h>

#include <string>

#include "commands/lan/lan/lan_steps_fixture.hpp"

namespace mq::testing {
namespace {

// Drives the cash register through lan_rpc and checks the answers against page() or against the
// rows in boxes_local. Refused calls are held against a dump of the cash data taken beforehand.
// Accepted calls run as opening, movement and close, in that order, because they all work on the
// box that the opening created. The last test sends a valid opening with no session behind it.
class LanCashStepsTest : public LanStepsFixture {
 protected:
  void SetUp() override {
    LanStepsFixture::SetUp();
    // A skip or fatal failure inside the base SetUp returns from that function alone, so it has to
    // be checked here before the warehouse is added.
    if (IsSkipped() || HasFatalFailure()) return;
    add_warehouse(2);
  }
};

TEST_F(LanCashStepsTest, RefusalsUseTheStepsOwnWordsAndWriteNothing) {
  const std::string before = cash_dump();
  struct Case {
    const char* cmd;
    json::Json args;
    // Holds just the beginning of the expected message, so some cases stop in the middle of a
    // word.
    std::string starts;
  };
  // The last case has well-formed arguments: it gets past decoding and is refused by the state of
  // the register, which has no open box yet.
  const Case cases[] = {
      {"cash_register_open", json::Json::object(), "Dato inválido en «request» del comando cash_regi"},
      {"cash_register_open", {{"request", {{"opening_amount", "10"}, {"warehouse_id", 2}}}},
       "Dato inválido en «request.opening_amount» del comando c"},
      {"create_cash_movement", {{"request", {{"amount", 5}}}},
       "Dato inválido en «request.movement_type» del comando create_cash_mo"},
      {"create_cash_movement", json::Json::array(), "Dato inválido en «request» del comando create_cash_movem"},
      {"cash_register_close", {{"cashCounts", json::Json::array()}},
       "Dato inválido en «countedCash» del comando cash_register_close: es obligatorio y no llegó"},
      {"cash_register_close", {{"countedCash", "10"}, {"cashCounts", json::Json::array()}},
       "Dato inválido en «countedCash» del comando cash_register_close: se esperaba un número y llegó un texto"},
      {"cash_register_close", {{"countedCash", 10}}, "Dato inválido en «cashCounts» del comando cash_register_close: se esperaba una lista y llegó un valor nulo"},
      {"cash_register_close", {{"countedCash", 10}, {"cashCounts", json::Json::array()}},
       "No hay caja abierta para cerrar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const auto answer = lan_rpc(c.cmd, c.args);
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
  }
  // One comparison after the loop covers all the cases, including the close that was decoded and
  // then refused.
  EXPECT_EQ(cash_dump(), before);
}

TEST_F(LanCashStepsTest, ABoxOpenedMovedAndClosedByTheTerminalIsTheSessionUsersBox) {
  EXPECT_TRUE(same_value(lan_rpc("cash_register_status", json::Json::object())["data"], page("cash_register_status")));
  const auto opened = lan_rpc("cash_register_open", open_request(25, 2));
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["data"]["is_open"], true);
  // An open box has status 0; the close below turns the same user's row to status 1.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM boxes_local WHERE user_id = 7 AND status = 0"), 1);
  // The page's user is the same user: both roads see the one box alike.
  EXPECT_TRUE(same_value(lan_rpc("cash_register_status", json::Json::object())["data"], page("cash_register_status")));

  const auto moved = lan_rpc("create_cash_movement", movement_request("ingreso", 5));
  ASSERT_EQ(moved["ok"], true) << moved.dump();
  EXPECT_EQ(moved["data"]["amount"], 5.0);
  EXPECT_TRUE(same_value(lan_rpc("cash_register_summary", json::Json::object())["data"], page("cash_register_summary")));

  // The box opened with 25 and took in 5, so the 30 counted here matches what it should hold.
  const auto closed = lan_rpc("cash_register_close", {{"countedCash", 30}, {"cashCounts", json::Json::array()}});
  ASSERT_EQ(closed["ok"], true) << closed.dump();
  EXPECT_EQ(closed["data"]["is_open"], false);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM boxes_local WHERE user_id = 7 AND status = 1"), 1);
  EXPECT_TRUE(same_value(lan_rpc("cash_register_status", json::Json::object())["data"], page("cash_register_status")));
}

TEST_F(LanCashStepsTest, WithoutASessionTheTerminalActsAsNobody) {
  // The request is the one that succeeds in the test above; the false that leaves the session out
  // is the difference, so the refusal comes from that.
  const auto opened = lan_rpc("cash_register_open", open_request(25, 2), false);
  EXPECT_EQ(opened["ok"], false) << opened.dump();
  EXPECT_EQ(count("boxes_local"), 0);
}

}  // namespace
}  // namespace mq::testing
