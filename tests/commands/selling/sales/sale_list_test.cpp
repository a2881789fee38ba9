// get_sales through the real command road: bounds, sort, filters, search and
// the fiscal columns of each row.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/sales/sale_views.hpp"
#include "core/json/encode.hpp"
#include "support/traced_statements.hpp"

namespace mq::testing {
namespace {

// Stores sales, calls get_sales and compares the rows, totals and order of the answer with tables
// of expected cases. The fixture holds the shared steps: page_args fills a complete argument
// object, listed turns a page into its local ids, and row_of picks one sale's row out of a large
// page. The cases of a test share one database, so the sales are stored ahead of the case loop,
// and a case that depends on permissions first clears those left by the case before it. The
// SaleListAnswer test goes without the fixture: it builds a page by hand and checks how it is
// written.
class SaleListTest : public SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    // A fatal assertion leaves just the function it stands in, so a failure in the base SetUp
    // still comes back here. Going on would run the update on a fixture that is not ready.
    if (HasFatalFailure()) return;
    // The day filter cases count on this zone: at UTC-5 the day 2025-03-01 runs from 05:00 UTC on
    // the 1st to 05:00 UTC on the 2nd.
    exec("UPDATE auth_session SET timezone = 'America/Guayaquil' WHERE id = 1");
  }

