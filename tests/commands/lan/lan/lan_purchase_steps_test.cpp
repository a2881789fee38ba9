// Suppliers, purchases and payables run by a paired terminal: the page's
// answers and written rows on copies of one file, the arguments read as one
// record, and the session's user and rights as the ones who buy and pay.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "support/lan_page_roads.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs supplier, purchase and payable commands through the terminal's road and holds them against
// the page's road. The fixture stores suppliers and purchases in known states, live, deleted and
// of another company, and the tests reach them by fixed local ids. One test compares answers and
// written rows on database copies; the others pin page sizes, argument refusals and whose user,
// rights and cash box a call uses. This set is the rights a terminal session holds unless a test
// passes its own.
const std::set<std::string> kLanPurchaseRights = {"Purchases_view",         "Purchases_add",        "Purchases_edit",
                                                  "Purchases_delete",       "payment_purchases_view",
                                                  "payment_purchases_add"};

class LanPurchaseStepsTest : public PurchaseFixture {
 protected:
  // The order matters: the suppliers exist before the deposit and the purchases that name them,
  // and the catalogue before the purchase made through the command. A fatal failure in the base
  // SetUp only leaves that function, hence the explicit check before going on.
  void SetUp() override {
    PurchaseFixture::SetUp();
    if (HasFatalFailure()) return;
    add_purchase_catalogue();
    store_supplier({.local_id = "sup-1", .name = "Uno", .dni = "0102030405"});
    store_supplier({.local_id = "sup-2", .name = "Dos"});
    store_supplier({.local_id = "sup-gone", .name = "Borrado", .deleted_at = "x"});
    // This credit of 50 is what the store-credit cases draw on: a purchase of 20 and a payable
    // payment of 20, both for sup-1.
    add_supplier_deposit("sup-1", 50);
    store_purchase({.local_id = "b1", .supplier_local_id = "sup-1", .invoice_number = "F-1"});
    // Leaves a balance of 40 - 10 = 30, the edge the batch cases use: a payment of 30 settles it
    // and one of 31 goes over.
    store_purchase({.local_id = "b2", .supplier_local_id = "sup-2", .invoice_number = "F-2", .grand_total = 40,
                    .paid_amount = 10, .payment_statut = "partial"});
    store_purchase({.local_id = "borrada", .deleted_at = "x"});
    store_purchase({.local_id = "otra", .empresa_id = 2});
    // One with its lines and a payment, as the page stores it.
    const auto bought = call("create_purchase", purchase_request({purchase_line(10, 2, 3), purchase_line(11, 1, 4)},
                                                                 {purchase_payment(kCash, 5)}, 10));
    // The lines add up to 2 x 3 + 1 x 4 = 10 and 5 is paid, so this purchase still owes 5 and
    // counts among the payables.
    ASSERT_TRUE(bought.ok) << bought.json;
    m_bought = Json::parse(bought.json)["local_id"].get<std::string>();
  }
  // As the terminal's session of `user` in company 1, or without a session
  // (nobody: user and company 0) on a server with active desktop users.
  std::string lan(const char* cmd, const Json& args, std::int64_t user = kUser,
                  std::set<std::string> rights = kLanPurchaseRights) {
    // User 0 also brings company 0, so a call without a session matches no company's rows; any
    // other user works in kCompany.
    return lan_row_as(app(), cmd, args, user, user == 0 ? 0 : kCompany, std::move(rights));
  }
  // Turns the page's answer into text, so that it can be compared with what lan() returns.
  std::string on_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }
  static Json payable(const char* purchase, double amount, std::int64_t method = kCash) {
    return Json{{"purchase_local_id", purchase}, {"amount", amount}, {"date", "2025-03-05"},
                {"payment_method_id", method}};
  }
  // Wraps the payments as the batch command expects them, keeping their order.
  static Json batch_of(const Json& payments) {
    return Json{{"request", {{"payments", payments}, {"device_id", "term-a"}}}};
  }

  // A refusal leaves no row of a purchase and no outbox event behind.
  std::string purchase_and_outbox_dump() { return purchase_dump() + dump({"sync_events"}); }

  // Local id of the purchase made in SetUp. It is generated by the command, so tests can't write
  // it as a literal.
  std::string m_bought;
};

