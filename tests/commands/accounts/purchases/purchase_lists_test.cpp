// The purchase list (search, date bounds, state, pages), one purchase's
// detail, and deletion with its stock taken back.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/accounts/purchases/purchase_fixture.hpp"

namespace mq::testing {
namespace {

// Stores purchases through the fixture, runs the list, detail and delete commands on them, and
// compares the answers, the error sentences and the tables left behind. A command expected to
// succeed goes through ok, which hands back its answer, and one expected to fail goes through
// refused, which hands back its sentence. The list cases share one set of seven purchases, while
// the deletion tests use a second fixture with a product catalogue and a one-line summary of
// stock. Several steps damage a stored value on purpose, so their order matters: what follows must
// either repair it or expect the error.
class PurchaseListsTest : public PurchaseFixture {
 protected:
  // Dates are stored as text and the list sorts on that text, which is why p3, written
  // "02/03/2025", comes last although it names the same day as p2. The expected order is p4, p2,
  // p1, p7, p3. p5 is deleted and p6 belongs to company 2, so neither may appear, and the
  // unfiltered total is 5. p7 has neither invoice nor supplier, and p2 carries a time late in the
  // day to try the upper date bound.
  void store_listed_purchases() {
    store_supplier({.local_id = "sup-abc", .name = "Distribuidora Abc"});
    store_purchase({.local_id = "p1", .invoice_number = "ABC-1", .date = "2025-03-01"});
    store_purchase({.local_id = "p2", .invoice_number = "F-2", .date = "2025-03-02 23:30:00"});
    store_purchase({.local_id = "p3", .invoice_number = "F-3", .date = "02/03/2025"});
    store_purchase({.local_id = "p4", .supplier_local_id = "sup-abc", .date = "2025-03-03", .paid_amount = 100,
                    .payment_statut = "paid"});
    store_purchase({.local_id = "p5", .invoice_number = "F-5", .date = "2025-03-01", .deleted_at = "x"});
    store_purchase({.local_id = "p6", .invoice_number = "F-6", .date = "2025-03-01", .empresa_id = 2});
    store_purchase({.local_id = "p7", .date = "2025-02-28", .paid_amount = 10, .payment_statut = "partial"});
  }
  // Keeps the order of the answer, so comparing the ids checks the sorting as well as the filter.
  static std::vector<std::string> ids_of(const json::Json& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r["local_id"].get<std::string>());
    return ids;
  }
};

TEST_F(PurchaseListsTest, ListFiltersByTextDatesAndStateAndPages) {
  store_listed_purchases();
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // The last two fields are the page and page size the answer must report after bounding, not what
  // was sent. Cases that leave them out expect the defaults, 1 and 30.
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::string> ids;
    std::int64_t total;
    std::int64_t page = 1;
    std::int64_t per_page = 30;
  };
  // "abc" finds p1 by its invoice and p4 by its supplier's name. Wildcards in the search stay
  // active: "%" matches any text but not a null, so p7 drops out, and "F_" needs a character after
  // the F. A one-day range keeps p2 at 23:30, so dateTo covers the whole day. An empty bound
  // differs from a null one: an empty dateFrom drops only p3, whose date cannot be read, while an
  // empty dateTo matches nothing. An empty state also filters, unlike a blank search.
  const Case cases[] = {
      {"everything, newest first", json::Json::object(), {"p4", "p2", "p1", "p7", "p3"}, 5},
      {"a blank search", {{"search", "  "}}, {"p4", "p2", "p1", "p7", "p3"}, 5},
      {"invoice or supplier, any case", {{"search", "abc"}}, {"p4", "p1"}, 2},
      {"% needs an invoice or a supplier", {{"search", "%"}}, {"p4", "p2", "p1", "p3"}, 4},
      {"_ is one character", {{"search", "F_"}}, {"p2", "p3"}, 2},
      {"one day", {{"dateFrom", "2025-03-02"}, {"dateTo", "2025-03-02"}}, {"p2"}, 1},
      {"an empty dateTo lists nothing", {{"dateTo", ""}}, {}, 0},
      {"an empty dateFrom keeps readable dates", {{"dateFrom", ""}}, {"p4", "p2", "p1", "p7"}, 4},
      {"null bounds are absent", {{"dateFrom", nullptr}, {"dateTo", nullptr}}, {"p4", "p2", "p1", "p7", "p3"}, 5},
      {"a state", {{"paymentStatus", "partial"}}, {"p7"}, 1},
      {"an empty state lists nothing", {{"paymentStatus", ""}}, {}, 0},
      {"page 2 of 1", {{"page", 2}, {"perPage", 1}}, {"p2"}, 5, 2, 1},
      {"perPage 0 gives 1", {{"perPage", 0}, {"page", -3}}, {"p4"}, 5, 1, 1},
      {"perPage 500 gives 200", {{"perPage", 500}}, {"p4", "p2", "p1", "p7", "p3"}, 5, 1, 200},
      {"past the last page", {{"page", 9}, {"perPage", 2}}, {}, 5, 9, 2},
      {"past the 64-bit offsets", {{"page", huge}, {"perPage", 2}}, {}, 5, huge, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json page = ok("get_purchases", c.args);
    EXPECT_EQ(ids_of(page["purchases"]), c.ids);
    // The total counts the filtered rows before paging, so page 9 of size 2 lists nothing and
    // still reports 5.
    EXPECT_EQ(page["total"], c.total);
    // A page below 1 becomes 1, as -3 does, but one past the end is reported as sent and not
    // pulled back to the last page.
    EXPECT_EQ(page["page"], c.page);
    EXPECT_EQ(page["per_page"], c.per_page);
  }
  // Comparing the whole text fixes the key order, the amounts written with a decimal, the explicit
  // nulls and is_xml as a boolean. With one row per page, only p4 of the two matches is left.
  EXPECT_EQ(ok("get_purchases", {{"search", "abc"}, {"perPage", 1}})["purchases"].dump(),
            R"([{"local_id":"p4","remote_id":null,"date":"2025-03-03","supplier_name":"Distribuidora Abc",)"
            R"("invoice_number":null,"grand_total":100.0,"paid_amount":100.0,"payment_statut":"paid","is_xml":false}])");
  // An unreadable row fails the list: four rows under a total of five
  // would not add up.
  exec("UPDATE purchases_local SET grand_total = 'mucho' WHERE local_id = 'p2'");
  EXPECT_TRUE(refused("get_purchases").starts_with("Error leyendo compras: ")) << refused("get_purchases");
  // The row is made readable again so that the empty page below comes from the missing session
  // alone.
  exec("UPDATE purchases_local SET grand_total = 1 WHERE local_id = 'p2'");
  sign_out();
  // Without a session the list answers an empty page with the default bounds instead of an error.
  EXPECT_EQ(ok("get_purchases").dump(), R"({"purchases":[],"total":0,"page":1,"per_page":30})");
}

TEST_F(PurchaseListsTest, DetailAnswersTheHeaderAndLinesAsStored) {
  add_unit(12, "*", 12);
  // The catalogue name differs from the "Producto 10" expected below, which shows that the detail
  // answers the name kept on the line and not the product's current one.
  add_product({.id = 10, .name = "Clavos", .unit_id = 1});
  exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Fletes', 'x')");
  store_supplier({.local_id = "sup-1", .name = "Uno"});
  // 58 is the goods line, 2 x 24, plus 10 of freight. The lines are put in further down, in place
  // of the empty list given here.
  json::Json args = purchase_request({}, {}, 58);
  args["request"]["supplier_local_id"] = "sup-1";
  args["request"]["authorization_number"] = "1234";
  json::Json goods = purchase_line(10, 2, 24);
  goods["purchase_unit_id"] = 12;
  // The freight line has no product and names unit 99, which is not among the units added here. It
  // must still be listed, with product 0 and a null unit name, so a line may not vanish because a
  // lookup finds nothing.
  json::Json freight{{"quantity", 1.0},         {"cost", 10.0},        {"tax_percent", 15.0},
                     {"tax_method", "1"},      {"discount", 0.0},     {"total", 10.0},
                     {"is_service", true},     {"expense_category_id", 5}, {"purchase_unit_id", 99}};
  args["request"]["details"] = json::Json::array({goods, freight});
  const std::string id = ok("create_purchase", args)["local_id"].get<std::string>();
  // The quantity stays 2.0 in the unit bought and is not turned into 24 pieces. The header's tax
  // stays 0.0 although the freight line says 15 percent, because the amounts are answered as
  // stored and not worked out again.
  EXPECT_EQ(ok("get_purchase_detail", {{"localId", id}}).dump(),
            R"({"local_id":")" + id + R"(","date":"2025-03-01","supplier_name":"Uno",)"
            R"("invoice_number":"001-001-000000123","sub_total":58.0,"tax_net":0.0,"grand_total":58.0,)"
            R"("discount":0.0,"shipping":0.0,"paid_amount":0.0,"payment_statut":"unpaid","notes":"compra de prueba",)"
            R"("receipt_type":"00","authorization_number":"1234","details":[)"
            R"({"product_id":10,"product_name":"Producto 10","product_code":null,"quantity":2.0,"cost":24.0,)"
            R"("tax_percent":0.0,"discount":0.0,"total":48.0,"is_service":false,"expense_category_id":null,)"
            R"("category_name":null,"type_expense":null,"purchase_unit_id":12,"unit_name":"U12"},)"
            R"({"product_id":0,"product_name":null,"product_code":null,"quantity":1.0,"cost":10.0,)"
            R"("tax_percent":15.0,"discount":0.0,"total":10.0,"is_service":true,"expense_category_id":5,)"
            R"("category_name":"Fletes","type_expense":null,"purchase_unit_id":99,"unit_name":null}]})");

  store_purchase({.local_id = "sin-lineas"});
  // A purchase without lines answers an empty array, not null and not an error.
  EXPECT_EQ(ok("get_purchase_detail", {{"localId", "sin-lineas"}})["details"], json::Json::array());
  store_purchase({.local_id = "otra", .empresa_id = 2});
  store_purchase({.local_id = "borrada", .deleted_at = "x"});
  // Another company's purchase, a deleted one and an unknown id give the same sentence, so the
  // answer does not tell them apart.
  for (const char* missing : {"otra", "borrada", "nadie"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(refused("get_purchase_detail", {{"localId", missing}}), "Compra no encontrada");
  }
  // A purchase that cannot be read is the database's error, not a missing one.
  exec("UPDATE purchases_local SET grand_total = 'mucho' WHERE local_id = 'sin-lineas'");
  // The index is the column's zero-based place in the query, so reordering the selected columns
  // changes this sentence.
  EXPECT_EQ(refused("get_purchase_detail", {{"localId", "sin-lineas"}}),
            "Error leyendo compra: Invalid column type Text at index: 6, name: grand_total");
  sign_out();
  // The id is valid and was readable above; signed out, the detail refuses it as not found,
  // whereas the list answers an empty page.
  EXPECT_EQ(refused("get_purchase_detail", {{"localId", id}}), "Compra no encontrada");
}

// Adds the products and units that the lines refer to, and reads the stock back as one line of
// text so that a test can compare all products at once.
class DeletePurchaseTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    // A fatal assertion in the base set-up ends only that function, so this one has to stop by
    // itself before building on a half-made fixture.
    if (HasFatalFailure()) return;
    add_purchase_catalogue();
  }
  std::string stock_text() {
    // The inner query gives the rows their order by product before they are joined, and COALESCE
    // turns the null of an empty table into an empty text. Stock of 24 and 0.5 reads "10:24.0
    // 11:0.5".
    return text_of("SELECT COALESCE(group_concat(product_id || ':' || qte, ' '), '') FROM (SELECT * FROM "
                   "product_warehouses_local ORDER BY product_id)");
  }
};

