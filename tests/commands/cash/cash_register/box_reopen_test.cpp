// reopen_box, delete_box and delete_boxes through the command road: the
// reopening's refusals in their order, the new opening and the period that
// goes on from the first opening through every box figure, two programs
// reopening at once, amounts beyond the number range, deleted boxes that
// block nothing, and deletions that mark every listed box or none.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/cash/cash_register/operations.hpp"
#include "commands/selling/sales/sale_fixture.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "db/connection.hpp"
#include "support/busy_latch.hpp"
#include "support/html_tree.hpp"

namespace mq {
namespace {

using json::Json;

// Runs box reopening and deletion commands by name, then compares their answers and refusals with
// what is left in the tables. Tests that start from a closed box write its row straight into
// boxes_local; the longer ones open, sell and close through the commands themselves. There the
// clock is moved by hand before each command, so the order of clock and command decides which
// period a sale falls in. A cash_dump taken before a refusal and compared after it shows that
// nothing was written.
class BoxReopenTest : public testing::SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // grants would run on a half-built fixture.
    if (HasFatalFailure()) return;
    grant({"reaperturaCaja", "eliminarCaja"});
    // The clock stands still here, which lets DeletesMarkBoxesOnce compare deleted_at with an
    // exact text.
    set_clock(kNow);
  }
  // The amount is added to the opening already stored and does not replace it: 50 in the row and
  // 20 here give 70.
  static Json reopen_args(const char* box, double additional) {
    return Json{{"request", {{"box_local_id", box}, {"additional_amount", additional}}}};
  }
  static Json ids_args(std::initializer_list<const char*> ids) {
    // Starting from an explicit array makes an empty list go out as [] and not as null; the last
    // check of DeleteBoxesMarksAllOrNone sends one.
    Json list = Json::array();
    for (const char* id : ids) list.push_back(id);
    return Json{{"request", {{"box_local_ids", list}}}};
  }
  // Status 1 is a closed box and 0 an open one. The closing amount 61 and the cash_management_id 4
  // are values a reopening has to leave as they are, and ReopensWithTheNewAmountAndKeepsItsPeriod
  // looks for both. The id is pasted into the SQL text, so it must not hold a quote.
  void insert_closed_box(const char* box, std::int64_t user, double opening) {
    insert_box(box, user, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, opening);
    exec(std::string("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 61, "
                     "cash_management_id = 4 WHERE local_id = '") + box + "'");
  }
};

TEST_F(BoxReopenTest, RefusesInOrder) {
  insert_closed_box("mine", kUser, 50);
  insert_closed_box("theirs", 8, 50);
  // Being deleted, this box does not count as the user's open one. If it did, the cases below
  // would all get the sentence about a box already open.
  insert_box("ghost", kUser, "2025-02-01T08:00:00+00:00", kCompany, 0, "2025-02-02T08:00:00+00:00");
  struct Case {
    const char* label;
    const char* box;
    const char* sentence;
  };
  // The user's own deleted box kept status 0: found by id, it is "open".
  const Case cases[] = {
      {"unknown box", "nope", "Caja no encontrada"},
      {"another user's box", "theirs", "Caja no encontrada"},
      {"a box that is open", "ghost", "Esta caja ya esta abierta"},
  };
  // Nothing is inserted during the loop, so one dump serves as the reference for all three
  // refusals.
  const std::string before = cash_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("reopen_box", reopen_args(c.box, 1)), c.sentence);
    EXPECT_EQ(cash_dump(), before);
  }
  // An open box of the user comes first, before the box is even looked at.
  insert_box("open", kUser, "2025-03-01T13:00:00+00:00");
  // The box just inserted changed the tables, so the earlier dump no longer fits and a new one is
  // needed.
  const std::string with_open = cash_dump();
  // "mine" could be reopened if no other box were open, so its refusal comes from the open box
  // alone. Even "open" gets this sentence and not "Esta caja ya esta abierta", because the search
  // for an open box runs before the lookup by id.
  for (const char* box : {"nope", "theirs", "mine", "open"}) {
    SCOPED_TRACE(box);
    EXPECT_EQ(refused("reopen_box", reopen_args(box, 1)),
              "Ya existe una caja abierta. Cierrela antes de reaperturar otra.");
  }
  EXPECT_EQ(cash_dump(), with_open);
  // The user's box is still open at this point, so getting the session sentence shows that the
  // session is checked before the open box.
  sign_out();
  EXPECT_EQ(refused("reopen_box", reopen_args("mine", 1)), "Sin sesion activa");
}