TEST_F(LanPurchaseStepsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  const Json new_supplier = {{"request", {{"name", "Tres"}, {"dni", "0911"}, {"city", "Loja"}}}};
  const Json changed_supplier = {{"request", {{"local_id", "sup-2"}, {"name", "Dos Hermanos"}, {"phone", "099"}}}};
  // The last value of a case is true where the command should change rows, and false for reads and
  // refusals.
  const LanCompareCase cases[] = {
      {"the first suppliers by name", "get_suppliers", Json::object(), false},
      {"a searched page of suppliers", "get_suppliers", {{"search", " 0102 "}, {"page", 1}, {"perPage", 1}}, false},
      {"the quick search", "search_suppliers", {{"query", "o"}}, false},
      {"a new supplier", "create_supplier", new_supplier, true},
      {"a supplier without a name", "create_supplier", {{"request", {{"name", "  "}}}}, false},
      {"a changed supplier", "update_supplier", changed_supplier, true},
      {"a deleted supplier changed", "update_supplier", {{"request", {{"local_id", "sup-gone"}, {"name", "X"}}}},
       false},
      {"a purchase with a payment", "create_purchase",
       purchase_request({purchase_line(11, 4, 2.5)}, {purchase_payment(kCash, 4)}, 10), true},
      {"a purchase paid with the supplier's credit", "create_purchase",
       [] {
         // The request is built without naming a supplier, so sup-1 is set by hand: it is the one
         // holding credit, 50 against the 20 asked for here.
         Json r = purchase_request({purchase_line(10, 1, 20)}, {purchase_payment(kStoreCredit, 20)}, 20);
         r["request"]["supplier_local_id"] = "sup-1";
         return r;
       }(),
       true},
      {"a purchase without lines", "create_purchase", purchase_request({}, {}, 0), false},
      {"a deleted purchase", "delete_purchase", {{"localId", m_bought}}, true},
      {"a purchase deleted before", "delete_purchase", {{"localId", "borrada"}}, false},
      {"another company's purchase deleted", "delete_purchase", {{"localId", "otra"}}, false},
      {"a purchase's lines", "get_purchase_detail", {{"localId", m_bought}}, false},
      {"another company's purchase", "get_purchase_detail", {{"localId", "otra"}}, false},
      {"a purchase's payments", "get_purchase_payments", {{"localId", m_bought}}, false},
      {"the payables", "get_payables", Json::object(), false},
      {"a searched page of payables", "get_payables", {{"search", "Dos"}, {"page", 1}, {"perPage", 1}}, false},
      {"one supplier's payables", "get_payables_by_supplier", {{"supplierLocalId", "sup-1"}}, false},
      {"no supplier named", "get_payables_by_supplier", {{"supplierLocalId", " "}, {"supplierRemoteId", 0}}, false},
      {"one payable payment", "register_payable_payment", {{"request", payable("b1", 30)}}, true},
      {"a payable payment of 0", "register_payable_payment", {{"request", payable("b1", 0)}}, false},
      {"two payable payments in request order", "register_batch_payable_payments",
       batch_of(Json::array({payable("b2", 30), payable("b1", 20, kStoreCredit)})), true},
      {"a batch over a balance", "register_batch_payable_payments",
       batch_of(Json::array({payable("b1", 5), payable("b2", 31)})), false},
  };
  // The tables named here go beyond purchases and suppliers to stock, products, advances and the
  // outbox, so a road that gives the right answer but leaves out a side effect is still noticed.
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"suppliers_local", "purchases_local", "purchase_details_local",
                                  "payment_purchases_local", "product_warehouses_local", "product_dates_local",
                                  "products_local", "advance_transactions_local", "sync_events"});
  expect_lan_matches_page(
      on_copy, cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); },
      [&](const char* cmd, const Json& args) { return on_page(cmd, args); });
  // The comparison alone would pass if both roads gave the same wrong answer, so the sentence is
  // pinned here. A deleted purchase and another company's get the same one, which does not tell
  // the caller that the row exists.
  EXPECT_EQ(lan("delete_purchase", {{"localId", "borrada"}}), "error: Compra no encontrada");
  EXPECT_EQ(lan("get_purchase_detail", {{"localId", "otra"}}), "error: Compra no encontrada");
  // The keys may also come by position; the page has no such form.
  EXPECT_EQ(lan("get_payables", Json::array({"F-", 1, 1})),
            lan("get_payables", {{"search", "F-"}, {"page", 1}, {"perPage", 1}}));
}

