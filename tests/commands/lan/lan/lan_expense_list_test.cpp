// The expenses page a terminal reads, checked against the stored rows as the
// sqlite3 program reads them, and the expense commands whose LAN answer
// differs from the page's on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/accounts/expenses/expense_fixture.hpp"
#include "support/escpos_oracle.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs expense commands the way a LAN terminal does, with a session whose user and rights each
// test picks, and checks the answers against rows that sqlite3 reads from a copy of the database.
// SetUp replaces the stored expenses with four known rows. stored_rows reads them back,
// expected_page turns them into the list a terminal should get, and data_of brings the real answer
// into the same JSON type for comparing. The tests go through visibility by user, paging,
// agreement with the page's own commands, and the rights needed for changes.
class LanExpenseListTest : public ExpenseFixture {
 protected:
  void SetUp() override {
    ExpenseFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // seeding would go on against a half-built fixture.
    if (HasFatalFailure()) return;
    // The row counts and exact id sets below hold only from an empty table.
    exec("DELETE FROM expenses_local WHERE 1");
    // Two users, a synced one with its category, a deleted one, and an
    // amount stored as an integer.
    exec("INSERT INTO expenses_local (local_id, remote_id, empresa_id, user_id, warehouse_id, expense_category_id, "
         "date, ref, details, amount, sync_status, created_at, updated_at, deleted_at) VALUES "
         "('g-a', 41, 1, 7, 2, 5, '2025-03-04', 'EXP-1', 'Luz', 12.75, 'synced', 't3', 't3', NULL), "
         "('g-b', NULL, 1, 7, 2, NULL, '2025-03-02', 'EXP-LOCAL-0001', 'Agua', 20, 'pending', 't1', 't1', NULL), "
         "('g-c', NULL, 1, 9, 2, -3, '2025-03-03', 'EXP-LOCAL-0002', 'Hielo', 3.5, 'pending', 't2', 't2', NULL), "
         "('g-d', 42, 1, 7, 2, 5, '2025-03-05', 'EXP-2', 'Borrado', 8, 'synced', 't4', 't4', 'x')");
  }
  // As the terminal's session of `user`, or as nobody (user 0) without one.
  Json lan(const Json& args, std::int64_t user = kUser, std::set<std::string> rights = {}) {
    const std::string answer =
        run_lan_row(app(), "get_expenses", args,
                    {.device_id = "term-a", .permissions = std::move(rights), .user_id = user,
                     .empresa_id = user == 0 ? 0 : kCompany});
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line hands back an empty object instead of parsing an error text.
    EXPECT_EQ(answer.rfind("error: ", 0), std::string::npos) << answer;
    return answer.rfind("error: ", 0) == 0 ? Json::object() : Json::parse(answer);
  }
  // Every stored expense row as the sqlite3 program reads a copy of the file.
  nlohmann::json stored_rows() {
    const auto file = home().path() / "gastos.db";
    // VACUUM INTO refuses a target that already has content, so a copy left by an earlier call has
    // to go first.
    std::filesystem::remove(file);
    exec("VACUUM INTO '" + file.string() + "'");
    const std::string out =
        run_capture("/usr/bin/sqlite3 -readonly -json '" + file.string() + "' 'SELECT * FROM expenses_local' 2>&1");
    // With -json, sqlite3 prints nothing at all for an empty result, and parsing empty text would
    // throw. Its error messages arrive in the same text through 2>&1 and fail the parse.
    return out.empty() ? nlohmann::json::array() : nlohmann::json::parse(out);
  }
  // What a terminal should see of those rows: the live ones of `user` (all
  // users' when 0 is not given), newest date first, under the terminal's keys.
  static nlohmann::json expected_page(const nlohmann::json& stored, std::optional<std::int64_t> user) {
    std::vector<nlohmann::json> rows;
    for (const auto& row : stored) {
      if (!row["deleted_at"].is_null()) continue;
      if (user && row["user_id"] != *user) continue;
      rows.push_back({{"id", row["remote_id"]},
                      {"local_id", row["local_id"]},
                      {"amount", row["amount"]},
                      {"description", row["details"]},
                      {"date", row["date"]},
                      {"category_id", row["expense_category_id"]}});
    }
    // Dates are year-month-day text with leading zeros, so comparing them as strings orders them
    // by time. Rows of one date would keep their stored order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a["date"] > b["date"]; });
    return rows;
  }
  // The answer goes through text because nlohmann's comparison needs both sides in its own type.
  static nlohmann::json data_of(const Json& answer) { return nlohmann::json::parse(answer["data"].dump()); }
};