  // Starts from a full set of arguments and lets extra overwrite it key by key, so a case names
  // just what it varies. Callers lean on the defaults: first page, 50 rows, by date, newest first,
  // no filter. A key spelt differently from those below would be added beside the default instead
  // of replacing it.
  static json::Json page_args(json::Json extra = json::Json::object()) {
    json::Json args{{"page", 1},       {"perPage", 50},  {"search", ""},     {"sortBy", "date"},
                    {"sortOrder", "desc"}, {"dateFrom", nullptr}, {"dateTo", nullptr}, {"paymentStatus", nullptr},
                    {"receiptType", nullptr}, {"userFilter", nullptr}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }

  // The local ids of the page, in answer order.
  std::vector<std::string> listed(json::Json extra = json::Json::object()) {
    // The order of the answer is kept, so comparing with an expected list checks the sorting as
    // well as which sales came.
    std::vector<std::string> ids;
    const json::Json answer = ok("get_sales", page_args(std::move(extra)));
    for (const auto& row : answer["sales"]) {
      ids.push_back(row["local_id"].get<std::string>());
    }
    return ids;
  }

  // Asks for 1000 rows so that the few sales of a test all fit on the first page. ADD_FAILURE does
  // not stop the test, so null is returned after it; the report is what keeps a missing row from
  // passing where the caller expects a null field.
  json::Json row_of(const std::string& local_id) {
    const json::Json answer = ok("get_sales", page_args({{"perPage", 1000}}));
    for (const auto& row : answer["sales"]) {
      if (row["local_id"] == local_id) return row;
    }
    ADD_FAILURE() << local_id << " not listed";
    return nullptr;
  }

  using Ids = std::vector<std::string>;
};

// Out-of-range pages and sizes are pulled to the nearest allowed value and the answer reports the
// values served, not those asked for. The total stays 3 in each case, even when the page itself is
// empty.
TEST_F(SaleListTest, BoundsServeTheNearestPageAndSize) {
  for (int i = 0; i < 3; ++i) {
    store_sale({.local_id = "v" + std::to_string(i), .date = "2025-03-0" + std::to_string(i + 1) + "T15:00:00Z"});
  }
  struct Case {
    const char* label;
    json::Json page;
    json::Json per_page;
    int served_page;
    int served_size;
    std::size_t rows;
  };
  // With 3 sales, page 3 of size 2 would start after 4 rows, so it is empty yet still reported as
  // page 3: a page is raised to 1 but not lowered to the last one. The largest case skips
  // (2147483647 - 1) * 100000 = 214748364600000 rows, a number that does not fit in 32 bits.
  const Case cases[] = {
      {"page 0", 0, 2, 1, 2, 2},
      {"negative page", -4, 2, 1, 2, 2},
      {"size 0", 1, 0, 1, 1, 1},
      {"page and size 0", 0, 0, 1, 1, 1},
      {"negative size", 1, -3, 1, 1, 1},
      {"size above the limit", 1, 250000, 1, 100000, 3},
      {"beyond the last page", 3, 2, 3, 2, 0},
      {"largest page of the largest size", INT_MAX, 100000, INT_MAX, 100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json answer = ok("get_sales", page_args({{"page", c.page}, {"perPage", c.per_page}}));
    EXPECT_EQ(answer["page"], c.served_page);
    EXPECT_EQ(answer["per_page"], c.served_size);
    EXPECT_EQ(answer["sales"].size(), c.rows);
    EXPECT_EQ(answer["total"], 3);
  }
}

// Sales b and c tie on both date and total, so their order comes from created_at alone. The later
// c stands before b in ascending and descending lists alike: the tie-break does not turn with the
// direction.
TEST_F(SaleListTest, SortsOnlyByKnownKeysThenNewestCreated) {
  store_sale({.local_id = "a", .date = "2025-03-01T10:00:00Z", .created_at = "2025-03-01T10:00:00Z",
              .grand_total = 30});
  store_sale({.local_id = "b", .date = "2025-03-02T10:00:00Z", .created_at = "2025-03-02T10:00:00Z",
              .grand_total = 10});
  // Same date and total as b, stored later.
  store_sale({.local_id = "c", .date = "2025-03-02T10:00:00Z", .created_at = "2025-03-02T11:00:00Z",
              .grand_total = 10});
  struct Case {
    const char* sort_by;
    const char* order;
    Ids expected;
  };
  // Keys and directions match by exact case. "Total" ascending gives a, c, b, the order by date;
  // by total it would have been c, b, a. The last key is SQL text and has to sort like any other
  // unknown key.
  const Case cases[] = {
      {"total", "asc", {"c", "b", "a"}},
      {"total", "desc", {"a", "c", "b"}},
      {"Total", "asc", {"a", "c", "b"}},  // unknown key: by date, ascending
      {"date", "ASC", {"c", "b", "a"}},   // unknown direction: descending
      {"date", "desc", {"c", "b", "a"}},
      {"date", "asc", {"a", "c", "b"}},
      {"s.grand_total; DROP TABLE sales", "asc", {"a", "c", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sort_by) + " " + c.order);
    EXPECT_EQ(listed({{"sortBy", c.sort_by}, {"sortOrder", c.order}}), c.expected);
  }
}

// The sales of company 2 and the deleted one are stored to be absent: no case expects them,
// whatever the permission or the filter.
TEST_F(SaleListTest, RecordViewDecidesWhoseSalesAreListed) {
  store_sale({.local_id = "mine", .user_id = kUser});
  store_sale({.local_id = "theirs", .user_id = 8});
  store_sale({.local_id = "other-company", .empresa_id = 2});
  store_sale({.local_id = "deleted", .deleted_at = "2025-03-02T00:00:00Z"});
  struct Case {
    const char* label;
    bool record_view;
    json::Json user_filter;
    Ids expected;
  };
  // Without record_view, a filter for user 8 gives the caller's own sales, neither an empty list
  // nor the other user's. A filter of blanks counts as no filter.
  const Case cases[] = {
      {"own sales only", false, nullptr, {"mine"}},
      {"filter ignored without the right", false, "8", {"mine"}},
      {"every user's", true, nullptr, {"mine", "theirs"}},
      {"a blank filter lists everyone", true, "  ", {"mine", "theirs"}},
      {"narrowed to one user", true, "8", {"theirs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Permissions outlast a loop turn, so a grant made for one case would widen the next one if it
    // were not removed here.
    exec("DELETE FROM permissions WHERE 1");
    if (c.record_view) grant({"record_view"});
    Ids ids = listed({{"userFilter", c.user_filter}, {"sortBy", "ref"}, {"sortOrder", "asc"}});
    EXPECT_EQ(ids, c.expected);
  }
}

// The five sales differ in date, payment state and fiscal state so that each filter picks out a
// different, known part of them. The expected lists run from the oldest sale to the newest.
TEST_F(SaleListTest, FiltersByCompanyDayPaymentStateAndDocumentKind) {
  // 03:00 UTC on the 2nd is still the 1st in Guayaquil (UTC-5).
  store_sale({.local_id = "late-night", .date = "2025-03-02T03:00:00Z", .payment_statut = "unpaid",
              .sri_state = "CREADA"});
  store_sale({.local_id = "morning", .date = "2025-03-02T14:00:00Z", .payment_statut = "partial",
              .sri_state = "AUTORIZADO", .receipt_type = "01"});
  store_sale({.local_id = "odd-state", .date = "2025-03-03T14:00:00Z", .payment_statut = "credito",
              .sri_state = "EN PROCESO"});
  store_sale({.local_id = "rejected", .date = "2025-03-04T14:00:00Z", .payment_statut = "paid",
              .sri_state = "DEVUELTA"});
  store_sale({.local_id = "annulled", .date = "2025-03-05T14:00:00Z", .payment_statut = "paid",
              .sri_state = "ANULADA"});
  struct Case {
    const char* label;
    json::Json filter;
    Ids expected;
  };
  // The end day is included: 03:00 UTC on the 2nd is 22:00 on the 1st, inside a range that both
  // starts and ends on the 1st. "pending" is defined by exclusion, so the state "credito" falls
  // under it along with "unpaid". The kinds are case-sensitive, and "Factura" leaves the list
  // whole instead of emptying it.
  const Case cases[] = {
      {"day of the company zone", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-01"}}, {"late-night"}},
      {"from a day", {{"dateFrom", "2025-03-04"}}, {"rejected", "annulled"}},
      {"blank days add nothing", {{"dateFrom", " "}, {"dateTo", ""}}, {"late-night", "morning", "odd-state",
                                                                        "rejected", "annulled"}},
      {"pending is neither paid nor partial", {{"paymentStatus", "pending"}}, {"late-night", "odd-state"}},
      {"one payment state", {{"paymentStatus", "partial"}}, {"morning"}},
      {"nota", {{"receiptType", "nota"}}, {"late-night"}},
      {"factura", {{"receiptType", "factura"}}, {"morning"}},
      {"en_cola", {{"receiptType", "en_cola"}}, {"odd-state"}},
      {"anulada", {{"receiptType", "anulada"}}, {"annulled"}},
      {"rechazada", {{"receiptType", "rechazada"}}, {"rejected"}},
      {"autorizado", {{"receiptType", "autorizado"}}, {"morning"}},
      {"unknown kind adds nothing", {{"receiptType", "Factura"}}, {"late-night", "morning", "odd-state",
                                                                     "rejected", "annulled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case is const, so its filter is copied before the sort order is added.
    json::Json extra = c.filter;
    extra["sortOrder"] = "asc";
    EXPECT_EQ(listed(extra), c.expected);
  }
}

// The two clients are tied to their sales in different ways, one by local id and one by the remote
// id 55, and both have to be found by name. The third sale has no client and is found by its
// reference or document number.
TEST_F(SaleListTest, SearchFindsClientsReferencesAndDocumentsWithOrWithoutHash) {
  add_client("cli-local", std::nullopt, "Marta Quispe", "0102030405");
  add_client("cli-remote", 55, "Pedro Pérez", "0911111111");
  store_sale({.local_id = "s-by-local-client", .date = "2025-03-01T10:00:00Z", .client_local_id = "cli-local",
              .remote_ref = "00012"});
  store_sale({.local_id = "s-by-remote-client", .date = "2025-03-02T10:00:00Z", .client_id = 55,
              .remote_ref = "00013"});
  store_sale({.local_id = "s-document", .date = "2025-03-03T10:00:00Z", .remote_ref = "00120",
              .doc_name = "001-002-000000777"});
  struct Case {
    const char* search;
    Ids expected;
  };
  // Outer blanks and leading hashes are dropped before matching, and the case of letters does not
  // count. "##0012" becomes "0012", which is part of both "00012" and "00120" but not of "00013".
  // "# 777" also loses the blank after the hash. When nothing is left, as with "#", the whole list
  // comes back.
  const Case cases[] = {
      {"marta", {"s-by-local-client"}},
      {"  PEDRO  ", {"s-by-remote-client"}},
      {"##0012", {"s-by-local-client", "s-document"}},
      {"# 777", {"s-document"}},
      {"#", {"s-by-local-client", "s-by-remote-client", "s-document"}},
      {"   ", {"s-by-local-client", "s-by-remote-client", "s-document"}},
      {"nadie", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const json::Json answer = ok("get_sales", page_args({{"search", c.search}, {"sortOrder", "asc"}}));
    Ids ids;
    for (const auto& row : answer["sales"]) ids.push_back(row["local_id"].get<std::string>());
    EXPECT_EQ(ids, c.expected);
    // The count has to apply the same search as the page, or the pager would show more sales than
    // can be reached.
    EXPECT_EQ(answer["total"], c.expected.size());
  }
  EXPECT_EQ(row_of("s-by-local-client")["client_name"], "Marta Quispe");
  EXPECT_EQ(row_of("s-by-remote-client")["client_name"], "Pedro Pérez");
  // A sale without a client is shown under this fixed name, not with an empty or null one.
  EXPECT_EQ(row_of("s-document")["client_name"], "CONSUMIDOR FINAL");
}

// Even numbers get client 70 and odd ones none, so four sales have a client and three do not. A
// join that dropped the sales without a client, or repeated one, would make the sum of rows differ
// from 7.
TEST_F(SaleListTest, TotalCountsEveryPageWithAndWithoutClientJoins) {
  add_client("cli-1", 70, "Lucía", "0102030405");
  for (int i = 0; i < 7; ++i) {
    store_sale({.local_id = "t" + std::to_string(i), .date = "2025-03-0" + std::to_string(i + 1) + "T15:00:00Z",
                .client_id = i % 2 == 0 ? 70 : 0});
  }
  for (const char* search : {"", "t"}) {
    SCOPED_TRACE(search);
    std::int64_t rows = 0;
    std::int64_t total = -1;
    // Pages of 2 over 7 sales give 2 + 2 + 2 + 1 rows, so the fourth page is the last with any.
    for (int page = 1; page <= 4; ++page) {
      const json::Json answer = ok("get_sales", page_args({{"page", page}, {"perPage", 2}, {"search", search}}));
      rows += static_cast<std::int64_t>(answer["sales"].size());
      total = answer["total"].get<std::int64_t>();
    }
    EXPECT_EQ(total, 7);
    EXPECT_EQ(rows, total);
  }
}

// The unfiltered list's count reads one narrow key a sale: its working set
// (kept in the read connection's cache) grows with the sales far more
// slowly than through the list's dated indexes.
TEST_F(SaleListTest, TheCountOfAnUnfilteredListReadsTheNarrowIndexOfSales) {
  store_sale({.local_id = "mine", .user_id = kUser});
  struct Case {
    const char* label;
    bool record_view;
    const char* plan;
  };
  // COVERING means that SQLite answers from the index without reading the table's rows. The
  // expected texts name the indexes and their columns in order, so a change to either index has to
  // be made here too.
  const Case cases[] = {
      {"every user's", true, "SEARCH s USING COVERING INDEX idx_sales_empresa_live (empresa_id=? AND deleted_at=?)"},
      {"a cashier's own", false,
       "SEARCH s USING COVERING INDEX idx_sales_empresa_user_live (empresa_id=? AND user_id=? AND deleted_at=?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM permissions WHERE 1");
    if (c.record_view) grant({"record_view"});
    std::vector<std::string> texts;
    {
      // The tracer lives in its own block and the texts are copied out of it, so it is gone before
      // plan_of runs statements of its own.
      TracedStatements traced(database());
      EXPECT_EQ(ok("get_sales", page_args())["total"], 1);
      texts = traced.texts();
    }
    bool counted = false;
    for (const std::string& sql : texts) {
      // The count is recognised by its opening words; the other statements of the call are passed
      // over.
      if (!sql.starts_with("SELECT COUNT(*) FROM sales s")) continue;
      counted = true;
      const std::string plan = plan_of(database(), sql);
      EXPECT_NE(plan.find(c.plan), std::string::npos) << sql << "\n" << plan;
    }
    // Without this check, a count worded differently would match nothing and the test would pass
    // with no plan looked at.
    EXPECT_TRUE(counted);
  }
}

// Four sales cover the ways a row gets its fiscal environment: from its access key, from the
// company's issuer, from an additional issuer, and from an issuer that is not stored.
TEST_F(SaleListTest, RowCarriesMoneyDocumentsAndFiscalEnvironment) {
  // The two issuers have different environments, 1 and 2, so the value in a row tells which of
  // them was read.
  exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, updated_at) "
       "VALUES (1, 'sridata', '0999999999001', 'Tienda', 1, 'x'), "
       "(9, 'rucadicional', '0988888888001', 'Otra', 2, 'x')");
  exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
       "VALUES (7, 1, 'Ana Cajera', 'x', 'x', 'x')");
  // Date, document code, RUC, then the environment digit 2 (24th), the
  // series, the sequential, the numeric code, the emission type and a check
  // digit the list does not check.
  const std::string key = std::string("01032025") + "01" + "0999999999001" + "2" + "001001" + "000000123" +
                          "12345678" + "1" + "7";
  // The parts add up to 8 + 2 + 13 + 1 + 6 + 9 + 8 + 1 + 1 = 49 digits. The environment is read by
  // position, so a part of the wrong length would shift another digit into its place; the test
  // stops here in that case.
  ASSERT_EQ(key.size(), 49u);
  store_sale({.local_id = "keyed", .grand_total = 100, .paid_amount = 120, .retention_amount = 5.0,
              .clave_acceso = key, .ride_pdf = "JVBERi0=", .xml_autorizado = ""});
  store_sale({.local_id = "company-issuer", .grand_total = 100, .paid_amount = 40, .retention_amount = 10.0});
  store_sale({.local_id = "extra-ruc", .rucadicional_id = 9});
  store_sale({.local_id = "unknown-ruc", .rucadicional_id = 12});

  const json::Json keyed = row_of("keyed");
  // The digit in the key wins over the company's issuer, which would have given 1.
  EXPECT_EQ(keyed["invoice_environment"], 2);
  // 100 - 120 - 5 is -25, and an overpaid sale shows a balance of 0 rather than a negative one.
  EXPECT_EQ(keyed["balance"], 0.0);
  EXPECT_EQ(keyed["retention_amount"], 5.0);
  EXPECT_EQ(keyed["has_ride"], true);
  EXPECT_EQ(keyed["has_xml"], false);
  EXPECT_EQ(keyed["created_by"], "Ana Cajera");
  EXPECT_EQ(keyed["clave_acceso"], key);
  const json::Json company = row_of("company-issuer");
  EXPECT_EQ(company["invoice_environment"], 1);
  // The retention lowers the debt just as a payment does: 100 - 40 - 10 = 50.
  EXPECT_EQ(company["balance"], 50.0);
  EXPECT_EQ(row_of("extra-ruc")["invoice_environment"], 2);
  // An additional issuer that is not stored gives null and does not fall back to the company's
  // environment 1.
  EXPECT_EQ(row_of("unknown-ruc")["invoice_environment"], nullptr);

  std::vector<std::string> keys;
  for (const auto& [k, v] : company.items()) keys.push_back(k);
  // Both the names and their order are compared, so a field added, removed or moved in the row has
  // to be changed here as well.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "local_id", "remote_id", "date", "client_id", "client_name", "receipt_type", "grand_total",
                      "paid_amount", "retention_amount", "balance", "payment_statut", "remote_ref", "sri_state",
                      "sync_status", "doc_name", "infofactura", "created_by", "has_ride", "invoice_environment",
                      "client_local_id", "type_return", "has_xml", "sri_transmit_uncertain", "clave_acceso"}));
}

// Whether a sale has its RIDE and its XML, as the list shows it: a stored
// text that is neither missing nor empty; with and without a search.
TEST_F(SaleListTest, DocumentFlagsFollowTheStoredDocuments) {
  struct Case {
    const char* local_id;
    std::optional<std::string> ride;
    std::optional<std::string> xml;
    bool has_ride;
    bool has_xml;
  };
  // Blanks are not trimmed: a text of two spaces counts as a stored document, an empty one does
  // not.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt, false, false},
      {"empty", "", "", false, false},
      {"blank", "  ", " \n", true, true},
      {"ride-only", "JVBERi0=", std::nullopt, true, false},
      {"xml-only", std::nullopt, "<factura/>", false, true},
  };
  for (const Case& c : cases) {
    // The document name carries the prefix that the second search looks for, so both searches
    // return all the sales.
    store_sale({.local_id = c.local_id, .doc_name = std::string("001-001-") + c.local_id, .ride_pdf = c.ride,
                .xml_autorizado = c.xml});
  }
  for (const char* search : {"", "001-001-"}) {
    SCOPED_TRACE(search);
    const json::Json answer = ok("get_sales", page_args({{"perPage", 1000}, {"search", search}}));
    // The loop below skips rows that do not match, so a missing sale would go unnoticed there; the
    // size is checked first and ends the test if it is wrong.
    ASSERT_EQ(answer["sales"].size(), std::size(cases));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.local_id);
      for (const auto& row : answer["sales"]) {
        if (row["local_id"] != c.local_id) continue;
        EXPECT_EQ(row["has_ride"], c.has_ride);
        EXPECT_EQ(row["has_xml"], c.has_xml);
      }
    }
  }
}

