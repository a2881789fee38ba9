// What is owed to suppliers: the paged payables with their count and balance
// over every match, payables by supplier through the four ways a purchase
// names it, and the payments of one purchase with their fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/accounts/purchases/purchase_fixture.hpp"

namespace mq::testing {
namespace {

// Supplier sup-a can be named by its local id or by its cloud id 501 stored as text, and the
// purchases use both forms. A deleted purchase and one of company 2 are there to be left out of
// every list.
class PayablesTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    if (HasFatalFailure()) return;
    store_supplier({.local_id = "sup-a", .name = "Alfa", .remote_id = 501});
    store_supplier({.local_id = "sup-b", .name = "Beta"});
    store_supplier({.local_id = "sup-c", .name = "Gama"});
    store_purchase({.local_id = "q1", .supplier_local_id = "sup-a", .invoice_number = "F-1", .date = "2025-01-05"});
    // Owed in cents: 100.005 is 100.01, so q2 still owes a cent although the
    // binary difference is below 0.005; 9.995 paid is 10.00, so q3 owes
    // nothing although 10 - 9.995 is a hair above 0.005.
    store_purchase({.local_id = "q2", .supplier_local_id = "sup-b", .invoice_number = "F-2", .date = "2025-01-02",
                    .grand_total = 100.005, .paid_amount = 100, .payment_statut = "partial"});
    store_purchase({.local_id = "q3", .supplier_local_id = "sup-c", .invoice_number = "X-3", .date = "2025-01-03",
                    .grand_total = 10, .paid_amount = 9.995, .payment_statut = "partial"});
    // Fully settled, so it must not appear in any list.
    store_purchase({.local_id = "q4", .supplier_local_id = "sup-a", .date = "2025-01-04", .grand_total = 80,
                    .paid_amount = 80, .payment_statut = "paid"});
    // Marked paid although 30 is still open, which separates lists that go by the amounts from
    // those that also look at the status.
    store_purchase({.local_id = "q5", .supplier_local_id = "501", .date = "2025-01-01", .grand_total = 30,
                    .payment_statut = "paid"});
    // Its supplier is written as the cloud id, so no supplier has this value as its local id. With
    // 40 owed and 10 paid, 30 is open.
    store_purchase({.local_id = "q6", .supplier_local_id = "501", .date = "2025-01-06", .grand_total = 40,
                    .paid_amount = 10, .payment_statut = "partial", .due_date = "2025-02-01"});
    store_purchase({.local_id = "q7", .supplier_local_id = "sup-a", .date = "2025-01-01", .deleted_at = "x"});
    store_purchase({.local_id = "q8", .supplier_local_id = "sup-a", .date = "2025-01-01", .empresa_id = 2});
  }
  // Keeps the order of the rows, so comparing the ids also checks the sorting.
  static std::vector<std::string> ids_of(const json::Json& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r["local_id"].get<std::string>());
    return ids;
  }
};

TEST_F(PayablesTest, PagesOpenPurchasesOldestFirstWithTotalsOverEveryMatch) {
  // The last two fields are the page and size the answer must report, which differ from the
  // request when a value is out of range.
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::string> ids;
    std::int64_t total;
    double balance;
    std::int64_t page = 1;
    std::int64_t per_page = 50;
  };
  // The open balances are 30 for q5, 0.01 for q2, 100 for q1 and 30 for q6, together 160.01.
  // Searching "alfa" finds only q1, because q5 and q6 carry the cloud id and this list does not
  // resolve it to a name. A page or size of 0 becomes 1, and a size of 500 becomes 200.
  const Case cases[] = {
      {"a cent or more open", json::Json::object(), {"q5", "q2", "q1", "q6"}, 4, 160.01},
      {"a blank search", {{"search", " \t"}}, {"q5", "q2", "q1", "q6"}, 4, 160.01},
      {"by supplier name, local ids only", {{"search", "alfa"}}, {"q1"}, 1, 100},
      {"by invoice", {{"search", "f-2"}}, {"q2"}, 1, 0.01},
      {"settled in cents", {{"search", "x-"}}, {}, 0, 0},
      {"page 2 of 1", {{"page", 2}, {"perPage", 1}}, {"q2"}, 4, 160.01, 2, 1},
      {"page 0 and perPage 0", {{"page", 0}, {"perPage", 0}}, {"q5"}, 4, 160.01, 1, 1},
      {"perPage 500", {{"perPage", 500}}, {"q5", "q2", "q1", "q6"}, 4, 160.01, 1, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json page = ok("get_payables", c.args);
    EXPECT_EQ(ids_of(page["payables"]), c.ids);
    // Total and balance cover every match, so page 2 with one row still reports 4 and 160.01.
    EXPECT_EQ(page["total"], c.total);
    // The comparison is exact, so a sum that carried binary residue would fail.
    EXPECT_EQ(page["total_balance"], c.balance);
    EXPECT_EQ(page["page"], c.page);
    EXPECT_EQ(page["per_page"], c.per_page);
  }
  // With one row per page, page 4 is the newest purchase, q6. Its supplier name is null because
  // 501 is matched against local ids only.
  EXPECT_EQ(ok("get_payables", {{"perPage", 1}, {"page", 4}})["payables"].dump(),
            R"([{"local_id":"q6","date":"2025-01-06","supplier_name":null,"invoice_number":null,"grand_total":40.0,)"
            R"("paid_amount":10.0,"balance":30.0,"payment_statut":"partial","due_date":"2025-02-01",)"
            R"("supplier_local_id":"501"}])");
  // Without a session the list answers with an empty first page, not with an error.
  sign_out();
  EXPECT_EQ(ok("get_payables").dump(), R"({"payables":[],"total":0,"total_balance":0.0,"page":1,"per_page":50})");
}

