// The kitchen's work: dishes done and undone with the order's progress, a
// paid prepaid order leaving the kitchen and freeing its table, and a whole
// order marked ready.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Each test starts with the prepaid switch on and one three-dish order at a table with a single
// counted place, so that table is already full.
class KitchenWork : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function; without this check the
    // setup would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    set_prepaid_switch(1);
    add_table(kTable, 1, true);
    order = create(order_request({dish(1), dish(1), dish(1)}));
    lines = line_ids(order);
    // The same dish asked for three times gives three lines. Tests index lines[0] to lines[2]
    // unchecked, and a fatal failure here keeps their bodies from running.
    ASSERT_EQ(lines.size(), 3u);
  }

  Json toggle(const std::string& line, bool done) {
    return ok("toggle_kitchen_item", Json{{"request", Json{{"detail_local_id", line}, {"completed", done}}}});
  }
  // COALESCE is needed because joining NULL with || makes the whole text NULL. With no WHERE, the
  // query is meaningful only while sales holds one order.
  std::string order_kitchen() {
    return text_of("SELECT COALESCE(kitchen_status, 'NULL') || '/' || is_cooking FROM sales");
  }
  // Reads the counter stored on the table row instead of counting orders, so it moves only when
  // something has written it.
  std::int64_t seated() { return int_of("SELECT active_orders_count FROM tables_local"); }

  std::string order;
  std::vector<std::string> lines;
};

TEST_F(KitchenWork, ProgressCountsTheOrdersDishes) {
  EXPECT_EQ(toggle(lines[0], true),
            (Json{{"sale_local_id", order}, {"total", 3}, {"completed", 1}, {"pending", 2}, {"percentage", 33.33},
                  {"is_complete", false}}));
  // 2 of 3 is 66.666..., which rounds up to 66.67; cutting it off would give 66.66.
  EXPECT_EQ(toggle(lines[1], true)["percentage"], 66.67);
  const Json done = toggle(lines[2], true);
  EXPECT_EQ(done["percentage"], 100.0);
  EXPECT_EQ(done["is_complete"], true);
  // A postpaid order stays in the kitchen until it is marked ready or paid.
  EXPECT_EQ(order_kitchen(), "pending/1");
  const Json undone = toggle(lines[2], false);
  EXPECT_EQ(undone["completed"], 2);
  EXPECT_EQ(undone["is_complete"], false);
  EXPECT_EQ(text_of("SELECT group_concat(completed_res || updated_at, ' ') FROM (SELECT * FROM sale_details ORDER "
                    "BY rowid)"),
            std::string("1") + kNowText + " 1" + kNowText + " 0" + kNowText);
}

TEST_F(KitchenWork, ThePercentageRoundsToTwoDecimals) {
  // Beside the fixture's open order, which holds its own burgers.
  exec("UPDATE product_warehouses_local SET qte = 20");
  Json takeaway = order_request({dish(1), dish(1), dish(1), dish(1), dish(1), dish(1), dish(1), dish(1)});
  // The fixture's order already fills the one place at kTable, so this second order has to come
  // without a table.
  takeaway["table_id"] = nullptr;
  const auto eight = line_ids(create(takeaway));
  ASSERT_EQ(eight.size(), 8u);
  // 1 of 8 is 12.5. Counting the fixture's three dishes too would give 1 of 11, or 9.09, so
  // progress must stay within one order.
  EXPECT_EQ(toggle(eight[0], true)["percentage"], 12.5);
}

struct PrepaidCase {
  const char* label;
  const char* flow;
  const char* payment;
  const char* statut;
  const char* kitchen;  // after the last dish
  std::int64_t seated;  // orders occupying the table after it
};
// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// bytes.
void PrintTo(const PrepaidCase& c, std::ostream* os) { *os << c.label; }

class KitchenLastDish : public KitchenWork, public ::testing::WithParamInterface<PrepaidCase> {};

TEST_P(KitchenLastDish, LetsOnlyAPaidPrepaidOrderLeave) {
  const PrepaidCase& c = GetParam();
  exec(std::string("UPDATE sales SET restaurant_payment_flow = '") + c.flow + "', payment_statut = '" + c.payment +
       "', statut = '" + c.statut + "'");
  // Two dishes are finished directly in the table, so the toggle below is what takes the order
  // from 2 of 3 to 3 of 3.
  exec("UPDATE sale_details SET completed_res = 1 WHERE local_id <> '" + lines[2] + "'");
  toggle(lines[2], true);
  EXPECT_EQ(order_kitchen(), c.kitchen);
  EXPECT_EQ(seated(), c.seated);
}

// Leaving needs both conditions: a prepaid order with a partial payment keeps its place, just as a
// postpaid one does.
INSTANTIATE_TEST_SUITE_P(Restaurant, KitchenLastDish,
                         ::testing::Values(
                             PrepaidCase{"prepaid and paid", "prepaid", "paid", "completed", "ready/0", 0},
                             PrepaidCase{"prepaid not yet paid", "prepaid", "partial", "Ordenado", "pending/1", 1},
                             PrepaidCase{"postpaid", "postpaid", "unpaid", "Ordenado", "pending/1", 1}));

