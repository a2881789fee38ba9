// The purchases-and-expenses list: both kinds by the exact kind word, day
// bounds through date(), each filter alone and together, the order and its
// tie-breaks, and pages whose total matches the rows over all of them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/accounts/expenses/expense_fixture.hpp"

namespace mq::testing {
namespace {

// Seeds one small set of purchases and expenses whose dates, ties and gaps each serve some filter,
// then runs a table of argument sets against the list command. Every case checks the ids in order,
// the page numbers echoed back and a total recomputed by a second call. SetUp must finish before
// any case, since the expected ids depend on all its rows together. The test ends with exact looks
// at one expense and one purchase, and with the refusal after signing out.
class PurchasesExpensesListTest : public ExpenseFixture {
 protected:
  void SetUp() override {
    ExpenseFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this line the
    // seeding would go on over a broken fixture.
    if (HasFatalFailure()) return;
    // Both halves, every user's expenses.
    grant({"Purchases_view", "expense_view", "record_view"});
    add_warehouse(3);
    exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, updated_at) VALUES (-2, 1, 'Luz', 'x')");
    // The supplier is deleted on purpose: its purchase must still show and be searchable by its
    // name.
    store_supplier({.local_id = "sup-1", .name = "Distribuidora Norte", .deleted_at = "2025-01-01"});
    store_purchase({.local_id = "p1", .supplier_local_id = "sup-1", .invoice_number = "001-7", .date = "2025-03-02",
                    .created_at = "2025-03-02T10:00:00+00:00"});
    // 23:30 at -05:00 is 04:30 UTC on the next day, so date() puts p2 on 2025-03-02 although its
    // text says the 1st.
    store_purchase({.local_id = "p2", .invoice_number = "F-9", .date = "2025-03-01T23:30:00-05:00",
                    .created_at = "2025-03-01T10:00:00+00:00", .warehouse_id = 3});
    // Same date and created_at as p1 and, after the update below, e2. Only local_id can order the
    // three: p3, p1, e2.
    store_purchase({.local_id = "p3", .date = "2025-03-02", .created_at = "2025-03-02T10:00:00+00:00"});
    // p4 is deleted and p5 belongs to company 2, so neither may appear under any filter.
    store_purchase({.local_id = "p4", .date = "2025-03-02", .deleted_at = "x"});
    store_purchase({.local_id = "p5", .date = "2025-03-02", .empresa_id = 2});
    // p1 has method 31 twice, 32 once and 999 once. The list shows "Efectivo,Tarjeta", so a
    // repeated method is named once and 999 adds no name.
    exec("INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, payment_method_id, montant, "
         "date, created_at) VALUES ('pp1', 'p1', 1, 31, 10, 'x', 'x'), ('pp2', 'p1', 1, 32, 10, 'x', 'x'), "
         "('pp3', 'p1', 1, 31, 5, 'x', 'x'), ('pp4', 'p1', 1, 999, 5, 'x', 'x')");
    store_expense({.local_id = "e1", .ref = "EXP-LOCAL-0001", .details = "Pago de luz",
                   .created_at = "2025-03-02T11:00:00+00:00", .expense_category_id = -2});
    store_expense({.local_id = "e2", .ref = "EXP-LOCAL-0002", .details = "Hielo",
                   .created_at = "2025-03-02T10:00:00+00:00", .warehouse_id = 3});
    exec("UPDATE expenses_local SET date = '2025-03-02', metodo_pago = 'Tarjeta' WHERE local_id = 'e2'");
    // date() gives NULL for this text, so any day bound drops e1, while without bounds it sorts
    // first, as "n" comes after the digits.
    exec("UPDATE expenses_local SET date = 'no es fecha' WHERE local_id = 'e1'");
    store_expense({.local_id = "e3", .deleted_at = "x"});
  }
  static std::vector<std::string> ids_of(const json::Json& page) {
    std::vector<std::string> ids;
    for (const auto& e : page["items"]) ids.push_back(e["local_id"].get<std::string>());
    return ids;
  }
};

TEST_F(PurchasesExpensesListTest, FiltersOrderAndPages) {
  // Multiplying this page by the page size exceeds 64 bits; the answer must be an empty page that
  // still echoes the number.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::string> all{"e1", "p3", "p1", "e2", "p2"};
  // The defaults for page and per_page are what the list echoes when the request sends neither.
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::string> ids;
    std::int64_t page = 1;
    std::int64_t per_page = 20;
  };
  // Bounds are compared as text with the day: "2025-03-02" is less than "2025-03-02 00:00", so a
  // time in dateFrom excludes that day and a time in dateTo keeps it.
  const Case cases[] = {
      {"everything: date, then created_at, then local_id, descending", json::Json::object(), all},
      {"purchases", {{"kind", "purchase"}}, {"p3", "p1", "p2"}},
      {"expenses", {{"kind", "expense"}}, {"e1", "e2"}},
      {"a capitalised kind is both", {{"kind", "Purchase"}}, all},
      {"a trailing space too", {{"kind", "expense "}}, all},
      {"one day holds its evening west of UTC", {{"dateFrom", "2025-03-02"}, {"dateTo", "2025-03-02"}},
       {"p3", "p1", "e2", "p2"}},
      {"the day before holds nothing", {{"dateTo", "2025-03-01"}}, {}},
      {"a dateFrom with a time leaves out its own day", {{"dateFrom", "2025-03-02 00:00"}}, {}},
      {"a dateTo with a time keeps its day", {{"dateTo", "2025-03-02 00:00"}}, {"p3", "p1", "e2", "p2"}},
      {"a blank dateFrom is no bound", {{"dateFrom", "  "}}, all},
      {"a reference", {{"reference", " local-0002 "}}, {"e2"}},
      {"a warehouse keeps both kinds", {{"warehouseId", 3}}, {"e2", "p2"}},
      {"warehouse 0 is no filter", {{"warehouseId", 0}}, all},
      {"a category leaves out every purchase", {{"categoryId", -2}}, all},
      {"a positive category", {{"categoryId", 5}}, {}},
      {"a method among several", {{"paymentMethod", "Efectivo"}}, {"p1"}},
      {"a method by part of its name", {{"paymentMethod", "arjet"}}, {"p1", "e2"}},
      {"a method with a leading space", {{"paymentMethod", " Tarjeta"}}, {}},
      {"the search finds a deleted supplier's purchase", {{"search", "norte"}}, {"p1"}},
      {"the search finds a category", {{"search", " luz "}}, {"e1"}},
      {"the search finds a warehouse", {{"search", "Bodega 3"}}, {"e2", "p2"}},
      {"filters together", {{"kind", "all"}, {"warehouseId", 3}, {"paymentMethod", "Tarjeta"}, {"search", "hie"}},
       {"e2"}},
      {"page 2", {{"page", 2}, {"perPage", 2}}, {"p1", "e2"}, 2, 2},
      {"perPage 0 is 1", {{"perPage", 0}, {"page", -2}}, {"e1"}, 1, 1},
      {"perPage -7 is 1", {{"perPage", -7}}, {"e1"}, 1, 1},
      {"at most 100000", {{"perPage", 250000}}, all, 1, 100000},
      {"past the last page", {{"page", 4}, {"perPage", 2}}, {}, 4, 2},
      {"past the 64-bit offsets", {{"page", huge}, {"perPage", 100000}}, {}, huge, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json page = ok("list_purchases_expenses", c.args);
    EXPECT_EQ(ids_of(page), c.ids);
    EXPECT_EQ(page["page"], c.page);
    EXPECT_EQ(page["per_page"], c.per_page);
    // The total is the rows over every page.
    json::Json whole = c.args;
    whole["page"] = 1;
    // 100000 is the largest page the list grants, so one call returns all the rows of this small
    // set.
    whole["perPage"] = 100000;
    EXPECT_EQ(page["total"], ok("list_purchases_expenses", whole)["items"].size());
  }
  // One item with a total of 2 shows that the total ignores the page size. For an expense,
  // party_name is its category.
  const json::Json first = ok("list_purchases_expenses", {{"kind", "expense"}, {"perPage", 1}});
  EXPECT_EQ(first.dump(),
            R"({"items":[{"local_id":"e1","kind":"expense","date":"no es fecha","party_name":"Luz",)"
            R"("reference":"EXP-LOCAL-0001","details":"Pago de luz","category_name":"Luz","category_id":-2,)"
            R"("payment_method":null,"warehouse_id":2,"warehouse_name":"Bodega 2","total":12.5,"paid_amount":12.5,)"
            R"("payment_statut":"paid","is_xml":false}],"total":2,"page":1,"per_page":1})");
  const json::Json purchase = ok("list_purchases_expenses", {{"reference", "001-7"}})["items"][0];
  EXPECT_EQ(purchase["payment_method"], "Efectivo,Tarjeta");
  EXPECT_EQ(purchase["party_name"], "Distribuidora Norte");
  EXPECT_EQ(purchase["category_id"], nullptr);
  // Signed out, nobody holds either view right.
  sign_out();
  EXPECT_EQ(refused("list_purchases_expenses"), "No tienes permiso para ver compras ni gastos.");
}

}  // namespace
}  // namespace mq::testing