TEST_F(BoxReopenTest, ReopensWithTheNewAmountAndKeepsItsPeriod) {
  // A box deleted while open does not block reopening another.
  insert_box("ghost", kUser, "2025-02-01T08:00:00+00:00", kCompany, 0, "2025-02-02T08:00:00+00:00");
  insert_closed_box("mine", kUser, 50);
  add_method(901, "Efectivo caja", "efectivo");
  // The sale of 30 is paid in two parts, 10 without a box stamp and 20 stamped "mine". Both have
  // to count for the cash_sales of 30 asserted below.
  add_sale("sale-r", kUser, "2025-03-01T09:00:00+00:00", 30);
  add_payment({"pay-old", "sale-r", 901, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});  // unstamped, in
  add_payment({"pay-stamped", "sale-r", 901, 20, "mine", "2025-03-01T09:00:00+00:00", kUser});

  const Json state = ok("reopen_box", reopen_args("mine", 20));
  // Comparing the whole text also pins the order of the keys and the fields that are null. The
  // opening is 50 + 20 = 70, and opened_at is still the first opening.
  EXPECT_EQ(state.dump(), "{\"cash_cycle_state\":null,\"control_enabled\":true,\"is_open\":true,"
                          "\"local_box_id\":\"mine\",\"remote_box_id\":null,"
                          "\"opened_at\":\"2025-03-01T08:00:00+00:00\",\"opening_amount\":70.0,"
                          "\"cash_management_id\":4}");
  // In SQL one NULL operand turns the whole || chain into NULL, hence the COALESCE around
  // closed_at, which the reopening clears. The closing amount of the earlier close stays in the
  // row.
  EXPECT_EQ(text_of("SELECT status || '|' || COALESCE(closed_at, '-') || '|' || opening_amount || '|' || opened_at || "
                    "'|' || sync_status || '|' || closing_amount FROM boxes_local WHERE local_id = 'mine'"),
            "0|-|70.0|2025-03-01T08:00:00+00:00|pending|61.0");
  EXPECT_EQ(ok("cash_register_summary")["cash_sales"].get<double>(), 30);
  // The reopened row is marked pending, yet no row is added to sync_events for it.
  EXPECT_EQ(count("sync_events"), 0);

  // Closed again, a negative addition lowers the amount.
  exec("UPDATE boxes_local SET status = 1, closed_at = 'x' WHERE local_id = 'mine'");
  // The addition goes on top of the 70 left by the first reopening, not the 50 before it: 70 - 80
  // = -10. A negative opening is accepted.
  EXPECT_EQ(ok("reopen_box", reopen_args("mine", -80))["opening_amount"].get<double>(), -10);
}