// The answers follow an order of precedence: an attempt marker of the company first, then the
// stored flag, and the number and state when there is neither.
TEST_F(SaleListTest, TransmissionUncertainByMarkerFlagAndState) {
  struct Case {
    const char* label;
    StoredSale sale;
    bool marker;
    bool uncertain;
  };
  // u3 and u4 show the flag overruling the state in both directions, and u7 shows the marker
  // overruling a flag of 0. In u2 the state is matched in spite of its small letters and trailing
  // blank. In u5 a number that is merely reserved does not count as used.
  const Case cases[] = {
      {"numbered, in process", {.local_id = "u1", .sri_state = "EN PROCESO", .sri_secuencial = 12}, false, true},
      {"numbered, authorised with blanks", {.local_id = "u2", .sri_state = "autorizado ", .sri_secuencial = 12},
       false, false},
      {"flag set to 0 wins over the state", {.local_id = "u3", .sri_state = "EN PROCESO", .sri_secuencial = 12,
                                             .sri_transmit_uncertain = 0}, false, false},
      {"flag set", {.local_id = "u4", .sri_state = "AUTORIZADO", .sri_transmit_uncertain = 1}, false, true},
      {"only reserved", {.local_id = "u5", .sri_state = "EN PROCESO", .sri_secuencial = 12,
                         .sri_secuencial_reserved = 1}, false, false},
      {"not numbered", {.local_id = "u6", .sri_state = "PENDIENTE"}, false, false},
      {"attempt marker of this company", {.local_id = "u7", .sri_state = "CREADA", .sri_transmit_uncertain = 0},
       true, true},
  };
  for (const Case& c : cases) store_sale(c.sale);
  // The marker's key holds the company and then the local id. The second one names u6 under
  // company 2, and u6 is still expected to be certain.
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:u7', 'x', 'x'), "
       "('fiscal_invoice_attempt:2:u6', 'x', 'x')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(row_of(c.sale.local_id)["sri_transmit_uncertain"], c.uncertain);
  }
}