TEST_F(LanExpenseListTest, RowsAreTheStoredExpensesOfTheActingUser) {
  const nlohmann::json stored = stored_rows();
  // Four includes the deleted row, which proves that g-d is in the table and that its absence from
  // the answers comes from filtering.
  ASSERT_EQ(stored.size(), 4u) << stored.dump();

  const Json own = lan(Json::object());
  EXPECT_EQ(data_of(own), expected_page(stored, kUser));
  // nlohmann treats 20 and 20.0 as equal, so the comparison above cannot tell them apart. The
  // dumped text can, and it also pins the nulls of g-b, which has neither a remote id nor a
  // category.
  EXPECT_EQ(data_of(own).dump(),
            R"([{"amount":12.75,"category_id":5,"date":"2025-03-04","description":"Luz","id":41,"local_id":"g-a"},)"
            R"({"amount":20.0,"category_id":null,"date":"2025-03-02","description":"Agua","id":null,)"
            R"("local_id":"g-b"}])");
  EXPECT_EQ(own["page"], 1);
  EXPECT_EQ(own["per_page"], 20);
  EXPECT_EQ(data_of(lan(Json::object(), 9)), expected_page(stored, 9));
  // Every user's with the right to see every record, as on the page.
  EXPECT_EQ(data_of(lan(Json::object(), 9, {"record_view"})), expected_page(stored, std::nullopt));
  // A right differing in case is no right; nobody has no expenses.
  EXPECT_EQ(data_of(lan(Json::object(), 9, {"Record_view"})), expected_page(stored, 9));
  // User 0 also carries company 0 here, and the answer is an empty list, not an error.
  EXPECT_EQ(data_of(lan(Json::object(), 0)), nlohmann::json::array());

  // The local id a row carries opens its detail, for a user who may see expenses.
  const std::string detail =
      run_lan_row(app(), "get_expense_detail", {{"localId", own["data"][1]["local_id"]}},
                  {.device_id = "term-a", .permissions = {"expense_view"}, .user_id = kUser, .empresa_id = kCompany});
  ASSERT_EQ(detail.rfind("error: ", 0), std::string::npos) << detail;
  EXPECT_EQ(Json::parse(detail)["ref_field"], "EXP-LOCAL-0001");
}

TEST_F(LanExpenseListTest, PagesAreReadFromSnakeCaseKeysWithoutBounds) {
  // The 22 added rows are all older than the seeded ones, so the expected order is g-a, g-b, m-22
  // and so on down to m-01: 24 live rows for this user.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 22) "
       "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, date, details, amount, created_at, "
       "updated_at) SELECT printf('m-%02d', i), 1, 7, 2, printf('2025-01-%02d', i), 'Gasto', i, 't', 't' FROM n");
  const nlohmann::json all = expected_page(stored_rows(), kUser);
  ASSERT_EQ(all.size(), 24u);
  // The end is clamped to the list, so slice(0, 20) gives 20 rows and a start past the end gives
  // an empty array.
  const auto slice = [&](std::size_t from, std::size_t count) {
    nlohmann::json part = nlohmann::json::array();
    for (std::size_t i = from; i < std::min(all.size(), from + count); ++i) part.push_back(all[i]);
    return part;
  };
  // The page fields are kept as text and compared with the dumped value, so 1 and 1.0 would count
  // as different.
  struct Case {
    const char* label;
    Json args;
    nlohmann::json rows;
    const char* page;
    const char* per_page;
  };
  // Page 2 of 5 skips (2 - 1) * 5 = 5 rows and returns m-19 to m-15, while page 3 of 20 would skip
  // 40 of 24 and is empty. Page -4 reads from the first row but is echoed back unchanged. Even
  // 2.0, whole in value, is not taken as an integer and falls back to 20.
  const Case cases[] = {
      {"the defaults", Json::object(), slice(0, 20), "1", "20"},
      {"camelCase is not read", {{"perPage", 2}}, slice(0, 20), "1", "20"},
      {"snake case wins beside camelCase", {{"perPage", 2}, {"per_page", 3}}, slice(0, 3), "1", "3"},
      {"the second page", {{"per_page", 5}, {"page", 2}}, slice(5, 5), "2", "5"},
      {"past the last row", {{"per_page", 20}, {"page", 3}}, nlohmann::json::array(), "3", "20"},
      {"a negative size has no limit", {{"per_page", -1}}, all, "1", "-1"},
      {"a page below 1 starts at the first row", {{"per_page", 2}, {"page", -4}}, slice(0, 2), "-4", "2"},
      {"a fraction is no page", {{"per_page", 2.0}, {"page", 1.5}}, slice(0, 20), "1", "20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json answer = lan(c.args);
    EXPECT_EQ(data_of(answer), c.rows);
    EXPECT_EQ(answer["page"].dump(), c.page);
    EXPECT_EQ(answer["per_page"].dump(), c.per_page);
  }
}