// Open, sell, close, reopen, sell, close: every figure of the box counts both
// sales, and the last close's count is the box's count.
TEST_F(BoxReopenTest, AReopenedBoxKeepsItsSalesInEveryFigure) {
  set_cash_control(1);
  add_product({.id = 10, .name = "Arroz", .stock = 100});
  // Builds a sale of one line, paid in full in cash. Line and payment ids are derived from the
  // sale id, as in "venta-a-d1" and "venta-a-p1", so two sales do not collide. The temporary
  // strings behind c_str() live until the end of the full expression, which covers the call.
  const auto sale_at = [](const char* id, const char* date, double quantity, double price) {
    Json request = sale_request(id, {line((std::string(id) + "-d1").c_str(), 10, quantity, price)},
                                {payment((std::string(id) + "-p1").c_str(), kCash, quantity * price)});
    // The request carries a date of its own besides the clock. Callers pass the same instant they
    // set on the clock, so both place the sale in one period.
    request["request"]["sale"]["date"] = date;
    return request;
  };
  const auto counted = [](std::initializer_list<std::pair<double, int>> counts) {
    Json pieces = Json::array();
    for (const auto& [denomination, quantity] : counts) {
      pieces.push_back(Json{{"denomination", denomination}, {"quantity", quantity}});
    }
    return pieces;
  };

  set_clock("2025-03-01T08:00:00+00:00");
  const Json opened = ok("cash_register_open", open_request(50, kWarehouse));
  // The id is made by the opening, so the test keeps it to name the same box in the reopening and
  // in the reports.
  const std::string box = opened["local_box_id"].get<std::string>();
  set_clock("2025-03-01T09:30:00+00:00");
  ok("create_sale", sale_at("venta-a", "2025-03-01T09:30:00+00:00", 2, 3));
  set_clock("2025-03-01T12:00:00+00:00");
  // A balanced first close: opening 50 plus 2 x 3 in cash is 56, and the pieces 50 + 5 + 1 make 56
  // as well. None of these counts may survive into the report after the second close.
  ok("cash_register_close", Json{{"countedCash", 56}, {"cashCounts", counted({{50, 1}, {5, 1}, {1, 1}})}});

  set_clock("2025-03-01T13:00:00+00:00");
  const Json reopened = ok("reopen_box", reopen_args(box.c_str(), 10));
  // The clock reads 13:00, but the box still says it was opened at 08:00, in the answer of the
  // reopening and in the status alike.
  EXPECT_EQ(reopened["opened_at"], opened["opened_at"]);
  EXPECT_EQ(ok("cash_register_status")["opened_at"], opened["opened_at"]);
  set_clock("2025-03-01T14:00:00+00:00");
  ok("create_sale", sale_at("venta-b", "2025-03-01T14:00:00+00:00", 1, 4));

  // Opening 50 + 10 added, cash 6 + 4.
  const Json summary = ok("cash_register_summary");
  EXPECT_EQ(summary["sales_count"], 2);
  EXPECT_EQ(summary["total_sales"].get<double>(), 10);
  EXPECT_EQ(summary["cash_sales"].get<double>(), 10);
  const Json open_report = ok("get_box_report", {{"boxLocalId", box}});
  EXPECT_EQ(open_report["sales_count"], 2);
  EXPECT_EQ(open_report["total_sales"].get<double>(), 10);
  EXPECT_EQ(open_report["expected_close"].get<double>(), 70);
  // Index 0 is enough because this test has a single box. The list calls the expected cash
  // total_close, and it has to agree with the report's expected_close.
  const Json listed = ok("list_boxes")["boxes"][0];
  EXPECT_EQ(listed["total_sales"].get<double>(), 10);
  EXPECT_EQ(listed["total_close"].get<double>(), 70);
  // Both sales are of product 10, at prices 3 and 4, and they come back as two rows.
  EXPECT_EQ(ok("get_box_product_sales", {{"boxLocalId", box}}).size(), 2u);

  set_clock("2025-03-01T15:00:00+00:00");
  // The pieces are 50 + 10 + 5 + 4 x 1 = 69, one less than the 70 expected, so the difference
  // below is -1.
  ok("cash_register_close", Json{{"countedCash", 69}, {"cashCounts", counted({{50, 1}, {10, 1}, {5, 1}, {1, 4}})}});
  const Json report = ok("get_box_report", {{"boxLocalId", box}});
  EXPECT_EQ(report["sales_count"], 2);
  EXPECT_EQ(report["total_sales"].get<double>(), 10);
  EXPECT_EQ(report["cash_sales"].get<double>(), 10);
  EXPECT_EQ(report["expected_close"].get<double>(), 70);
  EXPECT_EQ(report["closing_amount"].get<double>(), 69);
  EXPECT_EQ(report["difference"].get<double>(), -1);
  // Only the second close's pieces are listed, largest first. Pieces kept from the first close
  // would show up as extra rows or as a different quantity of ones.
  EXPECT_EQ(report["cash_counts"].dump(),
            R"([{"denomination":50.0,"quantity":1},{"denomination":10.0,"quantity":1},)"
            R"({"denomination":5.0,"quantity":1},{"denomination":1.0,"quantity":4}])");

  const Json html = ok("build_box_report_a4_html", {{"boxLocalId", box}});
  const testing::TempDir dir;
  const auto concepts = testing::html_by_class(testing::parse_html_tree(html.get<std::string>(), dir), "concepts");
  // Fatal on purpose: concepts[0] is read on the next line and needs an element to be there.
  ASSERT_EQ(concepts.size(), 1u);
  std::vector<std::string> cells = testing::html_texts(testing::html_by_tag(concepts[0], "td"));
  // begin() + 4 would run past the end of a shorter list, so the size is asserted first. Only the
  // two sales rows are compared, which is where a lost period would show.
  ASSERT_GE(cells.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + 4),
            (std::vector<std::string>{"Ventas realizadas", "2", "Total ventas emitidas", "$10.00"}));
}

