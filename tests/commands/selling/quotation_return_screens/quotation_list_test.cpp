// The quotation screens through the command road: which quotations a search
// finds, the company, day, user and page bounds of the list, the shown
// number, and one quotation with its client and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/selling/quotation_return_screens/list_page_cases.hpp"
#include "commands/selling/quotation_return_screens/operations.hpp"
#include "support/app_fixture.hpp"
#include "support/fixture_pins.hpp"

namespace mq {
namespace {

using json::Json;

// One row for store to insert. The constructor's defaults describe a pending quotation of user 7
// in company 1 with no known client, so a test spells out arguments only as far as the one it
// changes.
struct StoredQuotation {
  // ref, remote_id and client_local_id are SQL texts.
  StoredQuotation(std::string id, std::string r, std::string remote, std::string st = "pending",
                  std::string d = "2026-05-20T15:00:00+00:00", int empresa = 1, int user = 7,
                  std::string client_local = "NULL", int client = 0, bool gone = false)
      : local_id(std::move(id)), ref(std::move(r)), remote_id(std::move(remote)), statut(std::move(st)),
        date(std::move(d)), empresa_id(empresa), user_id(user), client_local_id(std::move(client_local)),
        client_id(client), deleted(gone) {}
  std::string local_id;
  // Spliced into the statement as it stands, so a text brings its own quotes, as in "'COT-5'", and
  // NULL comes without them.
  std::string ref;
  std::string remote_id;
  // Unlike ref, this and date are quoted by store and are given as bare text.
  std::string statut;
  std::string date;
  int empresa_id;
  int user_id;
  std::string client_local_id;
  // Holds a client's cloud id. The default 0 belongs to none of the clients stored here.
  int client_id;
  // store turns true into a filled deleted_at and false into NULL.
  bool deleted;
};

class QuotationListTest : public testing::AppFixture {
 protected:
  // The base must be set up first, because exec needs its database. The session calls the user Ana
  // and desktop_users calls them Ana Vera, so a created_by of "Ana Vera" proves that the name was
  // read from desktop_users.
  void SetUp() override {
    AppFixture::SetUp();
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x'); INSERT INTO permissions (name) VALUES ('record_view'); "
         "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) VALUES "
         "(7, 1, 'Ana Vera', '" + std::string(testing::kFixturePins[0].hash) + "', '" +
         std::string(testing::kFixturePins[0].lookup) + "', 'x')");
  }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  void store(const StoredQuotation& q) {
    // The count lives as long as the test program and gives created_at a last digit from 0 to 9,
    // so it starts over at every tenth row. No expectation here leans on that order: search
    // results are sorted before the comparison and the rows of the bounds test differ in date.
    static int created = 0;
    exec("INSERT INTO quotations (local_id, ref, remote_id, statut, date, empresa_id, user_id, client_local_id, "
         "client_id, warehouse_id, grand_total, created_at, updated_at, deleted_at) VALUES ('" + q.local_id + "', " +
         q.ref + ", " + q.remote_id + ", '" + q.statut + "', '" + q.date + "', " + std::to_string(q.empresa_id) +
         ", " + std::to_string(q.user_id) + ", " + q.client_local_id + ", " + std::to_string(q.client_id) +
         ", 3, 11.5, '2026-05-20T15:00:0" + std::to_string(++created % 10) + "+00:00', 'u', " +
         (q.deleted ? "'x'" : "NULL") + ")");
  }
  // The given arguments replace the defaults key by key, and a null is sent as null, not dropped.
  // A refused command is recorded as a failure and yields an empty object.
  Json page(const Json& args) {
    Json full = {{"page", 1}, {"perPage", 100}, {"search", ""}};
    for (const auto& [key, value] : args.items()) full[key] = value;
    const auto a = call("get_quotations", full);
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json) : Json::object();
  }
  std::vector<std::string> listed(const Json& args) {
    std::vector<std::string> ids;
    // The answer needs a name of its own: looping over page(args).at("quotations") directly could
    // leave the loop reading from a temporary that is already gone.
    const Json answer = page(args);
    for (const auto& row : answer.at("quotations")) ids.push_back(row.at("local_id"));
    return ids;
  }
};