// Buys in three different units, deletes the purchase, and checks what goes back to zero against
// what must stay untouched.
TEST_F(DeletePurchaseTest, TakesBackTheConvertedQuantityAndKeepsLotsCostsAndPayments) {
  json::Json boxes = purchase_line(10, 2, 24);
  boxes["purchase_unit_id"] = 12;
  // Unit 4 divides: 2 of them are 0.5 in stock. Unit 12 multiplies, so the 2 boxes above are 24.
  // Deletion has to apply the same conversion, or it would take back 2 of each.
  json::Json quarters = purchase_line(11, 2, 3);
  quarters["purchase_unit_id"] = 4;
  json::Json lot = purchase_line(12, 5, 1);
  lot["lote"] = "L1";
  // A service line on product 10, which also has a goods line: its 7 must not enter the stock,
  // which stays at 24, nor be taken out on deletion.
  json::Json service = purchase_line(10, 7, 1);
  service["is_service"] = true;
  const std::string id = ok("create_purchase", purchase_request({boxes, quarters, lot, service},
                                                                {purchase_payment(kCash, 59)}, 59))["local_id"]
                             .get<std::string>();
  EXPECT_EQ(stock_text(), "10:24.0 11:0.5 12:5.0");
  const std::string payments = dump({"payment_purchases_local", "product_dates_local", "advance_transactions_local"});
  // The clock moves on a day so that the times read below can only come from the deletion and not
  // from the creation.
  set_clock("2025-03-02T09:00:00Z");
  EXPECT_TRUE(ok("delete_purchase", {{"localId", id}}).is_null());
  EXPECT_EQ(stock_text(), "10:0.0 11:0.0 12:0.0");
  // The purchase is marked as deleted and keeps its row. Its paid amount and state stay as they
  // were.
  EXPECT_EQ(text_of("SELECT deleted_at || '|' || updated_at || '|' || paid_amount || '|' || payment_statut FROM "
                    "purchases_local WHERE local_id = '" + id + "'"),
            "2025-03-02T09:00:00+00:00|2025-03-02T09:00:00+00:00|59.0|paid");
  EXPECT_EQ(dump({"payment_purchases_local", "product_dates_local", "advance_transactions_local"}), payments);
  // The cost per piece set by the purchase, 24 / 12 = 2, is not put back.
  EXPECT_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = 10"), 2.0);
  EXPECT_EQ(count("purchase_details_local", "purchase_local_id = '" + id + "'"), 4);
  // A second deletion is refused, which keeps the stock from being taken back twice.
  EXPECT_EQ(refused("delete_purchase", {{"localId", id}}), "Compra no encontrada");
  EXPECT_EQ(ok("get_purchases")["total"], 0);
}