// Box A closed, box B opened, sold and closed, A reopened: B's sale stays
// B's, and A counts its own periods' sales only, before and after.
TEST_F(BoxReopenTest, AReopenedBoxCountsOnlyItsOwnPeriodsSales) {
  set_cash_control(1);
  add_product({.id = 10, .name = "Arroz", .stock = 100});
  // Moves the clock and the sale's date to the same instant, then sells one unit paid in full in
  // cash. A sale with a credit figure above zero would therefore be one counted without its
  // payment.
  const auto sell_at = [this](const char* id, const char* at, double price) {
    set_clock(at);
    Json request = sale_request(id, {line((std::string(id) + "-d1").c_str(), 10, 1, price)},
                                {payment((std::string(id) + "-p1").c_str(), kCash, price)});
    request["request"]["sale"]["date"] = at;
    ok("create_sale", request);
  };
  // Declares a counted amount without listing any pieces. The clock stays where this leaves it
  // until the next step moves it.
  const auto close_at = [this](const char* at, double counted) {
    set_clock(at);
    ok("cash_register_close", Json{{"countedCash", counted}, {"cashCounts", Json::array()}});
  };
  set_clock("2025-03-01T08:00:00+00:00");
  const std::string a = ok("cash_register_open", open_request(0, kWarehouse))["local_box_id"].get<std::string>();
  sell_at("venta-a1", "2025-03-01T09:00:00+00:00", 10);
  close_at("2025-03-01T10:00:00+00:00", 10);
  set_clock("2025-03-01T11:00:00+00:00");
  const std::string b = ok("cash_register_open", open_request(0, kWarehouse))["local_box_id"].get<std::string>();
  // This sale lies between A's first opening at 08:00 and A's second period, which starts at
  // 13:00. Since A keeps its first opened_at, a plain range from opening to now would take it in.
  sell_at("venta-b1", "2025-03-01T11:30:00+00:00", 29.9);
  close_at("2025-03-01T12:00:00+00:00", 29.9);
  set_clock("2025-03-01T13:00:00+00:00");
  // Adding 0 keeps A's opening at 0, so its expected close is just its cash: 10 + 4 = 14.
  ok("reopen_box", reopen_args(a.c_str(), 0));
  sell_at("venta-a2", "2025-03-01T14:00:00+00:00", 4);

  const Json report_a = ok("get_box_report", {{"boxLocalId", a}});
  EXPECT_EQ(report_a["sales_count"], 2);
  EXPECT_EQ(report_a["total_sales"].get<double>(), 14);
  // If B's sale of 29.9 were counted here while its payment stayed with B, it would appear as
  // credit.
  EXPECT_EQ(report_a["credit_sales"].get<double>(), 0);
  EXPECT_EQ(report_a["expected_close"].get<double>(), 14);
  const Json summary = ok("cash_register_summary");
  EXPECT_EQ(summary["sales_count"], 2);
  EXPECT_EQ(summary["credit_sales"].get<double>(), 0);
  const Json report_b = ok("get_box_report", {{"boxLocalId", b}});
  EXPECT_EQ(report_b["sales_count"], 1);
  EXPECT_EQ(report_b["total_sales"].get<double>(), 29.9);
  EXPECT_EQ(report_b["credit_sales"].get<double>(), 0);

  // Closed and reopened once more, it still keeps to its own periods.
  close_at("2025-03-01T15:00:00+00:00", 14);
  set_clock("2025-03-01T16:00:00+00:00");
  // A now has the periods 08:00 to 10:00, 13:00 to 15:00 and 16:00 onwards. B's sale at 11:30
  // falls in the first gap, so the count stays at 2.
  ok("reopen_box", reopen_args(a.c_str(), 0));
  EXPECT_EQ(ok("get_box_report", {{"boxLocalId", a}})["sales_count"], 2);
}

