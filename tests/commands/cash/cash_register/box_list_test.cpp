// list_boxes through the command road: paging clamps, the sort whitelist,
// the search over desktop users and the session name, record_view, date
// bounds, deleted boxes, and the per-box figures of an open and a closed box
// against sums written out here and against the box report's, which they
// must equal.
#include <gtest/gtest.h>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Runs the box list against a small seeded database and compares pages, order, filters and money
// figures with values worked out by hand. Boxes, sales, payments and the rest are written straight
// into the tables, then read back through the commands. The clock is fixed because the window of a
// box still open ends at the current time. What a user sees depends on the record_view permission,
// so tests that need other users' boxes grant it first. The last figures are also compared with
// the box report, the live summary and the printed document, which have to agree.
class BoxListTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // A fatal assertion in the base set-up only leaves that function, so it has to be looked for
    // here before going on with a half-built fixture.
    if (HasFatalFailure()) return;
    set_clock(kNow);
  }
  // The id goes into pin_lookup as well, giving each user a different value ('l8', 'l9'). The name
  // is pasted between SQL quotes, so it must not contain an apostrophe.
  void add_desktop_user(std::int64_t id, const char* name) {
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) VALUES (" +
         std::to_string(id) + ", 1, '" + name + "', 'h', 'l" + std::to_string(id) + "', 'x')");
  }
  // Leaves closing_amount alone; a test that needs a counted amount sets it separately.
  void close_box(const char* box, const char* closed_at) {
    exec(std::string("UPDATE boxes_local SET status = 1, closed_at = '") + closed_at + "' WHERE local_id = '" + box +
         "'");
  }
  // The local ids of the answered page, joined with ','.
  static std::string listed(const Json& page) {
    std::string out;
    for (const auto& box : page["boxes"]) out += (out.empty() ? "" : ",") + box["local_id"].get<std::string>();
    return out;
  }
  // Three users' boxes on three days; c is deleted.
  void seed_three_days() {
    add_desktop_user(8, "Ana María");
    add_desktop_user(9, "Pedro");
    // User 7 gets no desktop row, so this box can only be found by, and shown with, the session's
    // name.
    insert_box("a", kUser, "2025-02-01T10:00:00+00:00", kCompany, 0, nullptr, 30);
    insert_box("b", 8, "2025-02-02T10:00:00+00:00", kCompany, 0, nullptr, 10);
    insert_box("c", 9, "2025-02-03T10:00:00+00:00", kCompany, 0, "2025-02-04T00:00:00+00:00", 5);
    insert_box("d", 9, "2025-02-03T11:00:00+00:00", 2, 0, nullptr, 20);  // another company: listed too
    close_box("a", "2025-02-01T20:00:00+00:00");
    close_box("b", "2025-02-02T20:00:00+00:00");
  }
};

