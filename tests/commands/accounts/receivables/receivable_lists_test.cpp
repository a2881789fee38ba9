// The receivables lists: which sales owe, the page bounds, the sort keys the
// page may name, the word search, the client match and the per-client list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/accounts/receivables/receivables_fixture.hpp"

namespace mq::testing {
namespace {

// Seeds sales and clients through the shared fixture, calls get_receivables or
// get_receivables_by_client, and compares the local ids that come back with a written list. The
// helpers build the arguments and reduce the rows to ids, so a wrong filter, sort or page shows up
// in one comparison. Seeding comes before the call, and sign_out after the seeding, because the
// session's company decides what the commands return. Dates and amounts are spread so that the
// expected orders have no ties.
class ReceivableListsTest : public ReceivablesFixture {
 protected:
  // Sends all five arguments on each call, so a test that names just the search still gets a fixed
  // order: date descending, twenty rows from page 1. The values go out unchecked, which lets the
  // tests pass page -3 or an unknown sort key.
  json::Json page(const std::string& search = "", int page_number = 1, int per_page = 20,
                  const std::string& sort_by = "date", const std::string& sort_order = "desc") {
    return ok("get_receivables", {{"search", search},
                                  {"page", page_number},
                                  {"perPage", per_page},
                                  {"sortBy", sort_by},
                                  {"sortOrder", sort_order}});
  }
  // Keeps the order of the rows, so one comparison checks the filter and the sort together.
  static std::vector<std::string> ids(const json::Json& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.at("local_id").get<std::string>());
    return out;
  }
  json::Json by_client(json::Json args) { return ok("get_receivables_by_client", std::move(args)); }
};

TEST_F(ReceivableListsTest, OnlySalesThatStillOweAreListed) {
  // Owed in cents: 99.994 paid is 99.99 and leaves a cent, 99.996 is 100.00;
  // 10 - 9.995 is a hair above 0.005 in binary, yet 9.995 is 10.00 paid.
  add_owing_sale({.id = "owes-a-cent", .total = 100, .paid = 99.994, .state = "partial"});
  add_owing_sale({.id = "paid-in-cents", .total = 100, .paid = 99.996, .state = "partial"});
  add_owing_sale({.id = "half-cent-residue", .total = 10, .paid = 9.995, .state = "partial"});
  // A state of paid takes the sale off the list even though its figures leave 100 unpaid.
  add_owing_sale({.id = "marked-paid", .total = 100, .paid = 0, .state = "paid"});
  // The retention counts as settled: 100 - 90 - 10 is 0, so this sale is out, while the next one
  // keeps 100 - 40 - 10 = 50.
  add_owing_sale({.id = "withheld-to-zero", .total = 100, .paid = 90, .retention = 10, .state = "partial"});
  add_owing_sale({.id = "withheld-part", .total = 100, .paid = 40, .retention = 10, .state = "partial"});
  add_owing_sale({.id = "other-company", .empresa_id = 2});
  add_owing_sale({.id = "deleted"});
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'deleted'");
  add_owing_sale({.id = "open-order"});
  // Neither the statut nor a sri_state of ANULADA takes a sale off the list; it still owes its
  // full amount and so comes last by balance.
  exec("UPDATE sales SET statut = 'Ordenado', sri_state = 'ANULADA' WHERE local_id = 'open-order'");

  const json::Json answer = page("", 1, 20, "balance", "asc");
  EXPECT_EQ(ids(answer.at("receivables")),
            (std::vector<std::string>{"owes-a-cent", "withheld-part", "open-order"}));
  EXPECT_EQ(answer.at("total"), 3);
  // Exact equality: the raw figures differ by about 0.006, so the balance has to be given in whole
  // cents.
  EXPECT_EQ(answer.at("receivables")[0].at("balance"), 0.01);
  const json::Json& withheld = answer.at("receivables")[1];
  EXPECT_EQ(withheld.at("retention_amount"), 10.0);
  EXPECT_EQ(withheld.at("balance"), 50.0);
  EXPECT_EQ(answer.at("receivables")[2].at("sri_state"), "ANULADA");
}

// Sale i is dated i / 60 minutes and i % 60 seconds after ten, so bulk-105 stands at 10:01:45 and
// bulk-95 at 10:01:35. By date descending the ids count down, and the first id of a page gives
// away the offset used.
TEST_F(ReceivableListsTest, PageBoundsAndTheAnswerOfTheBoundsUsed) {
  // 105 sales, one a minute, so the newest first is bulk-105.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
       "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, created_at, "
       "updated_at) SELECT 'bulk-' || i, 1, 7, 2, 0, 10, printf('2025-02-01T10:%02d:%02d+00:00', i / 60, i % 60), "
       "'x', 'x' FROM n");
  struct Case {
    const char* label;
    int page, per_page;
    // What the answer must report once the bounds are applied: asked for 500 a page, it says 100.
    int used_page, used_per_page;
    std::size_t rows;
    // nullptr stands for a page without rows, where there is no first id to compare.
    const char* first;
  };
  // The page size is held between 1 and 100 and the page is at least 1, but a page past the end is
  // kept as asked: page 9 of 100 would skip 800 of the 105 sales, so it reports 9 and has no rows.
  // Page 2 of 10 skips bulk-105 to bulk-96.
  const Case cases[] = {
      {"page size 0 serves one row", 1, 0, 1, 1, 1, "bulk-105"},
      {"page size 500 serves 100", 1, 500, 1, 100, 100, "bulk-105"},
      {"page -3 is the first", -3, 10, 1, 10, 10, "bulk-105"},
      {"second page", 2, 10, 2, 10, 10, "bulk-95"},
      {"last page part full", 2, 100, 2, 100, 5, "bulk-5"},
      {"past the end", 9, 100, 9, 100, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json answer = page("", c.page, c.per_page);
    EXPECT_EQ(answer.at("page"), c.used_page);
    EXPECT_EQ(answer.at("per_page"), c.used_per_page);
    // The total counts the whole match and not the rows of the page, so it stays 105 even where
    // the page is empty.
    EXPECT_EQ(answer.at("total"), 105);
    // Fatal on a mismatch, because the next line indexes row 0.
    ASSERT_EQ(answer.at("receivables").size(), c.rows);
    if (c.first) EXPECT_EQ(answer.at("receivables")[0].at("local_id"), c.first);
  }
}

// The balances are 30 - 5 = 25, 10 - 1 = 9 and 20 - 19 = 1, so the order by balance differs from
// those by total and by paid.
TEST_F(ReceivableListsTest, SortKeysComeFromTheListOnly) {
  add_client("cl-b", 0, "Beto", nullptr);
  add_client("cl-a", 0, "Ana", nullptr);
  add_owing_sale({.id = "s1", .total = 30, .paid = 5, .client_local_id = "cl-b", .remote_ref = "R-2",
                  .date = "2025-01-03T00:00:00+00:00"});
  add_owing_sale({.id = "s2", .total = 10, .paid = 1, .client_local_id = "cl-a", .remote_ref = "R-3",
                  .date = "2025-01-01T00:00:00+00:00"});
  // This sale names no client and comes before Ana and Beto in the client order. The key is
  // therefore the matched client's name and not the text CONSUMIDOR FINAL, which would sort after
  // Beto.
  add_owing_sale({.id = "s3", .total = 20, .paid = 19, .state = "partial", .remote_ref = "R-1",
                  .date = "2025-01-02T00:00:00+00:00"});
  struct Case {
    const char* sort_by;
    const char* order;
    std::vector<std::string> ids;
  };
  // Keys and directions are matched by exact case. Balance is an unknown key, so the date is used
  // and the direction asked for is kept; ASC in capitals is taken as descending.
  const Case cases[] = {
      {"date", "asc", {"s2", "s3", "s1"}},
      {"date", "desc", {"s1", "s3", "s2"}},
      {"date", "ASC", {"s1", "s3", "s2"}},
      {"ref", "asc", {"s3", "s1", "s2"}},
      {"paid", "desc", {"s3", "s1", "s2"}},
      {"total", "asc", {"s2", "s3", "s1"}},
      {"client", "asc", {"s3", "s2", "s1"}},
      {"balance", "desc", {"s1", "s2", "s3"}},
      {"Balance", "asc", {"s2", "s3", "s1"}},
      {"s.grand_total; DROP TABLE sales", "asc", {"s2", "s3", "s1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sort_by) + " " + c.order);
    EXPECT_EQ(ids(page("", 1, 20, c.sort_by, c.order).at("receivables")), c.ids);
  }
}

TEST_F(ReceivableListsTest, EveryWordMustMatchOneOfTheFourColumns) {
  add_client("cl-ana", 0, "Ana Pérez", "0917000001");
  add_client("cl-anabel", 0, "Anabel", "0101");
  add_owing_sale({.id = "v-ana", .client_local_id = "cl-ana", .date = "2025-01-03T00:00:00+00:00"});
  add_owing_sale({.id = "v-anabel-17", .client_local_id = "cl-anabel", .remote_ref = "001-017",
                  .date = "2025-01-02T00:00:00+00:00"});
  add_owing_sale({.id = "v-17", .remote_ref = "17", .date = "2025-01-01T00:00:00+00:00"});
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  // Each word may match in a different column: for "ana 17", v-ana has Ana in the client's name
  // and 17 inside 0917000001, while v-17 drops out because nothing in it holds ana. Word order
  // does not matter, and blanks alone filter nothing.
  const Case cases[] = {
      {"", {"v-ana", "v-anabel-17", "v-17"}},
      {"   ", {"v-ana", "v-anabel-17", "v-17"}},
      {"ana 17", {"v-ana", "v-anabel-17"}},
      {"17 ana", {"v-ana", "v-anabel-17"}},
      {"anabel 017", {"v-anabel-17"}},
      {"v-17", {"v-17"}},
      {"nadie", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const json::Json answer = page(c.search);
    EXPECT_EQ(ids(answer.at("receivables")), c.ids);
    // The total follows the search, so the count and the rows must use the same filter.
    EXPECT_EQ(answer.at("total"), c.ids.size());
  }
}

TEST_F(ReceivableListsTest, TheMatchedClientNamesTheRow) {
  add_client("cl-1", 41, "Carla", "0101", "0999000111");
  add_owing_sale({.id = "by-remote", .client_id = 41, .date = "2025-01-03T00:00:00+00:00"});
  add_owing_sale({.id = "by-local", .client_local_id = "cl-1", .date = "2025-01-02T00:00:00+00:00"});
  add_owing_sale({.id = "nobody", .client_id = 99, .client_local_id = "cl-x", .date = "2025-01-01T00:00:00+00:00"});
  // Held by value, since the answer of page() is a temporary that ends with this statement.
  const json::Json rows = page().at("receivables");
  ASSERT_EQ(rows.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(rows[i].at("client_name"), "Carla");
    EXPECT_EQ(rows[i].at("client_local_id"), "cl-1");
    EXPECT_EQ(rows[i].at("client_phone"), "0999000111");
  }
  // Comparing the dump also fixes the key order and the decimals. With no client matched, the
  // stored client_id 99 is still shown, but client_local_id is null and not the stored cl-x.
  EXPECT_EQ(rows[2].dump(),
            R"({"local_id":"nobody","remote_id":null,"date":"2025-01-01T00:00:00+00:00","client_id":99,)"
            R"("client_name":"CONSUMIDOR FINAL","receipt_type":"00","grand_total":100.0,"paid_amount":0.0,)"
            R"("retention_amount":0.0,"balance":100.0,"payment_statut":"unpaid","remote_ref":null,"doc_name":null,)"
            R"("sri_state":"PENDIENTE","sync_status":"local","due_date":null,"client_local_id":null,)"
            R"("client_phone":null})");
}

TEST_F(ReceivableListsTest, NoCompanyListsNothing) {
  add_owing_sale({.id = "v-1"});
  // Without a company the paged list is empty, unlike the per-client list below.
  sign_out();
  const json::Json answer = page();
  EXPECT_EQ(answer.at("receivables").size(), 0u);
  EXPECT_EQ(answer.at("total"), 0);
}

// Either id leads to the client, whose two ids then find the sales: cl-1 alone also returns
// named-by-remote, which was stored with just 41. The rows come newest created_at first.
TEST_F(ReceivableListsTest, ByClientFindsTheClientThroughEitherId) {
  add_client("cl-1", 41, "Carla", "0101");
  add_client("cl-other", 0, "Otra", "0102", nullptr, 2);
  add_owing_sale({.id = "named-by-remote", .client_id = 41, .created_at = "2025-01-03T00:00:00+00:00"});
  add_owing_sale({.id = "named-by-local", .client_local_id = "cl-1", .created_at = "2025-01-02T00:00:00+00:00"});
  add_owing_sale({.id = "settled", .paid = 100, .state = "paid", .client_id = 41});
  add_owing_sale({.id = "other-company", .client_local_id = "cl-1", .empresa_id = 2, .created_at = "2025-01-01T00:00:00+00:00"});
  add_owing_sale({.id = "someone-else", .client_id = 42});
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::string> ids;
  };
  // A missing, blank, zero or null id gives an empty list, neither an error nor the sales of
  // everyone. The local id is trimmed before it is looked up.
  const Case cases[] = {
      {"neither id", json::Json::object(), {}},
      {"blank local id", {{"clientLocalId", "  \t"}}, {}},
      {"id 0", {{"clientId", 0}}, {}},
      {"null id", {{"clientId", nullptr}, {"clientLocalId", nullptr}}, {}},
      {"local id alone", {{"clientLocalId", " cl-1 "}}, {"named-by-remote", "named-by-local"}},
      {"remote id alone", {{"clientId", 41}}, {"named-by-remote", "named-by-local"}},
      {"both", {{"clientId", 41}, {"clientLocalId", "cl-1"}}, {"named-by-remote", "named-by-local"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ids(by_client(c.args)), c.ids);
  }
  // Without a company the list spans every company.
  sign_out();
  EXPECT_EQ(ids(by_client({{"clientLocalId", "cl-1"}})),
            (std::vector<std::string>{"named-by-remote", "named-by-local", "other-company"}));
}

}  // namespace
}  // namespace mq::testing