TEST_F(DeletePurchaseTest, CreatesNoStockRowAndRefusesWithItsSentences) {
  add_warehouse(5, kCompany, false, false);
  store_purchase({.local_id = "sin-stock"});
  // The line is inserted directly, without going through create_purchase, so product 11 has a
  // purchase line but no stock row.
  exec("INSERT INTO purchase_details_local (local_id, purchase_local_id, empresa_id, product_id, quantity, cost, "
       "total, created_at) VALUES ('d1', 'sin-stock', 1, 11, 3, 1, 3, 'x')");
  store_purchase({.local_id = "no-transaccional", .warehouse_id = 5});
  store_purchase({.local_id = "sin-almacen", .warehouse_id = 0});
  store_purchase({.local_id = "otra", .empresa_id = 2});
  const std::string before = purchase_dump();
  struct Case {
    const char* label;
    const char* id;
    std::string sentence;
  };
  // Each refusal has to come before anything is written, which the comparison of the dumps checks
  // after every case.
  const Case cases[] = {
      {"another company's", "otra", "Compra no encontrada"},
      {"unknown", "nadie", "Compra no encontrada"},
      {"warehouse 0", "sin-almacen", "Selecciona un almacén válido."},
      {"not transactional", "no-transaccional", "El almacén no está disponible para esta empresa."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("delete_purchase", {{"localId", c.id}}), c.sentence);
    EXPECT_EQ(purchase_dump(), before);
  }
  // The purchase used here can otherwise be deleted, as the call after the grant shows, so the
  // refusal is due to the permission alone.
  exec("DELETE FROM permissions WHERE name = 'Purchases_delete'");
  EXPECT_EQ(refused("delete_purchase", {{"localId", "sin-stock"}}), "No tienes permiso para eliminar compras.");
  grant({"Purchases_delete"});
  ok("delete_purchase", {{"localId", "sin-stock"}});
  // Deletion only changes stock rows that exist: it does not make one holding -3 for product 11.
  EXPECT_EQ(count("product_warehouses_local"), 0);
}