TEST_F(BoxListTest, PagesAndSortsThroughItsWhitelist) {
  grant({"record_view"});
  seed_three_days();
  struct Case {
    const char* label;
    Json args;
    const char* boxes;
    int total, page, per_page;
  };
  // The total stays 3 throughout because the deleted box c is not counted and paging does not
  // change it. The answer reports the values actually used: page -3 comes back as 1 and perPage 0
  // as 1, but page 9 stays 9 with an empty list. Box d has no closing time and sorts first when
  // ascending. By status, d (0) comes before the closed pair, whose tie goes to the newer opening,
  // b before a.
  const Case cases[] = {
      {"defaults: newest opening first", Json::object(), "d,b,a", 3, 1, 20},
      {"perPage 0 gives one", {{"perPage", 0}}, "d", 3, 1, 1},
      {"perPage above the limit", {{"perPage", 500000}}, "d,b,a", 3, 1, 100000},
      {"page -3 gives the first", {{"page", -3}, {"perPage", 2}}, "d,b", 3, 1, 2},
      {"second page", {{"page", 2}, {"perPage", 2}}, "a", 3, 2, 2},
      {"past the last page", {{"page", 9}, {"perPage", 2}}, "", 3, 9, 2},
      {"closed ascending: open boxes first", {{"sortBy", "closed"}, {"sortOrder", "asc"}}, "d,a,b", 3, 1, 20},
      {"ASC in capitals sorts descending", {{"sortBy", "amount"}, {"sortOrder", "ASC"}}, "a,d,b", 3, 1, 20},
      {"amount ascending", {{"sortBy", "amount"}, {"sortOrder", "asc"}}, "b,d,a", 3, 1, 20},
      {"status, then newest opening", {{"sortBy", "status"}, {"sortOrder", "asc"}}, "d,b,a", 3, 1, 20},
      {"an unknown key sorts by opening", {{"sortBy", "opened_at; DROP TABLE boxes_local"}}, "d,b,a", 3, 1, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json page = ok("list_boxes", c.args);
    EXPECT_EQ(listed(page), c.boxes);
    EXPECT_EQ(page["total"], c.total);
    EXPECT_EQ(page["page"], c.page);
    EXPECT_EQ(page["per_page"], c.per_page);
  }
}

TEST_F(BoxListTest, FiltersBySearchUserAndDate) {
  seed_three_days();
  struct Case {
    const char* label;
    bool record_view;
    Json args;
    const char* boxes;
  };
  // "ANA m" fits "Ana María" but not the session's "Ana", so only b is found, while "ana" fits
  // both. Searching for "pedro" without record_view finds nothing, because the search narrows the
  // user's own boxes and does not widen them. With both bounds on 2025-02-02, b, opened at 10:00,
  // is still in: the upper bound covers the whole day.
  const Case cases[] = {
      {"without record_view: own boxes only", false, Json::object(), "a"},
      {"search trimmed, any case, inside the desktop name", true, {{"search", "  ANA m "}}, "b"},
      {"search over the session's name", true, {{"search", "ana"}}, "b,a"},
      {"search of blanks is no search", true, {{"search", "   "}}, "d,b,a"},
      {"search without record_view", false, {{"search", "pedro"}}, ""},
      {"one day", true, {{"dateFrom", "2025-02-02"}, {"dateTo", "2025-02-02"}}, "b"},
      {"from a day on", true, {{"dateFrom", "2025-02-02"}}, "d,b"},
      {"blank bounds are none", true, {{"dateFrom", " "}, {"dateTo", ""}}, "d,b,a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cases with and without the permission alternate, so a grant left from the previous round
    // would let the next one see every user's boxes.
    exec("DELETE FROM permissions WHERE 1");
    if (c.record_view) grant({"record_view"});
    const Json page = ok("list_boxes", c.args);
    EXPECT_EQ(listed(page), c.boxes);
    // The count follows the same filter; the deleted box is in neither.
    EXPECT_EQ(page["total"].get<std::size_t>(), page["boxes"].size());
  }
}

TEST_F(BoxListTest, FiguresOfAClosedAndAnOpenBox) {
  grant({"record_view"});
  add_method(901, "Efectivo caja", "EFECTIVO");
  add_method(902, "Tarjeta caja", "tarjeta");
  add_desktop_user(8, "Ana María");
  // The closed box of user 8, 08:00 to 18:00, opened with 100.
  insert_box("closed", 8, "2025-02-10T08:00:00+00:00", kCompany, 0, nullptr, 100);
  close_box("closed", "2025-02-10T18:00:00+00:00");
  exec("UPDATE boxes_local SET closing_amount = 180 WHERE local_id = 'closed'");
  // Sales follow the user, cash follows the box stamp: this sale is left out of total_sales
  // although its payment p1 counts as the box's cash.
  add_sale("s1", 9, "2025-02-10T09:00:00+00:00", 40);                     // another user's
  // In real time this is 07:00 UTC, an hour before the opening. It counts because the stored texts
  // are compared, and "T12" lies between "T08" and "T18".
  add_sale("s2", 8, "2025-02-10T12:00:00+05:00", 25);                     // inside, as stored times compare
  add_sale("s3", 8, "2025-02-10T10:00:00+00:00", 60, "2025-02-11T00:00:00+00:00");  // deleted
  // A space sorts before "T", so this text falls below the opening "2025-02-10T08:00" despite its
  // later hour. Its payment p2 has its own time in the usual form and still counts.
  add_sale("s4", 8, "2025-02-10 17:30:00", 15);                           // plain form: before, as text
  add_payment({"p1", "s1", 901, 40, "closed", "2025-02-10T09:00:00+00:00", 9});   // stamped
  add_payment({"p2", "s4", 901, 15, nullptr, "2025-02-10T17:30:00+00:00", 8});    // owner, in the window
  // A payment with user 0 is attributed through its sale: this one belongs to user 9 and stays
  // out, while p5 below, on a sale of user 8, comes in.
  add_payment({"p3", "s1", 901, 7, nullptr, "2025-02-10T11:00:00+00:00", 0});     // user 0, sale of user 9
  add_payment({"p4", "s4", 902, 3, "closed", "2025-02-10T17:30:00+00:00", 8});    // card
  add_sale("s5", 8, "2025-02-09T10:00:00+00:00", 12);
  add_payment({"p5", "s5", 901, 12, nullptr, "2025-02-10T13:00:00+00:00", 0});    // user 0, sale of user 8
  add_expense("e1", 8, 901, nullptr, "closed", "2025-02-11T00:00:00+00:00");      // stamped, later
  // With no method id, the text "Efectivo" makes this expense cash. In e3 a method id is present,
  // and its card method outweighs the text.
  add_expense("e2", 2, std::nullopt, "Efectivo", nullptr, "2025-02-10T12:00:00+00:00");
  add_expense("e3", 4, 902, "efectivo", nullptr, "2025-02-10T12:00:00+00:00");    // the method row decides: card
  add_purchase_payment("pp1", 6, 901, nullptr, "2025-02-10T15:00:00+00:00");
  add_return("r1", 5, "closed", "2025-03-01T00:00:00+00:00", 9);
  add_return("r2", 50, "closed", "2025-02-10T12:00:00+00:00", 8, "2025-02-10T13:00:00+00:00");  // deleted
  // The stamp puts this refund in the box although it is dated weeks after the close. The next one
  // carries the same stamp, but its return is deleted, so its 50 is not counted.
  add_refund("rp1", "r1", 5, 901, "closed", "2025-03-01T00:00:00+00:00");
  add_refund("rp2", "r2", 50, 901, "closed", "2025-02-10T12:00:00+00:00");
  add_advance("ad1", "deposit", 9, 901, nullptr, "2025-02-10T16:00:00+00:00");
  add_advance("ad2", "withdrawal", 30, 901, "closed", "2025-02-10T16:00:00+00:00");
  add_movement("m1", "closed", "ingreso", 20, "2025-02-10T10:00:00+00:00");
  add_movement("m2", "closed", "retiro", 4.5, "2025-02-10T11:00:00+00:00");

  // The open box of user 7 from 13:00 on the clock's day; the clock is 14:05.
  insert_box("open", kUser, "2025-03-01T13:00:00+00:00", kCompany, 0, nullptr, 10);
  add_sale("s6", kUser, "2025-03-01T15:00:00+00:00", 33);  // after the clock: out
  add_payment({"p6", "s6", 901, 33, nullptr, "2025-03-01T15:00:00+00:00", kUser});  // after the clock: out
  // Same late time as p6, but the stamp brings it in: the clock limits only what is matched by
  // user and time.
  add_payment({"p7", "s6", 901, 1.125, "open", "2025-03-01T15:00:00+00:00", kUser});

  const Json page = ok("list_boxes", Json{{"sortBy", "amount"}});
  // Stops the test here on a mismatch, since the indexes below rely on this order. With no
  // sortOrder given, the amount sorts descending, 100 before 10.
  ASSERT_EQ(listed(page), "closed,open");
  const Json& closed = page["boxes"][0];
  const Json& open = page["boxes"][1];

  const double sales = 25;
  const double cash = 40 + 15 + 12;  // p1, p2, p5
  // The deposit of 9 (ad1) joins the movements; the withdrawal ad2 of 30 does not, even though it
  // is stamped with this box.
  const double movements = 20 - 4.5 + 9;
  const double expenses = 8 + 2;
  const double purchases = 6;
  const double refunds = 5;
  EXPECT_EQ(closed["total_sales"].get<double>(), sales);
  EXPECT_EQ(closed["cash_sales"].get<double>(), cash);
  EXPECT_EQ(closed["total_movements"].get<double>(), movements);
  EXPECT_EQ(closed["total_expenses"].get<double>(), expenses);
  EXPECT_EQ(closed["total_purchase_payments"].get<double>(), purchases);
  EXPECT_EQ(closed["total_refunds"].get<double>(), refunds);
  // Comes to 100 + 67 + 24.5 - 10 - 6 - 5 = 170.5. The stored closing amount of 180 is reported
  // beside it and does not enter the sum.
  EXPECT_EQ(closed["total_close"].get<double>(), 100 + cash + movements - expenses - purchases - refunds);
  EXPECT_EQ(closed["closing_amount"].get<double>(), 180);
  EXPECT_EQ(closed["user_name"], "Ana María");  // the desktop user
  EXPECT_EQ(closed.dump().rfind("{\"local_id\":\"closed\",\"remote_id\":null,\"user_id\":8,\"warehouse_id\":2,", 0), 0u);

  EXPECT_EQ(open["total_sales"].get<double>(), 0);
  // 1.125 is exact in binary, so this is a true half cent, and it goes up. The same holds for 10 +
  // 1.125 in total_close.
  EXPECT_EQ(open["cash_sales"].get<double>(), 1.13);  // rounded to cents
  EXPECT_EQ(open["total_close"].get<double>(), 11.13);  // 11.125, rounded once
  EXPECT_TRUE(open["closed_at"].is_null());
  EXPECT_TRUE(open["closing_amount"].is_null());
  EXPECT_EQ(open["user_name"], "Ana");  // the session's name: no desktop user 7

  // Each figure is the report's own.
  for (const Json& box : page["boxes"]) {
    SCOPED_TRACE(box["local_id"].get<std::string>());
    const Json report = ok("get_box_report", {{"boxLocalId", box["local_id"]}});
    EXPECT_EQ(box["total_sales"], report["total_sales"]);
    EXPECT_EQ(box["cash_sales"], report["cash_sales"]);
    // Key names differ between the two answers: the list's total_expenses,
    // total_purchase_payments, total_refunds and total_close match the report's cash_ figures and
    // expected_close.
    EXPECT_EQ(box["total_expenses"], report["cash_expenses"]);
    EXPECT_EQ(box["total_purchase_payments"], report["cash_purchase_payments"]);
    EXPECT_EQ(box["total_refunds"], report["cash_refunds"]);
    EXPECT_EQ(box["total_close"], report["expected_close"]);
  }
}

// The cash a deleted purchase paid went back: the list, the report, the live
// summary and the document show the same box.
TEST_F(BoxListTest, EveryViewOfABoxShowsTheSameFigures) {
  add_warehouse(2);
  grant({"Purchases_view", "Purchases_delete"});
  add_method(901, "Efectivo", "efectivo");
  insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 20);
  add_sale("s1", kUser, "2025-03-01T09:00:00+00:00", 5);
  add_payment({"p1", "s1", 901, 5, "box-1", "2025-03-01T09:00:00+00:00", kUser});
  // While this payment stands, the box should hold 20 + 5 - 2 = 23. Deleting the purchase brings
  // the 2 back, hence the 25 expected from the views below.
  add_purchase_payment("pp1", 2, 901, "box-1", "2025-03-01T10:00:00+00:00");
  ok("delete_purchase", {{"localId", "purchase-1"}});

  const Json listed = ok("list_boxes")["boxes"][0];
  EXPECT_EQ(listed["total_purchase_payments"].get<double>(), 0);
  EXPECT_EQ(listed["total_close"].get<double>(), 25);
  const Json report = ok("get_box_report", {{"boxLocalId", "box-1"}});
  EXPECT_EQ(report["cash_purchase_payments"].get<double>(), 0);
  EXPECT_EQ(report["expected_close"].get<double>(), 25);
  // The summary is asked without a box id, so it answers for the user's current box; box-1 has to
  // remain open for this comparison.
  EXPECT_EQ(ok("cash_register_summary")["cash_purchase_payments"].get<double>(), 0);
  const std::string html = ok("build_box_report_a4_html", {{"boxLocalId", "box-1"}}).get<std::string>();
  // The label and its tags are part of the searched text, so a 25.00 elsewhere in the document
  // cannot satisfy the check.
  EXPECT_NE(html.find("<span>Saldo en Caja</span><b>$25.00</b>"), std::string::npos) << html;
}

TEST_F(BoxListTest, ARowOfUnreadableValuesIsLeftOutButCounted) {
  grant({"record_view"});
  insert_box("good", kUser, "2025-02-01T10:00:00+00:00");
  insert_box("bad", kUser, "2025-02-02T10:00:00+00:00");
  // SQLite keeps text in a numeric column when it cannot convert it, so the row exists but fails
  // when read as a number.
  exec("UPDATE boxes_local SET warehouse_id = 'almacén' WHERE local_id = 'bad'");
  const Json page = ok("list_boxes");
  EXPECT_EQ(listed(page), "good");
  // The total counts matching rows without reading their values, so it can exceed the boxes
  // listed: 2 against 1 here.
  EXPECT_EQ(page["total"], 2);
}

}  // namespace
}  // namespace mq