// Calls quotation_doc directly, so it needs no database and no session.
TEST(QuotationDoc, TrimmedRefElseCloudIdElseLocalIdStart) {
  struct Case {
    std::optional<std::string> ref;
    std::optional<std::int64_t> remote_id;
    const char* local_id;
    const char* doc;
  };
  // A ref of blanks counts as none, so " \t" with cloud id 15 gives COT-15. The fallback cuts the
  // local id to eight characters, not bytes: "ñandú-pájaro" becomes "ñandú-pá", which is eight
  // characters but eleven bytes in UTF-8. A shorter id such as "ab" is kept whole.
  const Case cases[] = {
      {"  COT-00005 ", std::nullopt, "abc", "COT-00005"},
      {" \t", 15, "abc", "COT-15"},
      {std::nullopt, 15, "abc", "COT-15"},
      {std::nullopt, std::nullopt, "0123456789ab", "#01234567"},
      {"", std::nullopt, "ab", "#ab"},
      {std::nullopt, std::nullopt, "ñandú-pájaro", "#ñandú-pá"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quotation_return_screens::quotation_doc(c.ref, c.remote_id, c.local_id), c.doc) << c.local_id;
  }
}

TEST_F(QuotationListTest, SearchFormsFindTheirQuotations) {
  // q-rosa refers to this client by local id alone, since its client_id is 0, so finding it by
  // name proves the link through client_local_id.
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) VALUES "
       "('cl-1', 90, 1, 'Rosa Pérez', 'x')");
  // Only this quotation and the next keep the default status pending. The rest are billed so that
  // "pendiente" and "PENDING" have something to leave out.
  store({"q-ref12", "'COT-00012'", "NULL"});
  store({"q-hash", "'nota #COT-00012'", "NULL"});
  store({"q-remote-seven", "NULL", "7", "facturado"});
  store({"q-five", "'COT-5'", "NULL", "facturado"});
  store({"q-rosa", "NULL", "NULL", "facturado", "2026-05-20T15:00:00+00:00", 1, 7, "'cl-1'"});
  store({"q-nobody", "NULL", "NULL", "facturado"});
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  // "#COT-00012" finds both the ref without the # and the text that contains it. "  cot-7 " is
  // trimmed and reaches cloud id 7 although that row has no ref, while the mixed-case "Cot-7"
  // finds nothing. "CONSUMIDOR" finds nothing either, because the name shown for a missing client
  // is not searched.
  const std::vector<Case> cases = {
      {"#COT-00012", {"q-ref12", "q-hash"}},
      {"  cot-7 ", {"q-remote-seven"}},
      {"Cot-7", {}},
      {"COT-COT-5", {"q-five"}},
      {"pendiente", {"q-ref12", "q-hash"}},
      {"PENDING", {"q-ref12", "q-hash"}},
      {"rosa", {"q-rosa"}},
      {"CONSUMIDOR", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    auto ids = listed({{"search", c.search}});
    std::sort(ids.begin(), ids.end());
    auto want = c.ids;
    // Both sides are sorted, so a case may list its ids freely and the order of the list is not
    // tested here.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
  }
  EXPECT_EQ(page({}).at("total"), 6);
}

TEST_F(QuotationListTest, BoundsOfCompanyDayUserAndPage) {
  // The company's day is Guayaquil's: 03:00 UTC on the 21st is still the 20th.
  store({"early", "NULL", "NULL", "pending", "2026-05-21T03:00:00+00:00"});
  // 06:00 UTC is 01:00 in Guayaquil, so this one falls on the 21st.
  store({"late", "NULL", "NULL", "pending", "2026-05-21T06:00:00+00:00"});
  store({"other-user", "NULL", "NULL", "pending", "2026-05-19T12:00:00+00:00", 1, 8});
  // Belongs to user 7 like the session, so its company alone keeps it off the list.
  store({"other-company", "NULL", "NULL", "pending", "2026-05-19T12:00:00+00:00", 2});
  store({"deleted", "NULL", "NULL", "pending", "2026-05-19T12:00:00+00:00", 1, 7, "NULL", 0, true});
  // The order follows the date, not the order of storing: other-user was stored after late and
  // comes last.
  EXPECT_EQ(listed({}), (std::vector<std::string>{"late", "early", "other-user"}));
  EXPECT_EQ(listed({{"dateFrom", "2026-05-21"}}), std::vector<std::string>{"late"});
  // A dateFrom of spaces sets no bound, so only dateTo narrows the list.
  EXPECT_EQ(listed({{"dateTo", "2026-05-20"}, {"dateFrom", "   "}}),
            (std::vector<std::string>{"early", "other-user"}));
  EXPECT_EQ(listed({{"dateFrom", nullptr}, {"dateTo", ""}}).size(), 3u);

  // The shared cases need exactly three visible rows, given newest first. For example, page 2 with
  // size 2 skips late and early and must hold only other-user.
  testing::expect_list_page_bounds(
      [&](int p, int size) { return page({{"page", p}, {"perPage", size}}); }, "quotations",
      {"late", "early", "other-user"});

  // Without record_view only the rows of user 7 are left, late and early. The total must shrink
  // with them, or the pager would count rows the user cannot see.
  exec("DELETE FROM permissions");
  const Json own = page({});
  EXPECT_EQ(own.at("total"), 2);
  EXPECT_EQ(own.at("quotations").size(), 2u);
  exec("DELETE FROM auth_session");
  // A missing session is answered with an empty page, not an error.
  EXPECT_EQ(call("get_quotations", Json{{"page", 1}, {"perPage", 10}, {"search", ""}}).json,
            R"({"quotations":[],"total":0,"page":1,"per_page":10})");
}