// Sizes out of range are brought to the nearest limit, not refused: for payables 1000 becomes 200
// and 0 becomes 1, and 50 applies when none is given. The quick search stops at 25 and takes no
// size here.
TEST_F(LanPurchaseStepsTest, PageSizesAreTheOperationsOwn) {
  // These 230 unpaid purchases join b1, b2 and the one made in SetUp, for a total of 233; the
  // deleted one and company 2's stay out. With 200 to a page, page 2 therefore holds 33.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
       "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, invoice_number, grand_total, "
       "paid_amount, payment_statut, date, created_at, updated_at) SELECT 'bulk-' || i, 1, 7, 2, 'B-' || i, 10, 0, "
       "'unpaid', '2025-02-01', 'x', 'x' FROM n");
  // With "Uno" and "Dos" these make 62 live suppliers, enough to pass the default of 50; the
  // deleted one is not listed. The numbers are padded to three digits so that order by name is
  // also order by number.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
       "INSERT INTO suppliers_local (local_id, empresa_id, name, sync_status, updated_at) "
       "SELECT 'many-' || i, 1, printf('Proveedor %03d', i), 'local', 'x' FROM n");
  struct Case {
    const char* cmd;
    Json args;
    std::size_t rows;
    const char* per_page;  // null: the answer is a bare list
  };
  const Case cases[] = {
      {"get_payables", {{"perPage", 1000}}, 200, "200"},
      {"get_payables", {{"perPage", 0}}, 1, "1"},
      {"get_payables", {{"page", 2}, {"perPage", 200}}, 33, "200"},
      {"get_payables", Json::object(), 50, "50"},
      {"get_suppliers", Json::object(), 50, nullptr},
      {"get_suppliers", {{"perPage", 1000}}, 62, nullptr},
      {"search_suppliers", {{"query", "Proveedor"}}, 25, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const Json answer = Json::parse(lan(c.cmd, c.args));
    // Payables come inside an object with their paging data, suppliers as a bare list, and a null
    // per_page tells which shape to read.
    const Json& rows = c.per_page == nullptr ? answer : answer["payables"];
    EXPECT_EQ(rows.size(), c.rows);
    if (c.per_page != nullptr) {
      // The answer reports the size applied, not the one asked for: a request for 1000 reads back
      // 200. Both sides are compared as JSON text, hence the quoted numbers in the cases.
      EXPECT_EQ(answer["per_page"].dump(), c.per_page);
      EXPECT_EQ(answer["total"], 233);
    }
  }
  // The first 50 suppliers by name: "Dos" comes first, "Uno" is past them.
  const Json first = Json::parse(lan("get_suppliers", Json::object()));
  EXPECT_EQ(first[0]["name"], "Dos");
  // "Dos" takes index 0, so index n holds supplier n and the last of the 50 rows is number 049.
  EXPECT_EQ(first[49]["name"], "Proveedor 049");
}

