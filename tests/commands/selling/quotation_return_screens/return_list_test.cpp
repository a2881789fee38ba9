// The sale-return screens through the command road: what a search finds, the
// company, day, user and page bounds of the list, each row's derived values,
// and one return with its lines and refund payments.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/selling/quotation_return_screens/list_page_cases.hpp"
#include "db/queries/stored_documents.hpp"
#include "support/app_fixture.hpp"
#include "support/fixture_pins.hpp"

namespace mq {
namespace {

using json::Json;

// The tests fill this by position, so the order of the members matters: swapping two of the int
// members would still compile and quietly store other rows.
struct StoredReturn {
  std::string local_id;
  std::string ref = "NULL";  // SQL text
  // Quoted by store, unlike ref, so it is given as bare text.
  std::string date = "2026-05-20T15:00:00+00:00";
  int empresa_id = 1;
  int user_id = 7;
  // 90 is the cloud id of Rosa Pérez, stored by SetUp. Tests that need a return without a known
  // client use 55 or 12345.
  int client_id = 90;
  // Both texts begin with a comma and must name as many columns as values, since store appends
  // them to the two ends of its statement: ", notes, discount" goes with ", 'sin caja', 0.5".
  std::string extra_columns = "";  // ", col" pairs with extra_values
  std::string extra_values = "";
};

// Inserts returns by SQL and reads them back through get_sale_returns and get_sale_return_detail.
// page sends a list request, and listed and listed_row pick the ids or a single row out of its
// answer.
class ReturnListTest : public testing::AppFixture {
 protected:
  // Two permissions are granted so that a test can take away record_view alone. The desktop user
  // supplies the name behind user 7, and the client the name behind cloud id 90.
  void SetUp() override {
    AppFixture::SetUp();
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x'); "
         "INSERT INTO permissions (name) VALUES ('record_view'), ('Sale_Returns_view'); "
         "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) VALUES "
         "(7, 1, 'Ana Vera', '" + std::string(testing::kFixturePins[0].hash) + "', '" +
         std::string(testing::kFixturePins[0].lookup) + "', 'x'); "
         "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) VALUES "
         "('cl-1', 90, 1, 'Rosa Pérez', 'x')");
  }
  // A failed statement stops this helper but not the test that called it.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // Every return gets sale s-1, warehouse 3 and a total of 4.5. A test that needs another total
  // has to update the row afterwards, because grand_total is already in the column list and cannot
  // be named again in extra_columns.
  void store(const StoredReturn& r) {
    // Shared by all tests of one run, so a row's created_at depends on how many were stored before
    // it. The seconds go back to 0 at every tenth row; expectations about order must rest on date
    // instead.
    static int created = 0;
    exec("INSERT INTO sale_returns_local (local_id, ref, date, empresa_id, user_id, warehouse_id, sale_local_id, "
         "client_id, grand_total, created_at, updated_at" + r.extra_columns + ") VALUES ('" + r.local_id + "', " +
         r.ref + ", '" + r.date + "', " + std::to_string(r.empresa_id) + ", " + std::to_string(r.user_id) +
         ", 3, 's-1', " + std::to_string(r.client_id) + ", 4.5, '2026-05-20T15:00:0" +
         std::to_string(++created % 10) + "+00:00', 'u'" + r.extra_values + ")");
  }
  // Asks for 100 rows unless told otherwise, so a test's few returns fit on one page. A refused
  // command is recorded as a failure and gives an empty object.
  Json page(const Json& args) {
    Json full = {{"page", 1}, {"perPage", 100}, {"search", ""}};
    for (const auto& [key, value] : args.items()) full[key] = value;
    const auto a = call("get_sale_returns", full);
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json) : Json::object();
  }
  std::vector<std::string> listed(const Json& args) {
    std::vector<std::string> ids;
    // Kept in a local so that the rows the loop walks over outlive the call that produced them.
    const Json answer = page(args);
    for (const auto& row : answer.at("returns")) ids.push_back(row.at("local_id"));
    return ids;
  }
  // Fetches the list anew on every call, so it shows changes made since the last one. A return
  // that is not listed is reported by its id and answered with an empty object, so the checks
  // after it are likely to fail too; the first message names the cause.
  Json listed_row(const std::string& local_id) {
    const Json answer = page({});
    for (const auto& row : answer.at("returns")) {
      if (row.at("local_id") == local_id) return row;
    }
    ADD_FAILURE() << local_id << " not listed";
    return Json::object();
  }
};