TEST_F(KitchenWork, AMissingDishIsRefused) {
  const std::string before = order_dump();
  // The request comes as an array in field order and still reaches the lookup: the answer is a
  // missing line, not invalid data.
  EXPECT_EQ(refused("toggle_kitchen_item", Json{{"request", Json::array({"nope", true})}}), "Detalle no encontrado");
  EXPECT_EQ(order_dump(), before);
  EXPECT_EQ(refused("toggle_kitchen_item", Json{{"request", Json{{"detail_local_id", lines[0]}, {"completed", 1}}}}),
            "Dato inválido en «request.completed» del comando toggle_kitchen_item: se esperaba un valor lógico (true o false) y llegó un número");
}

TEST_F(KitchenWork, AReadyOrderCompletesEveryDishAndFreesItsTable) {
  // Neither a completed status nor a deletion mark keeps the order from being marked ready.
  exec("UPDATE sales SET statut = 'completed', deleted_at = 'x'");
  EXPECT_EQ(ok("mark_kitchen_order_ready", Json{{"saleLocalId", order}}), Json());
  EXPECT_EQ(order_kitchen(), "ready/0");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sale_details WHERE completed_res = 1"), 3);
  EXPECT_EQ(text_of("SELECT updated_at FROM sales"), kNowText);
}

TEST_F(KitchenWork, AReadyPaidPrepaidOrderNoLongerHoldsItsTable) {
  exec(kPaidPrepaidOrders);
  // Changing the order by SQL leaves the stored counter at 1; the command has to bring it down.
  EXPECT_EQ(seated(), 1);
  ok("mark_kitchen_order_ready", Json{{"saleLocalId", order}});
  EXPECT_EQ(seated(), 0);
  // The text is is_full followed directly by the label: "0" and "0/1" give "00/1".
  EXPECT_EQ(text_of("SELECT is_full || COALESCE(occupancy_label, 'NULL') FROM tables_local"), "00/1");
}

TEST_F(KitchenWork, AFailureAfterTheDishesKeepsThemAsTheyWere) {
  // The trigger fires only for updates that set kitchen_status, so writes to the dishes still pass
  // and must be rolled back when this one aborts.
  exec("CREATE TRIGGER no_ready BEFORE UPDATE OF kitchen_status ON sales BEGIN SELECT RAISE(ABORT, 'ocupado'); END");
  const std::string before = order_dump();
  EXPECT_EQ(refused("mark_kitchen_order_ready", Json{{"saleLocalId", order}}), "Error marcando orden lista: ocupado");
  EXPECT_EQ(order_dump(), before);
}

// Both roads that let a paid prepaid order leave the kitchen answer a failed
// write the same way and leave the order, its dishes and its table as they
// were.
TEST_F(KitchenWork, AFailedReadyOrTableWriteFailsBothRoads) {
  exec(kPaidPrepaidOrders);
  // One dish is left open so that toggling it completes the order; otherwise the toggle would not
  // reach the writes that the triggers block.
  exec("UPDATE sale_details SET completed_res = 1 WHERE local_id <> '" + lines[2] + "'");
  struct Case {
    const char* trigger;
    const char* command;
    const char* sentence;
  };
  const Case cases[] = {
      {"BEFORE UPDATE OF kitchen_status ON sales", "toggle_kitchen_item", "Error marcando orden lista: ocupado"},
      {"BEFORE UPDATE OF kitchen_status ON sales", "mark_kitchen_order_ready", "Error marcando orden lista: ocupado"},
      {"BEFORE UPDATE OF active_orders_count ON tables_local", "toggle_kitchen_item",
       "No se pudo actualizar la ocupación: ocupado"},
      {"BEFORE UPDATE OF active_orders_count ON tables_local", "mark_kitchen_order_ready",
       "No se pudo actualizar la ocupación: ocupado"},
  };
  for (const Case& c : cases) {
    exec(std::string("CREATE TRIGGER no_write ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'ocupado'); END");
    const std::string before = order_dump();
    const Json args = std::string(c.command) == "toggle_kitchen_item"
                          ? Json{{"request", Json{{"detail_local_id", lines[2]}, {"completed", true}}}}
                          : Json{{"saleLocalId", order}};
    EXPECT_EQ(refused(c.command, args), c.sentence) << c.command << " " << c.trigger;
    EXPECT_EQ(order_dump(), before) << c.command << " " << c.trigger;
    // The next case creates a trigger with the same name, which would fail if this one still
    // existed.
    exec("DROP TRIGGER no_write");
  }
}

// A dish count that cannot be read is an error, never "no dish done": the
// order would answer 0 % and keep the dish's change.
TEST_F(KitchenWork, AnUnreadableDishCountRefusesTheToggle) {
  expect_refused_while_unreadable(
      {"dishes done", "sale_details", "completed_res",
       "Error leyendo el avance de cocina: la base de datos no autorizó la operación."},
      "toggle_kitchen_item", Json{{"request", Json{{"detail_local_id", lines[0]}, {"completed", true}}}},
      {"sales", "sale_details", "tables_local", "sync_events"});
}

// Unlike toggling a missing dish, which is refused, marking an unknown order ready succeeds with a
// null answer.
TEST_F(KitchenWork, AnUnknownOrderIsReadyWithNothingChanged) {
  const std::string before = order_dump();
  EXPECT_EQ(ok("mark_kitchen_order_ready", Json{{"saleLocalId", "nope"}}), Json());
  EXPECT_EQ(order_dump(), before);
}

}  // namespace
}  // namespace mq