// Two programs on one file each reopen a closed box of the same user: the
// second waits for the first one's write and then finds its box open.
TEST_F(BoxReopenTest, TwoProgramsReopeningBoxesOfOneUserLeaveOneOpen) {
  insert_closed_box("first", kUser, 50);
  insert_closed_box("second", kUser, 50);
  // The lock is a temporary that ends with this statement, which leaves the database free to be
  // locked again below.
  const std::string file = database().lock().conn().file_name();
  // A second database object on the same file has its own connection, so the two reopenings meet
  // at the file's write lock as two programs would, and not at a lock inside this process.
  auto other = db::open_database(file, home().path());
  ASSERT_TRUE(other.ok()) << other.error().message;
  // Attached before the thread starts, so that the latch is already in place when the second
  // connection meets the held write lock.
  testing::BusyLatch latch((*other)->lock().conn().raw());

  // Filled by the other thread and read only after the join. It is declared outside the block so
  // that the result outlives the first program's lock and transaction.
  std::optional<Result<cash_register::CashRegisterState>> second;
  {
    auto g = database().lock();
    // An immediate transaction takes the write lock at once, so the second program cannot start
    // its own write while this one is open.
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok()) << tx.error().message;
    // This form works under the guard whose transaction the test holds, so the test decides when
    // the reopening is committed. The other program calls reopen_box, which is given only the
    // database.
    const auto first = cash_register::reopen_box_for(RequestCtx::local(), g, {"first", money::Money{}}, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error().message;
    std::thread other_program(
        [&] { second.emplace(cash_register::reopen_box(RequestCtx::local(), **other, {"second", money::Money{}})); });
    // Committing earlier could let the second program start after the first had finished, and the
    // test would pass without the two ever having met.
    latch.wait_until_blocked();
    // The result is kept and asserted only after the join. A failing ASSERT returns from the test,
    // and destroying a thread that has not been joined ends the whole process.
    const auto committed = tx->commit("Error guardando la prueba");
    // Comes after the commit, so that the second program goes on when "first" is already stored as
    // open.
    latch.release();
    other_program.join();
    ASSERT_TRUE(committed.ok()) << committed.error().message;
  }
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(second->ok());
  EXPECT_EQ(second->error().message, "Ya existe una caja abierta. Cierrela antes de reaperturar otra.");
  // group_concat joins the ids of all open boxes, so a second open box would show as an extra name
  // in this text.
  EXPECT_EQ(text_of("SELECT group_concat(local_id) FROM boxes_local WHERE status = 0"), "first");
}

// Refusals made while the arguments are read name the field and the command, unlike the command's
// own sentence about the resulting opening. That tells the two stages apart in the cases below.
constexpr const char* kReopenBeyondCents =
    "Dato inválido en «request.additional_amount» del comando reopen_box: el importe 1e300 supera el máximo de 999999999.99";
constexpr const char* kOpenBeyondCents =
    "Dato inválido en «request.opening_amount» del comando cash_register_open: el importe 1e17 supera el máximo de 999999999.99";

// An amount without cents is refused when the command is read, a sum beyond
// them or beyond the bound of every amount by the command, and nothing is
// written: stored, it would leave every figure of the box unreadable.
TEST_F(BoxReopenTest, AmountsBeyondTheNumberRangeAreRefused) {
  insert_closed_box("top", kUser, 0);
  // "top" and "bottom" start at 0 and get their extreme openings from the updates further down.
  insert_closed_box("bottom", kUser, 0);
  // At the bound of every amount, which the opening itself may not pass.
  insert_closed_box("full", kUser, 999999999.99);
  insert_closed_box("empty", kUser, -999999999.99);
  // Stored amounts near the ends of the cents' range, as an old row may hold.
  exec("UPDATE boxes_local SET opening_amount = 92233720368000000 WHERE local_id = 'top'");
  // Signed 64-bit cents end at 92233720368547758.07, so "top" has room for 547758.07 more. Adding
  // 999999999.99 goes past that end, and "bottom" does the same on the negative side.
  exec("UPDATE boxes_local SET opening_amount = -92233720368000000 WHERE local_id = 'bottom'");
  struct Case {
    const char* label;
    // Held as a function because the cases call two different commands, and because each must run
    // inside the loop, after the dump it is compared with.
    std::function<std::string()> run;
    const char* sentence;
  };
  // For the box "full" one cent is enough: 999999999.99 + 0.01 = 1000000000.00. The addition
  // itself is a valid amount there, so the refusal concerns the sum. With 1e300 the addition alone
  // is refused.
  const Case cases[] = {
      {"reopen past the top", [&] { return refused("reopen_box", reopen_args("top", 999999999.99)); },
       "El monto de apertura resultante está fuera de rango"},
      {"reopen past the bottom", [&] { return refused("reopen_box", reopen_args("bottom", -999999999.99)); },
       "El monto de apertura resultante está fuera de rango"},
      {"reopen past the bound of every amount", [&] { return refused("reopen_box", reopen_args("full", 999999999.99)); },
       "El monto de apertura resultante está fuera de rango"},
      {"reopen a cent past the bound", [&] { return refused("reopen_box", reopen_args("full", 0.01)); },
       "El monto de apertura resultante está fuera de rango"},
      {"reopen a cent below the bound", [&] { return refused("reopen_box", reopen_args("empty", -0.01)); },
       "El monto de apertura resultante está fuera de rango"},
      {"reopen adding an amount beyond the cents range", [&] { return refused("reopen_box", reopen_args("top", 1e300)); },
       kReopenBeyondCents},
      {"open beyond the cents range", [&] { return refused("cash_register_open", open_request(1e17, kWarehouse)); },
       kOpenBeyondCents},
  };
  const std::string before = cash_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run(), c.sentence);
    EXPECT_EQ(cash_dump(), before);
  }

  // A whole-cent income that takes the box's cash past the range of cents.
  ok("cash_register_open", open_request(1, kWarehouse));
  // The four closed boxes were refused and still have status 1, so this reaches only the box just
  // opened.
  exec("UPDATE boxes_local SET opening_amount = 92233720368000000 WHERE status = 0");
  const std::string opened = cash_dump();
  // The movement is within the bound for one amount, but the opening leaves room for only
  // 547758.07 before the cents run out.
  EXPECT_EQ(refused("create_cash_movement", movement_request("ingreso", 999999999.99)),
            "El movimiento deja los totales de la caja fuera de rango");
  EXPECT_EQ(cash_dump(), opened);
  // The same box takes an income of 1, so it was the size of the total that was refused, not
  // movements as such.
  ok("create_cash_movement", movement_request("ingreso", 1));
  EXPECT_TRUE(std::isfinite(ok("cash_register_summary")["total_ingresos"].get<double>()));
}

