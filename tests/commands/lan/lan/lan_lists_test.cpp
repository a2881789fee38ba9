// The lists a terminal reads from one fixed query each, and its expenses
// page: rows keyed by their column names, values by their stored types.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {
namespace {

// Seeds the server's tables with SQL, then asks for them over the LAN as a paired terminal and
// compares the JSON that comes back. SetUp starts the server and pairs "term-a"; the port and
// token it stores are what every later request uses. A test writes its rows through `exec` and
// reads them through `data`, which unwraps a successful answer. `data` sends no session, so the
// permissions test calls `rpc` itself once a desktop user exists, either to see the refusal or to
// pass a session token.
class LanListsTest : public LanServerFixture {
 protected:
  void SetUp() override {
    LanServerFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // again here before a server is started.
    if (IsSkipped() || HasFatalFailure()) return;
    m_port = start_server();
    m_token = paired_token(m_port, "term-a");
  }
  // The lock lasts until this returns, so it is not held during a later request. A failing
  // statement ends only this helper: the test is marked failed but goes on.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // For commands that must succeed. A refusal fails the test without stopping it, and null comes
  // back when the answer has no "data".
  json::Json data(const std::string& cmd, const json::Json& args = json::Json::object()) {
    const auto answer = json::Json::parse(rpc(m_port, m_token, cmd, args).body);
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    return answer.value("data", json::Json());
  }
  int m_port = 0;
  std::string m_token;
};

TEST_F(LanListsTest, FixedQueriesAnswerTheirColumnsByStoredType) {
  // The rows carry the edge cases: a unit of company 9 and a deleted one, taxes inserted in
  // reverse id order, a NULL type, an inactive payment method, and a name whose bytes C3 28 are
  // not valid UTF-8.
  exec("DELETE FROM units_local WHERE 1; DELETE FROM taxes_local WHERE 1; DELETE FROM tax_codes_local WHERE 1;"
       "DELETE FROM payment_methods_local WHERE 1;"
       "INSERT INTO units_local (remote_id, empresa_id, name, short_name, updated_at, deleted_at) VALUES "
       "(1, 1, 'Unidad', 'u', 't', NULL), (2, 9, 'Caja', 'c', 't', NULL), (3, 1, 'Vieja', 'v', 't', 'borrada');"
       "INSERT INTO taxes_local (remote_id, name, rate, updated_at) VALUES (5, 'IVA 15', 15, 't'), (4, 'IVA 0', 0, 't');"
       "INSERT INTO tax_codes_local (remote_id, code, percentage, type, name, updated_at) VALUES "
       "(1, '2', 15, 'IVA', 'IVA 15%', 't'), (2, '0', 0.5, NULL, CAST(X'C328' AS TEXT), 't');"
       "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method_code, "
       "is_active, updated_at) VALUES (1, 1, 'Efectivo', 'efectivo', '01', 1, 't'), (2, 1, 'Vieja', NULL, NULL, 0, 't')");
  const auto units = data("get_units");
  // Two of the three units must come back, so another company and a deletion mark cannot both
  // exclude a row.
  ASSERT_EQ(units.size(), 2u) << units.dump();
  for (const auto& unit : units) EXPECT_EQ(unit.size(), 2u) << unit.dump();
  // Comparing the text also pins number types: the rate inserted as 15 must be written 15.0, which
  // a comparison of values could miss.
  EXPECT_EQ(data("get_taxes").dump(),
            R"([{"id":4,"name":"IVA 0","rate":0.0},{"id":5,"name":"IVA 15","rate":15.0}])");
  // The name with invalid UTF-8 is answered as an empty string, while the NULL type stays null.
  EXPECT_EQ(data("get_tax_codes").dump(),
            R"([{"code":"2","description":"IVA 15%","id":1,"percentage":15.0,"type":"IVA"},)"
            R"({"code":"0","description":"","id":2,"percentage":0.5,"type":null}])");
  const auto methods = data("list_payment_methods");
  EXPECT_EQ(methods.dump(),
            R"([{"billing_method_code":"01","id":1,"is_active":1,"name":"Efectivo","requires_bank_account":0,)"
            R"("tipo_pago":"efectivo"}])");
  EXPECT_EQ(data("get_local_payment_methods"), methods);
}

TEST_F(LanListsTest, ExpensesArePagedNewestFirstBySnakeCaseKeys) {
  exec("DELETE FROM expenses_local WHERE 1");
  // No desktop user yet: the terminal acts as the server's sign-in, user 7.
  exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
       "user_email) VALUES (1, 7, 1, '', 't', 'Ana', '')");
  // Day 25 gets no remote id and the others get 100 + day; even days get category 3. Days are
  // padded to two digits so that dates sort correctly as text.
  for (int day = 1; day <= 25; ++day) {
    exec("INSERT INTO expenses_local (local_id, remote_id, empresa_id, user_id, warehouse_id, expense_category_id, "
         "date, details, amount, created_at, updated_at) VALUES ('e" + std::to_string(day) + "', " +
         (day == 25 ? std::string("NULL") : std::to_string(100 + day)) + ", 1, 7, 2, " +
         (day % 2 == 0 ? std::string("3") : std::string("NULL")) + ", '2026-01-" + (day < 10 ? "0" : "") +
         std::to_string(day) + "', 'Gasto " + std::to_string(day) + "', " + std::to_string(day) + ".5, 't', 't')");
  }
  // Leaves 24 live rows, with day 23 directly after day 25.
  exec("UPDATE expenses_local SET deleted_at = 'x' WHERE local_id = 'e24'");
  const auto first = data("get_expenses");
  EXPECT_EQ(first["page"], 1);
  EXPECT_EQ(first["per_page"], 20);
  ASSERT_EQ(first["data"].size(), 20u);
  EXPECT_EQ(first["data"][0].dump(),
            R"({"amount":25.5,"category_id":null,"date":"2026-01-25","description":"Gasto 25","id":null,)"
            R"("local_id":"e25"})");
  EXPECT_EQ(first["data"][1].dump(),
            R"({"amount":23.5,"category_id":null,"date":"2026-01-23","description":"Gasto 23","id":123,)"
            R"("local_id":"e23"})");
  // The camel-case key has no effect: 20 rows come back, not 5.
  EXPECT_EQ(data("get_expenses", {{"perPage", 5}})["data"].size(), 20u);
  struct Case {
    json::Json args;
    std::size_t rows;
    std::string first_date;
  };
  // With day 24 gone, pages of 5 start with 25, 23, 22, 21, 20, so page 2 opens on day 19; pages
  // of 20 leave days 4 to 1 for page 2. Pages 2.5 and 0 both answer as page 1, and a per_page of
  // -1 returns all 24 rows.
  const Case cases[] = {
      {{{"per_page", 5}, {"page", 2}}, 5, "2026-01-19"},
      {{{"per_page", 20}, {"page", 2}}, 4, "2026-01-04"},
      {{{"per_page", 5}, {"page", 2.5}}, 5, "2026-01-25"},
      {{{"per_page", 3}, {"page", 0}}, 3, "2026-01-25"},
      {{{"per_page", -1}, {"page", 1}}, 24, "2026-01-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto page = data("get_expenses", c.args);
    // Fatal, because the next line indexes the first row.
    ASSERT_EQ(page["data"].size(), c.rows);
    EXPECT_EQ(page["data"][0]["date"], c.first_date);
  }
}


TEST_F(LanListsTest, TheLocalContextCarriesTheSessionsPermissions) {
  // Equal once parsed, whatever the key order of the two forms.
  const auto without_permissions = [](const json::Json& context) {
    auto plain = nlohmann::json::parse(context.dump());
    // Erasing an absent key does nothing, so a context without permissions can be compared too.
    plain.erase("permissions");
    return plain;
  };
  exec("DELETE FROM companies WHERE 1;"
       "INSERT INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't');"
       "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
       "user_email) VALUES (1, 7, 1, '', 't', 'Ana', '')");
  const auto page_answer = call("load_local_context");
  ASSERT_TRUE(page_answer.ok) << page_answer.json;
  const auto page_context = json::Json::parse(page_answer.json);

  // No desktop user yet: the terminal acts as the server's own sign-in,
  // without its permissions.
  const auto before_users = data("load_local_context");
  // The default is null, so a missing "permissions" key fails here; it must be present as an empty
  // array.
  EXPECT_EQ(before_users.value("permissions", json::Json()), json::Json::array());
  EXPECT_EQ(without_permissions(before_users), without_permissions(page_context));

  // The user has the same id, 7, as the server's sign-in, which is why the context after the PIN
  // sign-in can still equal the page's.
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, updated_at) "
       "VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'cajero', 1, 't')");
  // Now without a session the terminal is nobody, refused before any read.
  auto nobody = json::Json::parse(rpc(m_port, m_token, "load_local_context", json::Json::object()).body);
  EXPECT_EQ(nobody.value("error", ""), "Sin sesion activa");
  const auto signed_in = data("auth_login_pin", {{"pin", "111111"}});
  const std::string session = signed_in.value("lan_session_token", "");
  auto answer = json::Json::parse(rpc(m_port, m_token, "load_local_context", json::Json::object(), session).body);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  // Only the sign-in's list is sorted, so the context must already answer its permissions in
  // sorted order.
  auto expected = signed_in.value("permissions", json::Json::array()).get<std::vector<std::string>>();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(answer["data"]["permissions"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(without_permissions(answer["data"]), without_permissions(page_context));
}

}  // namespace
}  // namespace mq::testing