TEST_F(QuotationListTest, DetailCarriesClientCreatorAndLinesInOrder) {
  // The quotation below points at both clients: cl-1 by local id and cl-2 by cloud id 40. The
  // detail takes the name Rosa and the phone 099 from cl-1 and fills the dni it lacks with 1710
  // from cl-2.
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, phone, updated_at) VALUES "
       "('cl-1', NULL, 1, 'Rosa', NULL, '099', 'x'), ('cl-2', 40, 1, 'Otra', '1710', '022', 'x')");
  store({"q1", "' COT-00003 '", "NULL", "pending", "2026-05-20T15:00:00+00:00", 1, 7, "'cl-1'", 40});
  // l2 is inserted first but is the later line by created_at, so the expected l1, l2 is not the
  // order of insertion.
  exec("INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, quantity, unit_price, "
       "total, created_at, updated_at) VALUES ('l2', 'q1', 1, 5, 1, 2, 2, 'b', 'b'), "
       "('l1', 'q1', 1, 4, 3, 1, 3, 'a', 'a')");
  const auto a = call("get_quotation_detail", Json{{"localId", "q1"}});
  ASSERT_TRUE(a.ok) << a.json;
  // The text is compared whole, so the order of the keys and the form of the numbers, such as 3.0,
  // are checked too. doc is the trimmed ref, while ref itself keeps its spaces.
  EXPECT_EQ(a.json,
            R"({"local_id":"q1","remote_id":null,"date":"2026-05-20T15:00:00+00:00","client_id":40,)"
            R"("client_local_id":"cl-1","client_name":"Rosa","warehouse_id":3,"sub_total":0.0,"tax_net":0.0,)"
            R"("grand_total":11.5,"tax_rate":0.0,"discount":0.0,"shipping":0.0,"notes":null,"statut":"pending",)"
            R"("sync_status":"local","doc":"COT-00003","created_by":"Ana Vera","client_dni":"1710",)"
            R"("client_phone":"099","client_email":null,"client_address":null,"lines":[)"
            R"({"product_id":4,"product_name":null,"product_code":null,"sale_unit_id":null,"quantity":3.0,)"
            R"("unit_price":1.0,"total":3.0,"tax_net":0.0,"tax_method":"1","discount":0.0,"discount_method":"2"},)"
            R"({"product_id":5,"product_name":null,"product_code":null,"sale_unit_id":null,"quantity":1.0,)"
            R"("unit_price":2.0,"total":2.0,"tax_net":0.0,"tax_method":"1","discount":0.0,"discount_method":"2"}],)"
            R"("ref":" COT-00003 ","sale_local_id":null})");
  const Json row = page({}).at("quotations").at(0);
  // Counts lines, not units: the quantities 3 and 1 would add up to 4.
  EXPECT_EQ(row.at("item_count"), 2);
  EXPECT_EQ(row.at("doc"), "COT-00003");
  EXPECT_EQ(row.at("client_name"), "Rosa");

  store({"q2", "NULL", "NULL", "pending", "2026-05-20T15:00:00+00:00", 2, 99, "'none'", 12345});
  const Json bare = Json::parse(call("get_quotation_detail", Json{{"localId", "q2"}}).json);
  EXPECT_EQ(bare.at("client_name"), "CONSUMIDOR FINAL");
  EXPECT_TRUE(bare.at("client_dni").is_null());
  EXPECT_TRUE(bare.at("created_by").is_null());
  EXPECT_EQ(bare.at("lines"), Json::array());
  EXPECT_EQ(bare.at("doc"), "#q2");
  // A deleted quotation is answered exactly like an unknown id.
  exec("UPDATE quotations SET deleted_at = 'x' WHERE local_id = 'q2'");
  EXPECT_EQ(call("get_quotation_detail", Json{{"localId", "q2"}}).json, "\"Cotización no encontrada\"");
  EXPECT_EQ(call("get_quotation_detail", Json{{"localId", "nada"}}).json, "\"Cotización no encontrada\"");
}

}  // namespace
}  // namespace mq