// Each refusal names the path of the bad value and tells a missing one from one of the wrong type.
// Nothing is converted: the text "1" is no page number, and 2.5 is no whole number.
TEST_F(LanPurchaseStepsTest, ArgumentsThatDoNotReadAreRefusedBeforeAnythingIsRead) {
  // Arguments may be bad as a whole too: a text or null in place of the object, or a list by
  // position with the wrong number of elements.
  const LanRefusalCase cases[] = {
      {"get_suppliers", {{"page", "1"}}, "Dato inválido en «page» del comando get_suppliers: se esperaba un número entero y llegó un texto"},
      {"get_suppliers", "uno", "Dato inválido en los argumentos del comando get_suppliers: se esperaba un objeto y llegó un texto"},
      {"search_suppliers", Json::object(), "Dato inválido en «query» del comando search_suppliers: es obligatorio y no llegó"},
      {"create_supplier", {{"request", {{"city", "Loja"}}}}, "Dato inválido en «request.name» del comando create_supplier: es obligatorio y no llegó"},
      {"update_supplier", {{"request", {{"name", "Uno"}}}}, "Dato inválido en «request.local_id» del comando update_supplier: es obligatorio y no llegó"},
      {"create_purchase", {{"request", nullptr}}, "Dato inválido en «request» del comando create_purchase: se esperaba un objeto y llegó un valor nulo"},
      {"create_purchase",
       [] {
         // Starts from a complete request and removes one key, so the missing is_xml is the only
         // thing left to refuse.
         Json r = purchase_request({purchase_line(10, 1, 1)}, {purchase_payment(kCash, 1)}, 1);
         r["request"].erase("is_xml");
         return r;
       }(),
       "Dato inválido en «request.is_xml» del comando create_purchase: es obligatorio y no llegó"},
      {"delete_purchase", {{"localId", 3}}, "Dato inválido en «localId» del comando delete_purchase: se esperaba un texto y llegó un número"},
      {"delete_purchase", Json::object(), "Dato inválido en «localId» del comando delete_purchase: es obligatorio y no llegó"},
      {"get_purchase_detail", Json::array(), "Dato inválido en los argumentos del comando get_purchase_detail: se esperaba una lista de 1 elemento y llegó una de 0"},
      {"get_purchase_payments", nullptr, "Dato inválido en los argumentos del comando get_purchase_payments: se esperaba un objeto y llegó un valor nulo"},
      {"get_payables", {{"perPage", 2.5}}, "Dato inválido en «perPage» del comando get_payables: se esperaba un número entero y llegó un número"},
      {"get_payables_by_supplier", {{"supplierRemoteId", "5"}}, "Dato inválido en «supplierRemoteId» del comando get_payables_by_supplier: se esperaba un número entero y llegó un texto"},
      {"register_payable_payment", {{"request", {{"purchase_local_id", "b1"}, {"amount", 5}}}},
       "Dato inválido en «request.date» del comando register_payable_payment: es obligatorio y no llegó"},
      {"register_batch_payable_payments", {{"request", {{"device_id", "term-a"}}}},
       "Dato inválido en «request.payments» del comando register_batch_payable_payments: es obligatorio y no llegó"},
  };
  // Taken before the calls and compared after them, so a command that wrote something and then
  // refused would show up.
  const std::string before = purchase_and_outbox_dump();
  expect_lan_refusals(cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); });
  EXPECT_EQ(purchase_and_outbox_dump(), before);
}

