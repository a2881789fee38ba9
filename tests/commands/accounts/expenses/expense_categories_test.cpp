// Expense categories: provisional ids below every stored one, a name reused
// in any ASCII case, renames of the caller's company only, and the list of
// every company's categories in byte order.
#include <gtest/gtest.h>

#include <string>

#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

// Calls the expense category commands by name and judges them by the JSON or the sentence they
// answer and by the rows left in expense_categories_local. The caller is signed in to company 1
// with both expense grants, and rows of company 2 show what crosses the company border and what
// does not. Rows that must exist beforehand are inserted directly, so a test can choose their ids
// and companies. Where nothing may change, the table is dumped before the command and compared
// afterwards.
class ExpenseCategoriesTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the sign-in would go on with a half-built shop.
    if (HasFatalFailure()) return;
    sign_in();
    grant({"expense_add", "expense_edit"});
  }
  // A null description is stored as SQL NULL. The texts are placed between single quotes as they
  // are, so they must not contain one.
  void store_category(std::int64_t id, std::int64_t empresa_id, const char* name, const char* description = nullptr) {
    exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, description, updated_at) VALUES (" +
         std::to_string(id) + ", " + std::to_string(empresa_id) + ", '" + name + "', " +
         (description ? "'" + std::string(description) + "'" : std::string("NULL")) + ", 'x')");
  }
  std::string categories() { return dump({"expense_categories_local"}); }
};

TEST_F(ExpenseCategoriesTest, CreationTakesAnIdBelowEveryCompanysAndReusesANameInAnyAsciiCase) {
  // Trimming removes the no-break space as well as ordinary blanks, and a description with nothing
  // left becomes null. With no lower id stored, the first one given out is -1.
  EXPECT_EQ(ok("create_expense_category", {{"name", "  Luz\u00a0"}, {"description", " \t "}}).dump(),
            R"({"remote_id":-1,"name":"Luz","description":null})");
  EXPECT_EQ(text_of("SELECT updated_at FROM expense_categories_local WHERE remote_id = -1"),
            "2025-03-01T14:05:09.123456700+00:00");
  // The lowest id is now -4 and belongs to company 2, yet it still counts: the next category gets
  // -5. The positive 30 has no influence.
  store_category(-4, 2, "Agua");
  store_category(30, 1, "Arriendo", "del local");
  EXPECT_EQ(ok("create_expense_category", {{"name", "Internet"}, {"description", " fibra "}}).dump(),
            R"({"remote_id":-5,"name":"Internet","description":"fibra"})");
  const std::string before = categories();
  // The stored row answers, its own name and description; nothing is used up.
  EXPECT_EQ(ok("create_expense_category", {{"name", "ARRIENDO"}, {"description", "otra"}}).dump(),
            R"({"remote_id":30,"name":"Arriendo","description":"del local"})");
  EXPECT_EQ(categories(), before);
  // Only ASCII letters fold; another company's name is free.
  store_category(31, 1, "Energía");
  // Í and í lie outside ASCII, so this is a new name and takes the next id below -5.
  EXPECT_EQ(ok("create_expense_category", {{"name", "ENERGÍA"}})["remote_id"], -6);
  // "Agua" is stored for company 2 alone, so company 1 gets a new row instead of that one.
  EXPECT_EQ(ok("create_expense_category", {{"name", "agua"}})["remote_id"], -7);
}

TEST_F(ExpenseCategoriesTest, RefusalsLeaveTheTableAsItWas) {
  store_category(-1, 1, "Luz");
  store_category(40, 2, "Agua");
  const std::string before = categories();
  struct Case {
    const char* label;
    const char* command;
    json::Json args;
    const char* signed_in;
    std::string sentence;
  };
  // Some cases fix the order of the checks: a blank name without a session is refused for the
  // name. A rename without a session finds no category, where a creation reports the missing
  // session.
  const Case cases[] = {
      {"a blank name", "create_expense_category", {{"name", " \u3000 "}}, "yes",
       "El nombre de la categoría es requerido"},
      {"the name before the session", "create_expense_category", {{"name", ""}}, "no",
       "El nombre de la categoría es requerido"},
      {"no session", "create_expense_category", {{"name", "Gas"}}, "no", "Sin sesion activa"},
      {"a blank new name", "update_expense_category", {{"remoteId", -1}, {"name", " "}}, "yes",
       "El nombre de la categoría es requerido"},
      {"another company's", "update_expense_category", {{"remoteId", 40}, {"name", "Gas"}}, "yes",
       "Categoría no encontrada"},
      {"an unknown id", "update_expense_category", {{"remoteId", -9}, {"name", "Gas"}}, "yes",
       "Categoría no encontrada"},
      {"a rename without a session", "update_expense_category", {{"remoteId", -1}, {"name", "Gas"}}, "no",
       "Categoría no encontrada"},
      {"reassigning", "reassign_rejected_expense_category", {{"eventId", "e-1"}, {"expenseCategoryId", -1}}, "yes",
       "Esta opción solo está disponible con sincronización a la nube."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The session is set afresh for each case, because the one before may have signed out.
    if (std::string(c.signed_in) == "no") sign_out(); else sign_in();
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(categories(), before);
  }
}

TEST_F(ExpenseCategoriesTest, RenameAnswersNoDescriptionAndKeepsTheStoredOne) {
  store_category(-1, 1, "Luz", "electricidad");
  store_category(12, 1, "Agua");
  // Row 12 of the same company is already called "Agua", and the rename still goes through: the
  // reuse of names applies to creation, not here.
  EXPECT_EQ(ok("update_expense_category", {{"remoteId", -1}, {"name", " Agua "}}).dump(),
            R"({"remote_id":-1,"name":"Agua","description":null})");
  EXPECT_EQ(text_of("SELECT name || '|' || description FROM expense_categories_local WHERE remote_id = -1"),
            "Agua|electricidad");
  // Positive ids can be renamed just like the negative ones.
  EXPECT_EQ(ok("update_expense_category", {{"remoteId", 12}, {"name", "Agua potable"}})["remote_id"], 12);
}

TEST_F(ExpenseCategoriesTest, ListHoldsEveryCompanyInByteOrderWithOrWithoutASession) {
  store_category(-1, 1, "luz");
  store_category(5, 2, "Agua", "de la red");
  store_category(6, 1, "Énfasis");
  store_category(7, 1, "Zona");
  // Names sort by their first bytes: A is 0x41, Z 0x5A, l 0x6C, and É starts with 0xC3. So "Zona"
  // comes before "luz" and "Énfasis" comes last, unlike in an alphabetical list.
  const std::string expected =
      R"([{"remote_id":5,"name":"Agua","description":"de la red"},{"remote_id":7,"name":"Zona","description":null},)"
      R"({"remote_id":-1,"name":"luz","description":null},{"remote_id":6,"name":"Énfasis","description":null}])";
  EXPECT_EQ(ok("fetch_expense_categories").dump(), expected);
  sign_out();
  // The same text is expected after signing out, company 2's row included, so the list depends
  // neither on the session nor on its company.
  EXPECT_EQ(ok("fetch_expense_categories").dump(), expected);
}

}  // namespace
}  // namespace mq::testing