// A sale is stored first, so the empty list comes from the missing session. The command succeeds
// with a total of 0 instead of answering an error.
TEST_F(SaleListTest, WithoutSessionNothingIsListed) {
  store_sale({.local_id = "v1"});
  sign_out();
  const json::Json answer = ok("get_sales", page_args());
  EXPECT_EQ(answer["total"], 0);
  EXPECT_TRUE(answer["sales"].empty());
}

// The sums of money refuse a stored amount that is not finite, so the page's
// writer alone meets one: null in the row, on the page's form and the
// terminal's alike.
TEST(SaleListAnswer, AmountsThatAreNotFiniteAreWrittenAsNull) {
  sales::SaleListRow row;
  row.local_id = "v1";
  row.grand_total = std::numeric_limits<double>::infinity();
  row.paid_amount = std::numeric_limits<double>::quiet_NaN();
  row.balance = -std::numeric_limits<double>::infinity();
  row.retention_amount = 2.5;
  const sales::SalesPage page{{row}, 1, 1, 20};
  // The first text is written straight from the page, the second by way of a Json value; each has
  // to handle the amounts by itself, since JSON has no form for infinity or NaN.
  for (const auto& written : {json::encode_text(page), json::write_value(json::encode(page))}) {
    SCOPED_TRACE(written);
    const json::Json listed = json::Json::parse(written)["sales"][0];
    for (const char* key : {"grand_total", "paid_amount", "balance"}) {
      // This tells a null that was written from a key that was left out.
      EXPECT_TRUE(listed.contains(key)) << key;
      EXPECT_EQ(listed[key], nullptr) << key;
    }
    EXPECT_EQ(listed["retention_amount"], 2.5);
  }
}

}  // namespace
}  // namespace mq::testing
