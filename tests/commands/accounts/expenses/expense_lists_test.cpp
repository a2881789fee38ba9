// The expense list (pages, the user scope, the search as typed) and one
// expense's detail with its joined names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/accounts/expenses/expense_fixture.hpp"

namespace mq::testing {
namespace {

class ExpenseListsTest : public ExpenseFixture {
 protected:
  // Rows go in out of time order, so a list in insertion order would fail. By created_at the live
  // ones run e2 at 11:00, e3 at 10:00, e1 at 09:00, e5 at 08:00. The trailing blank in e2's
  // details is there for the search cases.
  void store_listed_expenses() {
    store_expense({.local_id = "e1", .ref = "EXP-LOCAL-0001", .details = "Hielo", .created_at = "2025-03-01T09:00:00+00:00"});
    store_expense({.local_id = "e2", .ref = "GAS-55", .details = "Pago de luz ", .created_at = "2025-03-01T11:00:00+00:00"});
    store_expense({.local_id = "e3", .details = "Café 100%", .user_id = 9, .created_at = "2025-03-01T10:00:00+00:00"});
    // The newest row of all, but deleted: if deletion were ignored it would head each unfiltered
    // list and make the totals 5.
    store_expense({.local_id = "e4", .details = "Borrado", .created_at = "2025-03-01T12:00:00+00:00",
                   .deleted_at = "2025-03-02"});
    // A row of company 2, which the expected lists and totals below include.
    store_expense({.local_id = "e5", .details = "Otra empresa", .empresa_id = 2,
                   .created_at = "2025-03-01T08:00:00+00:00"});
  }
  static std::vector<std::string> ids_of(const json::Json& page) {
    std::vector<std::string> ids;
    for (const auto& e : page["expenses"]) ids.push_back(e["local_id"].get<std::string>());
    return ids;
  }
};

TEST_F(ExpenseListsTest, PagesSearchAndScope) {
  store_listed_expenses();
  grant({"record_view"});
  // The page and per_page fields hold what the answer must echo, which can differ from what was
  // asked; the defaults 1 and 20 serve the cases that send neither.
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::string> ids;
    std::int64_t total;
    std::int64_t page = 1;
    std::int64_t per_page = 20;
  };
  // Page numbers below 1 become 1 and a size above 100 becomes 100, while a size of 0 or -5 is
  // echoed as it came. Among the searches, a literal % would find only e3 (Café 100%), so four
  // hits prove the wildcard. H_elo finds Hielo because the underscore stands for the i. CAFÉ
  // misses Café because the case of É is not folded, though that of plain letters is.
  const Case cases[] = {
      {"everything, newest first", json::Json::object(), {"e2", "e3", "e1", "e5"}, 4},
      {"null arguments are absent", {{"page", nullptr}, {"perPage", nullptr}, {"search", nullptr}},
       {"e2", "e3", "e1", "e5"}, 4},
      {"page 0 is the first", {{"page", 0}, {"perPage", 1}}, {"e2"}, 4, 1, 1},
      {"a negative page too", {{"page", -3}, {"perPage", 2}}, {"e2", "e3"}, 4, 1, 2},
      {"page 2", {{"page", 2}, {"perPage", 2}}, {"e1", "e5"}, 4, 2, 2},
      {"past the last page", {{"page", 9}, {"perPage", 2}}, {}, 4, 9, 2},
      {"at most 100", {{"perPage", 250}}, {"e2", "e3", "e1", "e5"}, 4, 1, 100},
      {"size 0 lists nothing and counts", {{"perPage", 0}}, {}, 4, 1, 0},
      {"a negative size lists all from the first", {{"page", 3}, {"perPage", -5}}, {"e2", "e3", "e1", "e5"}, 4, 3, -5},
      {"a reference in lower case", {{"search", "exp-local"}}, {"e1"}, 1},
      {"details", {{"search", "luz"}}, {"e2"}, 1},
      {"not trimmed", {{"search", "luz "}}, {"e2"}, 1},
      {"a leading blank", {{"search", " luz"}}, {"e2"}, 1},
      {"a blank the text lacks", {{"search", "Hielo "}}, {}, 0},
      {"% stays a wildcard", {{"search", "%"}}, {"e2", "e3", "e1", "e5"}, 4},
      {"_ is one character", {{"search", "H_elo"}}, {"e1"}, 1},
      {"accents match only themselves", {{"search", "CAFÉ"}}, {}, 0},
      {"an empty search", {{"search", ""}}, {"e2", "e3", "e1", "e5"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json page = ok("get_expenses", c.args);
    EXPECT_EQ(ids_of(page), c.ids);
    // The total counts every match, not the rows of the page: page 9 is empty and still says 4.
    EXPECT_EQ(page["total"], c.total);
    EXPECT_EQ(page["page"], c.page);
    EXPECT_EQ(page["per_page"], c.per_page);
  }
  // Without the permission, only the session user's own expenses.
  exec("UPDATE permissions SET enabled = 0 WHERE name = 'record_view'");
  // e3 belongs to user 9, so it drops out of both the rows and the total for user 7.
  const json::Json own = ok("get_expenses");
  EXPECT_EQ(ids_of(own), (std::vector<std::string>{"e2", "e1", "e5"}));
  EXPECT_EQ(own["total"], 3);
  sign_in(kCompany, 9);
  EXPECT_EQ(ids_of(ok("get_expenses")), (std::vector<std::string>{"e3"}));
  // With nobody signed in the command still succeeds, with an empty first page rather than a
  // refusal.
  sign_out();
  EXPECT_EQ(ok("get_expenses").dump(), R"({"expenses":[],"total":0,"page":1,"per_page":20})");
}

// A list of money is whole or an error: one unreadable amount fails it,
// rather than a page of three rows under a total of four.
TEST_F(ExpenseListsTest, AnUnreadableRowFailsTheWholeList) {
  grant({"record_view"});
  store_listed_expenses();
  // The stored text is no number, so reading this one row fails while counting the rows would
  // still work.
  exec("UPDATE expenses_local SET amount = 'mucho' WHERE local_id = 'e3'");
  EXPECT_TRUE(refused("get_expenses").starts_with("Error leyendo gastos: ")) << refused("get_expenses");
  EXPECT_TRUE(refused("get_expense_detail", {{"localId", "e3"}}).starts_with("Error leyendo gasto: "));
  exec("UPDATE expenses_local SET amount = 4 WHERE local_id = 'e3'");
  // Repairing the amount brings the list back, which shows that the bad value alone caused the
  // refusal.
  EXPECT_EQ(ok("get_expenses")["total"], 4);
  // With the table gone the list fails at its count, so its sentence says contando here and
  // leyendo above.
  exec("ALTER TABLE expenses_local RENAME TO expenses_gone");
  EXPECT_EQ(refused("get_expenses"), "Error contando gastos: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  EXPECT_EQ(refused("get_expense_detail", {{"localId", "e3"}}), "Error leyendo gasto: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

TEST_F(ExpenseListsTest, DetailJoinsTheNamesOfTheCompanysRows) {
  grant({"record_view"});  // e2 is another user's
  exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, updated_at) VALUES (-2, 1, 'Luz', 'x')");
  // Warehouse 8 exists but belongs to company 2, so e2 can point at a real row whose name must
  // stay hidden.
  add_warehouse(8, 2);
  store_expense({.local_id = "e1", .ref = "EXP-LOCAL-0001", .remote_id = 44, .expense_category_id = -2});
  store_expense({.local_id = "e2", .user_id = 99, .warehouse_id = 8, .expense_category_id = -9});
  store_expense({.local_id = "e3", .deleted_at = "2025-03-02"});
  // Comparing the text also fixes the order of the keys and the form of the numbers, which a
  // comparison of parsed values could let pass.
  EXPECT_EQ(ok("get_expense_detail", {{"localId", "e1"}}).dump(),
            R"({"local_id":"e1","remote_id":44,"warehouse_id":2,"warehouse_name":"Bodega 2","expense_category_id":-2,)"
            R"("category_name":"Luz","date":"2025-03-01","ref_field":"EXP-LOCAL-0001","details":"Compra de hielo",)"
            R"("amount":12.5,"metodo_pago":null,"metodo_pago_id":null,"bank_account_id":null,"sync_status":"pending",)"
            R"("created_at":"2025-03-01T10:00:00+00:00","deleted_at":null,"created_by":"Ana Cajera"})");
  // A warehouse of another company, a removed category, an unknown user.
  const json::Json other = ok("get_expense_detail", {{"localId", "e2"}});
  EXPECT_EQ(other["warehouse_name"], nullptr);
  EXPECT_EQ(other["category_name"], nullptr);
  // The stored id is still given when its name cannot be found, so a null name does not mean that
  // the expense has no category.
  EXPECT_EQ(other["expense_category_id"], -9);
  EXPECT_EQ(other["created_by"], nullptr);
  // A deleted expense, an unknown id and a padded id get the same sentence; the blank before e1 is
  // not trimmed away.
  for (const char* id : {"e3", "nada", " e1"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(refused("get_expense_detail", {{"localId", id}}), "Gasto no encontrado");
  }
}

}  // namespace
}  // namespace mq::testing