TEST_F(LanPurchaseStepsTest, PurchasesArePaidAndStampedAsTheSessionUser) {
  // With cash control on, a cash payment needs an open box of the user who pays; the refusals for
  // user 12 depend on it.
  set_cash_control(1);
  // The only open box at first belongs to kUser, the page's user. If a terminal call were run as
  // that user, the payments of user 12 expected to be refused would go through.
  insert_box("box-7", kUser, "2025-03-01T08:00:00+00:00");
  const Json paid_purchase = purchase_request({purchase_line(10, 1, 5)}, {purchase_payment(kCash, 5)}, 5);
  const Json one_payment = {{"request", payable("b1", 5)}};
  // The same payment as the single one, sent through the batch command, so both ways of paying
  // meet the same checks.
  const Json a_batch = batch_of(Json::array({payable("b1", 5)}));
  const std::string before = purchase_and_outbox_dump();

  // Refused whoever is signed in on the page: nothing is bought or paid.
  struct Refusal {
    const char* label;
    const char* cmd;
    Json args;
    std::int64_t user;
    std::set<std::string> rights;
    std::string error;
  };
  // Each case without a session or right is stopped before the box is looked at. User 12 then gets
  // the full set of rights, which leaves the missing box as the sole reason to refuse. Rights are
  // matched by exact case, so "purchases_delete" does not grant "Purchases_delete".
  const Refusal refusals[] = {
      {"a payment without a session", "register_payable_payment", one_payment, 0, {}, "Sin sesion activa"},
      {"a batch without a session", "register_batch_payable_payments", a_batch, 0, {}, "Sin sesion activa"},
      {"a supplier without a session", "create_supplier", {{"request", {{"name", "Nadie"}}}}, 0, {},
       "Sin sesion activa"},
      // Nobody holds no right, and the right is asked first, as on the page.
      {"a paid purchase without a session", "create_purchase", paid_purchase, 0, {},
       "No tienes permiso para registrar compras."},
      {"a deletion without a session", "delete_purchase", {{"localId", "b1"}}, 0, {},
       "No tienes permiso para eliminar compras."},
      {"a purchase of a user without the right", "create_purchase", paid_purchase, 12, {"Purchases_delete"},
       "No tienes permiso para registrar compras."},
      {"a right differing in case", "delete_purchase", {{"localId", "b1"}}, 12, {"purchases_delete"},
       "No tienes permiso para eliminar compras."},
      {"a paid purchase of user 12 without a box of their own", "create_purchase", paid_purchase, 12,
       kLanPurchaseRights, "Debe abrir la caja antes de registrar el pago de una compra"},
      {"a payment of user 12 without a box of their own", "register_payable_payment", one_payment, 12,
       kLanPurchaseRights, "Debe abrir la caja antes de registrar el pago de una compra"},
      {"a batch of user 12 without a box of their own", "register_batch_payable_payments", a_batch, 12,
       kLanPurchaseRights, "Debe abrir la caja antes de registrar el pago de una compra"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(lan(r.cmd, r.args, r.user, r.rights), "error: " + r.error);
  }
  // Compared once after the whole run of refusals, so a row left by one of them fails here without
  // saying which.
  EXPECT_EQ(purchase_and_outbox_dump(), before);
  // Nobody's lists are of no company.
  EXPECT_EQ(Json::parse(lan("get_payables", Json::object(), 0, {}))["total"], 0);
  // Reading without a session is not an error: company 0 has no suppliers, so the list is empty.
  EXPECT_EQ(lan("get_suppliers", Json::object(), 0, {}), "[]");

  // With their own box, user 12's purchase and payments are theirs and land
  // in their box, not in the box of the page's signed-in user.
  insert_box("box-12", 12, "2025-03-01T09:00:00+00:00");
  // No rights are passed, so user 12 has the default set, and the request is the very one refused
  // above; only the new box makes the difference.
  const Json bought = Json::parse(lan("create_purchase", paid_purchase, 12));
  const std::string id = bought["local_id"].get<std::string>();
  EXPECT_EQ(text_of("SELECT user_id FROM purchases_local WHERE local_id = '" + id + "'"), "12");
  EXPECT_EQ(text_of("SELECT group_concat(box_id) FROM payment_purchases_local WHERE purchase_local_id = '" + id + "'"),
            "box-12");
  const Json paid = Json::parse(lan("register_payable_payment", one_payment, 12));
  // 5 is less than what b1 owes, so it becomes partial and still has a balance for the batch
  // payment that follows.
  EXPECT_EQ(paid["new_statut"], "partial");
  const Json batch = Json::parse(lan("register_batch_payable_payments", a_batch, 12));
  ASSERT_EQ(batch.size(), 1u);
  // b1 was stored without payment rows, so the two listed are the single payment and the batch
  // one. A payment put in the page user's box would show here as box-7.
  EXPECT_EQ(text_of("SELECT group_concat(box_id) FROM payment_purchases_local WHERE purchase_local_id = 'b1'"),
            "box-12,box-12");
}

}  // namespace
}  // namespace mq::testing