// The purchase has two products and only the second one's stock refuses the update, so a change
// already made to the first must be undone as well.
TEST_F(DeletePurchaseTest, AFailingStockUpdateChangesNothing) {
  const std::string id =
      ok("create_purchase", purchase_request({purchase_line(10, 4, 1), purchase_line(11, 2, 1)}, {}, 6))["local_id"]
          .get<std::string>();
  // The trigger comes after the purchase is created, so only the deletion meets it.
  exec("CREATE TRIGGER refuse_cable BEFORE UPDATE ON product_warehouses_local WHEN old.product_id = 11 "
       "BEGIN SELECT RAISE(ABORT, 'stock bloqueado'); END");
  const std::string before = purchase_dump();
  EXPECT_EQ(refused("delete_purchase", {{"localId", id}}), "Error actualizando inventario: stock bloqueado");
  EXPECT_EQ(purchase_dump(), before);
  // A line that cannot be read stops the deletion too.
  exec("DROP TRIGGER refuse_cable");
  // SQLite keeps a text it cannot convert even in a numeric column, which makes this line
  // unreadable as a number.
  exec("UPDATE purchase_details_local SET quantity = 'x' WHERE product_id = 10");
  // A new dump is needed because the damaged quantity is itself a change from the first one.
  const std::string unreadable = purchase_dump();
  EXPECT_EQ(refused("delete_purchase", {{"localId", id}}),
            "Error leyendo las líneas de la compra: Invalid column type Text at index: 1, name: quantity");
  EXPECT_EQ(purchase_dump(), unreadable);
}

}  // namespace
}  // namespace mq::testing