TEST_F(ReturnListTest, SearchFindsClientNameRefAndLocalIdOnly) {
  store({"r-rosa"});
  // Client 55 is not stored, so "rosa" must not find this return or the next one.
  store({"r-ref", "'NC-0042'", "2026-05-20T15:00:00+00:00", 1, 7, 55});
  store({"r-note", "NULL", "2026-05-20T15:00:00+00:00", 1, 7, 55, ", doc_name, remote_id",
         ", '001-001-000000077', 9123"});
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  // The expected ids have to be written in alphabetical order, because only the found ones are
  // sorted below. "R-NO" finds r-note by its local id whatever the case, and "#r-ref" finds
  // nothing because the # stays part of the search.
  const std::vector<Case> cases = {
      {"", {"r-note", "r-ref", "r-rosa"}},
      {"  rosa ", {"r-rosa"}},
      {"nc-0042", {"r-ref"}},
      {"R-NO", {"r-note"}},
      // Neither the credit note's number nor the cloud id is searched, and a
      // missing client's shown name is not its stored one.
      {"000000077", {}},
      {"9123", {}},
      {"CONSUMIDOR", {}},
      {"#r-ref", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    auto ids = listed({{"search", c.search}});
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(ReturnListTest, BoundsOfCompanyDayUserAndPage) {
  // The company's day is Guayaquil's: 03:00 UTC on the 21st is still the 20th.
  store({"early", "NULL", "2026-05-21T03:00:00+00:00"});
  // 01:00 on the 21st in Guayaquil, five hours behind UTC, so a dateFrom of the 21st keeps this
  // return and drops early.
  store({"late", "NULL", "2026-05-21T06:00:00+00:00"});
  store({"other-user", "NULL", "2026-05-19T12:00:00+00:00", 1, 8});
  // Its user is 7, the session's own, so only the company can hide it, both here and in the detail
  // further down.
  store({"other-company", "NULL", "2026-05-19T12:00:00+00:00", 2});
  // other-user is listed because record_view is still granted.
  EXPECT_EQ(listed({}), (std::vector<std::string>{"late", "early", "other-user"}));
  EXPECT_EQ(listed({{"dateFrom", "2026-05-21"}}), std::vector<std::string>{"late"});
  EXPECT_EQ(listed({{"dateTo", "2026-05-20"}}), (std::vector<std::string>{"early", "other-user"}));
  // A null and a text of spaces both mean no bound.
  EXPECT_EQ(listed({{"dateFrom", nullptr}, {"dateTo", "   "}}).size(), 3u);

  // The same cases as for the quotations, with the rows under "returns". They rely on exactly
  // these three returns being visible, so they run before the permission is removed.
  testing::expect_list_page_bounds(
      [&](int p, int size) { return page({{"page", p}, {"perPage", size}}); }, "returns",
      {"late", "early", "other-user"});

  // Without the permission a user lists, counts and opens their own returns
  // only, by id as in the list.
  exec("DELETE FROM permissions WHERE name = 'record_view'");
  // late and early are left, the two returns of user 7.
  const Json own = page({});
  EXPECT_EQ(own.at("total"), 2);
  EXPECT_EQ(own.at("returns").size(), 2u);
  EXPECT_TRUE(call("get_sale_return_detail", Json{{"localId", "late"}}).ok);
  // A return the user may not see gets the same answer as an id that does not exist, so the answer
  // does not reveal that it is there.
  EXPECT_EQ(call("get_sale_return_detail", Json{{"localId", "other-user"}}).json, "\"Devolución no encontrada\"");
  EXPECT_EQ(call("get_sale_return_detail", Json{{"localId", "other-company"}}).json,
            "\"Devolución no encontrada\"");

  // Without a session the list is an empty page, while the detail is refused, even for late, which
  // opened a moment ago.
  exec("DELETE FROM auth_session");
  EXPECT_EQ(call("get_sale_returns", Json{{"page", 1}, {"perPage", 10}, {"search", ""}}).json,
            R"({"returns":[],"total":0,"page":1,"per_page":10})");
  EXPECT_EQ(call("get_sale_return_detail", Json{{"localId", "late"}}).json, "\"Devolución no encontrada\"");
}

TEST_F(ReturnListTest, RowValuesDerivedFromTheStoredReturn) {
  // The return below names its refund method by this cloud id, 904, and the row must show the name
  // Efectivo.
  exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, updated_at) VALUES (904, 1, 'Efectivo', 'x')");
  // The ref holds only blanks, so the shown number falls back to the first eight characters of the
  // local id, #01234567. Client 12345 is not stored, which brings up the name CONSUMIDOR FINAL.
  store({"0123456789abcdef", "'  '", "2026-05-20T15:00:00+00:00", 1, 7, 12345,
         ", remote_id, restock_inventory, payment_statut, paid_amount, refund_payment_method_id, doc_mod_kind, "
         "sri_state, clave_acceso",
         ", 77, 0, 'partial', 2, 904, '01', 'AUTORIZADO', '2005'"});
  store({"r-spaced", "' NC-1 '"});
  store({"r-empty-ride"});
  {
    // The block ends the guard's life, so the lock is free again before listed_row runs a command.
    auto guard = database().lock();
    ASSERT_TRUE(db::write_stored_document(guard.conn(), "t", db::DocumentOwner::SaleReturn, db::StoredDocument::Ride,
                                          "0123456789abcdef", std::string_view("JVBERi0="))
                    .ok());
    ASSERT_TRUE(db::write_stored_document(guard.conn(), "t", db::DocumentOwner::SaleReturn, db::StoredDocument::Ride,
                                          "r-empty-ride", std::string_view(""))
                    .ok());
  }
  // Stored numbers change form on the way out: restock_inventory 0 becomes false and the paid
  // amount 2 becomes 2.0. type_return, statut and return_condition were not set by the test and
  // show the values a plain return gets.
  EXPECT_EQ(listed_row("0123456789abcdef").dump(),
            R"({"local_id":"0123456789abcdef","remote_id":77,"date":"2026-05-20T15:00:00+00:00","client_id":12345,)"
            R"("client_name":"CONSUMIDOR FINAL","grand_total":4.5,"type_return":"total","doc_mod_kind":"01",)"
            R"("statut":"received","sync_status":"local","doc":"#01234567","created_by":"Ana Vera",)"
            R"("sri_state":"AUTORIZADO","nc_doc_name":null,"clave_acceso":"2005","has_ride":true,)"
            R"("infofactura":null,"refund_method_name":"Efectivo","paid_amount":2.0,"payment_statut":"partial",)"
            R"("return_condition":"saleable","restock_inventory":false})");
  const Json spaced = listed_row("r-spaced");
  // A ref with some text is shown as stored, spaces included; the quotation screens trim theirs.
  EXPECT_EQ(spaced.at("doc"), " NC-1 ");
  EXPECT_EQ(spaced.at("restock_inventory"), true);
  EXPECT_EQ(spaced.at("payment_statut"), "unpaid");
  // No document was stored for this return.
  EXPECT_EQ(spaced.at("has_ride"), false);
  EXPECT_TRUE(spaced.at("refund_method_name").is_null());
  EXPECT_EQ(listed_row("r-empty-ride").at("has_ride"), false);
}

TEST_F(ReturnListTest, DetailCarriesLinesInOrderAndRefundPayments) {
  // Only product 5 is known. The line with product 6 must still appear, with null as name and
  // code.
  exec("INSERT INTO products_local (remote_id, empresa_id, name, code, updated_at) VALUES (5, 1, 'Arroz', 'A-1', 'x')");
  // User 8 has no row in desktop_users, so created_by is null; the session's user 7 may open the
  // return thanks to record_view.
  store({"r1", "NULL", "2026-05-20T15:00:00+00:00", 1, 8, 90, ", notes, discount", ", 'sin caja', 0.5"});
  // The later line is inserted first, so the expected order cannot come from insertion.
  exec("INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, unit_price, "
       "total, created_at, updated_at) VALUES ('l2', 'r1', 6, 1, 2, 2, 'b', 'b'), "
       "('l1', 'r1', 5, 3, 1.5, 4.5, 'a', 'a')");
  exec("INSERT INTO payment_sale_returns_local (local_id, empresa_id, user_id, sale_return_local_id, date, "
       "payment_method_id, montant, created_at, updated_at) VALUES "
       "('p1', 1, 7, 'r1', '2026-05-20T16:00:00+00:00', 4, 1.25, 'c', 'c')");
  const auto a = call("get_sale_return_detail", Json{{"localId", "r1"}});
  ASSERT_TRUE(a.ok) << a.json;
  const Json detail = Json::parse(a.json);
  // The payments are taken out of a copy, so the rest can be compared as one exact text and the
  // payments by the two fields that matter here.
  Json head = detail;
  head.erase("payments");
  // paid_amount stays 0.0 and payment_statut unpaid although a refund of 1.25 is stored: both come
  // from the return's own row and are not added up from its payments.
  EXPECT_EQ(head.dump(),
            R"({"local_id":"r1","remote_id":null,"date":"2026-05-20T15:00:00+00:00","client_id":90,)"
            R"("client_name":"Rosa Pérez","sale_local_id":"s-1","doc_mod_kind":"00","type_return":"total",)"
            R"("sub_total":0.0,"tax_net":0.0,"grand_total":4.5,"discount":0.5,"notes":"sin caja",)"
            R"("statut":"received","sync_status":"local","doc":"#r1","created_by":null,"lines":[)"
            R"({"product_id":5,"product_name":"Arroz","product_code":"A-1","quantity":3.0,"unit_price":1.5,)"
            R"("total":4.5,"tax_net":0.0,"discount":0.0},)"
            R"({"product_id":6,"product_name":null,"product_code":null,"quantity":1.0,"unit_price":2.0,)"
            R"("total":2.0,"tax_net":0.0,"discount":0.0}],)"
            R"("refund_method_name":null,"paid_amount":0.0,"payment_statut":"unpaid",)"
            R"("return_condition":"saleable","restock_inventory":true})");
  ASSERT_EQ(detail.at("payments").size(), 1u);
  EXPECT_EQ(detail.at("payments").at(0).at("local_id"), "p1");
  EXPECT_EQ(detail.at("payments").at(0).at("montant"), 1.25);

  // A return without lines or refunds answers two empty arrays, not nulls.
  store({"r-bare"});
  const Json bare = Json::parse(call("get_sale_return_detail", Json{{"localId", "r-bare"}}).json);
  EXPECT_EQ(bare.at("lines"), Json::array());
  EXPECT_EQ(bare.at("payments"), Json::array());
  EXPECT_EQ(call("get_sale_return_detail", Json{{"localId", "nada"}}).json, "\"Devolución no encontrada\"");

  // Refund payments that cannot be read refuse the detail: shown as none, the
  // return would read as unrefunded.
  exec("DROP TABLE payment_sale_returns_local");
  EXPECT_EQ(call("get_sale_return_detail", Json{{"localId", "r1"}}).json,
            "\"Error procesando pagos: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
}

// SQLite keeps an overflowing literal as an infinite real: such an amount
// is answered null in the list row and the detail, its lines and refund
// payments alike, the other amounts as numbers.
TEST_F(ReturnListTest, AmountsThatAreNotFiniteAreAnsweredAsNull) {
  // The discount of 0.5 is finite on purpose: it shows that null replaces just the amounts that
  // need it, not every amount of the row.
  store({"r-inf", "NULL", "2026-05-20T15:00:00+00:00", 1, 7, 90, ", paid_amount, discount", ", -9e999, 0.5"});
  // store always writes 4.5 as the total, so the infinite one has to be set afterwards.
  exec("UPDATE sale_returns_local SET grand_total = 9e999 WHERE local_id = 'r-inf'");
  // Both signs of infinity are covered, next to a finite quantity of 2 that must survive as a
  // number.
  exec("INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, unit_price, "
       "total, created_at, updated_at) VALUES ('l1', 'r-inf', 5, 2, 9e999, -9e999, 'a', 'a')");
  exec("INSERT INTO payment_sale_returns_local (local_id, empresa_id, user_id, sale_return_local_id, date, "
       "payment_method_id, montant, created_at, updated_at) VALUES "
       "('p1', 1, 7, 'r-inf', '2026-05-20T16:00:00+00:00', 4, 9e999, 'c', 'c')");
  // JSON has no way to write an infinite number, so null is the only answer that keeps the row
  // readable.
  const Json row = listed_row("r-inf");
  EXPECT_EQ(row.at("grand_total"), nullptr);
  EXPECT_EQ(row.at("paid_amount"), nullptr);

  const auto a = call("get_sale_return_detail", Json{{"localId", "r-inf"}});
  ASSERT_TRUE(a.ok) << a.json;
  const Json detail = Json::parse(a.json);
  EXPECT_EQ(detail.at("grand_total"), nullptr);
  EXPECT_EQ(detail.at("paid_amount"), nullptr);
  EXPECT_EQ(detail.at("discount"), 0.5);
  // The size is asserted before the first element is read, so a missing line ends the test with a
  // clear message. The payments below are handled the same way.
  ASSERT_EQ(detail.at("lines").size(), 1u);
  EXPECT_EQ(detail.at("lines").at(0).at("unit_price"), nullptr);
  EXPECT_EQ(detail.at("lines").at(0).at("total"), nullptr);
  EXPECT_EQ(detail.at("lines").at(0).at("quantity"), 2.0);
  ASSERT_EQ(detail.at("payments").size(), 1u);
  EXPECT_EQ(detail.at("payments").at(0).at("montant"), nullptr);
}

}  // namespace
}  // namespace mq