TEST_F(LanExpenseListTest, TheTerminalsOwnFormsAgreeWithThePage) {
  // The page's list names the same expenses for the same user, in its own
  // form and order.
  const Json page = ok("get_expenses", {{"perPage", 100}});
  std::set<std::string> on_page, by_lan;
  for (const auto& e : page["expenses"]) on_page.insert(e["local_id"].get<std::string>());
  const Json terminal = lan({{"per_page", 100}});
  for (const auto& e : terminal["data"]) by_lan.insert(e["local_id"].get<std::string>());
  EXPECT_EQ(by_lan, on_page);
  // The fixed set keeps the test from passing when both lists are wrong in the same way, such as
  // both empty.
  EXPECT_EQ(by_lan, (std::set<std::string>{"g-a", "g-b"}));

  // The reassignment needs the cloud on both roads, and reads its keys first
  // on the terminal's.
  const std::string cloud_only = "error: Esta opción solo está disponible con sincronización a la nube.";
  // Taken before any reassignment, so the last check can show that the refusals changed none of
  // these three tables.
  const std::string before = dump({"expenses_local", "expense_categories_local", "sync_events"});
  struct Case {
    Json args;
    std::string lan_answer;
  };
  // eventId is checked before the category: an array has no keys and is answered with the eventId
  // error. A negative category such as -3 is accepted as far as the cloud refusal, while 2.5 is
  // refused as no integer.
  const Case cases[] = {
      {{{"eventId", "ev-1"}, {"expenseCategoryId", 5}}, cloud_only},
      {{{"eventId", "ev-1"}, {"expenseCategoryId", -3}}, cloud_only},
      {{{"eventId", "ev-1"}, {"expenseCategoryId", 2.5}}, "error: expenseCategoryId requerido"},
      {{{"expenseCategoryId", 5}}, "error: eventId requerido"},
      {Json::array({"ev-1", 5}), "error: eventId requerido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The answers are the same with a user and with nobody, both without rights, so neither
    // condition is reported ahead of the key and cloud errors.
    for (const std::int64_t user : {kUser, std::int64_t{0}}) {
      EXPECT_EQ(run_lan_row(app(), "reassign_rejected_expense_category", c.args,
                            {.device_id = "term-a", .permissions = {}, .user_id = user,
                             .empresa_id = user == 0 ? 0 : kCompany}),
                c.lan_answer);
    }
  }
  EXPECT_EQ("error: " + refused("reassign_rejected_expense_category", {{"eventId", "ev-1"}, {"expenseCategoryId", 5}}),
            cloud_only);
  EXPECT_EQ(dump({"expenses_local", "expense_categories_local", "sync_events"}), before);
}

TEST_F(LanExpenseListTest, ChangesAreAllowedByTheSessionsRightsNotThePages) {
  // This takes the expense rights away from the page's side, so whatever succeeds below can only
  // rest on the rights passed with the session.
  exec("DELETE FROM permissions WHERE name LIKE 'expense%'");
  const auto as_session = [&](const char* cmd, const Json& args, std::set<std::string> rights) {
    return run_lan_row(app(), cmd, args,
                       {.device_id = "term-a", .permissions = std::move(rights), .user_id = kUser,
                        .empresa_id = kCompany});
  };
  Json change = expense_request({{"amount", 4}})["request"];
  change["local_id"] = "g-b";
  const Json removal = {{"request", {{"local_id", "g-b"}}}};
  // Each refused call below holds the other two expense rights, so a check that accepted just any
  // of them would let a change through and alter this dump.
  const std::string before = expense_dump();
  EXPECT_EQ(refused("create_expense", expense_request()), "No tienes permiso para registrar gastos.");
  EXPECT_EQ(as_session("create_expense", expense_request(), {"expense_edit", "expense_delete"}),
            "error: No tienes permiso para registrar gastos.");
  EXPECT_EQ(as_session("update_expense", {{"request", change}}, {"expense_add", "expense_delete"}),
            "error: No tienes permiso para editar gastos.");
  EXPECT_EQ(as_session("delete_expense", removal, {"expense_add", "expense_edit"}),
            "error: No tienes permiso para eliminar gastos.");
  EXPECT_EQ(expense_dump(), before);

  const Json created = Json::parse(as_session("create_expense", expense_request(), {"expense_add"}));
  EXPECT_EQ(created["created_by"], "Ana Cajera");
  // The update has to come before the removal, since both act on g-b.
  EXPECT_EQ(Json::parse(as_session("update_expense", {{"request", change}}, {"expense_edit"}))["amount"], 4);
  EXPECT_EQ(as_session("delete_expense", removal, {"expense_delete"}), R"({"success":true})");
  // Removal keeps the row and fills deleted_at, so g-b is still counted once.
  EXPECT_EQ(count("expenses_local", "local_id = 'g-b' AND deleted_at IS NOT NULL"), 1);
}

}  // namespace
}  // namespace mq::testing