TEST_F(BoxReopenTest, DeletesMarkBoxesOnce) {
  insert_box("x", kUser, "2025-02-01T08:00:00+00:00", kCompany, 1);
  // This box belongs to company 2 and is still deleted further down, while "w" of user 9 is out of
  // reach. The owner decides here, not the company.
  insert_box("y", kUser, "2025-02-02T08:00:00+00:00", 2, 1);
  insert_box("z", kUser, "2025-02-03T08:00:00+00:00", kCompany, 1);
  insert_box("w", 9, "2025-02-03T08:00:00+00:00", kCompany, 1);
  EXPECT_EQ(call("delete_box", Json{{"request", {{"box_local_id", "x"}}}}).json, "null");
  // The row stays and keeps its status 1; only deleted_at is filled, with the time of the fixed
  // clock.
  EXPECT_EQ(text_of("SELECT deleted_at || '|' || status FROM boxes_local WHERE local_id = 'x'"),
            std::string(kNowText) + "|1");
  // A box already deleted gets the same sentence as an id that does not exist.
  EXPECT_EQ(refused("delete_box", Json{{"request", {{"box_local_id", "x"}}}}), "Caja no encontrada");
  EXPECT_EQ(refused("delete_box", Json{{"request", {{"box_local_id", "nope"}}}}), "Caja no encontrada");

  // x is already deleted and nope is unknown: both add nothing.
  // Another user's box among them is out of view: none is marked.
  EXPECT_EQ(refused("delete_boxes", ids_args({"y", "w", "z"})), "Caja no encontrada");
  // "y" stands before "w" in the list and is still unmarked. The three left are y, z and w.
  EXPECT_EQ(count("boxes_local", "deleted_at IS NULL"), 3);
  // The answer is the number of boxes newly marked, not of ids sent: four ids, of which y and z
  // count.
  EXPECT_EQ(call("delete_boxes", ids_args({"y", "nope", "x", "z"})).json, "2");
  EXPECT_EQ(count("boxes_local", "deleted_at IS NULL"), 1);
}

TEST_F(BoxReopenTest, DeleteBoxesMarksAllOrNone) {
  insert_box("x", kUser, "2025-02-01T08:00:00+00:00", kCompany, 1);
  insert_box("y", kUser, "2025-02-02T08:00:00+00:00", kCompany, 1);
  // The trigger fails the update of deleted_at for "y" alone. With "y" second in the list, a mark
  // already made on "x" has to be undone as well.
  exec("CREATE TRIGGER y_stays BEFORE UPDATE OF deleted_at ON boxes_local WHEN NEW.local_id = 'y' "
       "BEGIN SELECT RAISE(ABORT, 'caja bloqueada'); END");
  const std::string before = cash_dump();
  // The sentence names the box that failed and carries the database's own text behind it.
  EXPECT_EQ(refused("delete_boxes", ids_args({"x", "y"})), "Error eliminando caja y: caja bloqueada");
  EXPECT_EQ(cash_dump(), before);
  // An empty list is no error: it marks nothing and answers 0.
  EXPECT_EQ(call("delete_boxes", ids_args({})).json, "0");
}

}  // namespace
}  // namespace mq