// The totals and the rows answer together or not at all: an unreadable
// figure is an error, never a total owed of 0 beside the rows.
TEST_F(PayablesTest, AnUnreadableFigureOrRowFailsTheList) {
  // One column feeds the balance and the other is shown in the rows, so a failure on either side
  // must reach the caller.
  for (const char* column : {"paid_amount", "payment_statut"}) {
    fail_reads_of("purchases_local", column);
    const std::string got = refused("get_payables");
    // Reads are allowed again before the check, so the next column starts from a readable table.
    allow_reads();
    EXPECT_EQ(got, "Error leyendo cuentas por pagar: la base de datos no autorizó la operación.");
  }
  // A blob where text is expected lets the query run and fails only when the row of q2 is read.
  exec("UPDATE purchases_local SET due_date = X'00' WHERE local_id = 'q2'");
  EXPECT_TRUE(refused("get_payables").starts_with("Error leyendo cuentas por pagar: ")) << refused("get_payables");
}

TEST_F(PayablesTest, BySupplierMatchesLocalAndCloudIdsEitherWay) {
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::string> ids;
  };
  // Without a usable supplier the answer is empty, not everyone's payables; a cloud id of 0 counts
  // as none. Either id of sup-a leads to the same two purchases, q1 by local id and q6 by cloud
  // id. q5, marked paid with 30 open, is missing here although get_payables lists it.
  const Case cases[] = {
      {"no supplier", json::Json::object(), {}},
      {"a blank id and no cloud id", {{"supplierLocalId", "  "}, {"supplierRemoteId", 0}}, {}},
      {"the local id, and its cloud id as text", {{"supplierLocalId", " sup-a "}}, {"q1", "q6"}},
      {"the cloud id, and its supplier's local id", {{"supplierRemoteId", 501}}, {"q1", "q6"}},
      {"a cent still open", {{"supplierLocalId", "sup-b"}}, {"q2"}},
      {"nothing open in cents", {{"supplierLocalId", "sup-c"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ids_of(ok("get_payables_by_supplier", c.args)), c.ids);
  }
  const json::Json rows = ok("get_payables_by_supplier", {{"supplierRemoteId", 501}});
  // Stops the test before rows[1] is read from a shorter list.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["supplier_name"], "Alfa");  // found by the cloud id here, unlike get_payables
  EXPECT_EQ(rows[1]["balance"], 30.0);
}

TEST_F(PayablesTest, PaymentsOfAPurchaseNameTheirMethodAndBank) {
  exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) VALUES "
       "(8, 1, '', 'Pichincha', 'x'), (9, 1, 'Cuenta 9', 'Guayaquil', 'x')");
  // The rows go in out of order to show that the answer is sorted by creation time. pay5 is the
  // earliest but belongs to company 2, so it must not appear.
  exec("INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, payment_method_id, "
       "bank_account_id, montant, notes, created_at) VALUES "
       "('pay4', 'q1', 1, 'd4', NULL, 9, 4, NULL, '2025-01-05T13:00:00+00:00'), "
       "('pay1', 'q1', 1, 'd1', 31, NULL, 1, 'n1', '2025-01-05T10:00:00+00:00'), "
       "('pay2', 'q1', 1, 'd2', 999, 7, 2, NULL, '2025-01-05T11:00:00+00:00'), "
       "('pay3', 'q1', 1, 'd3', NULL, 8, 3, NULL, '2025-01-05T12:00:00+00:00'), "
       "('pay5', 'q1', 2, 'd5', 31, NULL, 5, NULL, '2025-01-05T09:00:00+00:00')");
  // A NULL method and the unknown 999 both read Desconocido. Bank 7 has no row and is shown as
  // Banco #7, while bank 9 is shown by its nombre and not by its nombre_banco.
  EXPECT_EQ(ok("get_purchase_payments", {{"localId", "q1"}}).dump(),
            R"([{"local_id":"pay1","date":"d1","montant":1.0,"notes":"n1","payment_method_name":"Efectivo",)"
            R"("bank_name":null},)"
            R"({"local_id":"pay2","date":"d2","montant":2.0,"notes":null,"payment_method_name":"Desconocido",)"
            R"("bank_name":"Banco #7"},)"
            R"({"local_id":"pay3","date":"d3","montant":3.0,"notes":null,"payment_method_name":"Desconocido",)"
            R"("bank_name":"Pichincha"},)"
            R"({"local_id":"pay4","date":"d4","montant":4.0,"notes":null,"payment_method_name":"Desconocido",)"
            R"("bank_name":"Cuenta 9"}])");
  // A purchase that does not exist gives an empty list, not an error.
  EXPECT_EQ(ok("get_purchase_payments", {{"localId", "nadie"}}), json::Json::array());
}

}  // namespace
}  // namespace mq::testing
