// Every terminal command acts as the terminal's session user: its writes are
// stored for that user and that user's box, its reads report that user and
// box, and without a session it acts as nobody, whom the page's road refuses
// too. The server's own page is signed in as another user with a box of its
// own, so acting as the server's user shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/lan/lan/lan_server_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

class LanSessionIdentityTest : public LanServerOn<SaleFixture> {
 protected:
  static constexpr std::int64_t kCashier = 8;  // signed in on the terminal
  static constexpr std::int64_t kBoxless = 9;  // a user without an open box

  void SetUp() override {
    LanServerOn::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    set_cash_control(1);
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
    add_pin_user(kUser, "admin", "111111");
    add_pin_user(kCashier, "admin", "222222");
    add_pin_user(kBoxless, "admin", "333333");
    insert_box("box-7", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, 70);
    insert_box("box-8", kCashier, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, 80);
    add_sale("s-open", kUser, "2025-03-01T09:00:00+00:00", 10);
    m_port = start_server();
    m_token = paired_token(m_port, "term-a");
    m_cashier = session_of("222222");
    m_boxless = session_of("333333");
  }
  std::string session_of(const char* pin) {
    const auto answer = json::Json::parse(rpc(m_port, m_token, "auth_login_pin", {{"pin", pin}}).body);
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    return answer["data"].value("lan_session_token", "");
  }
  Json lan(const std::string& cmd, const Json& args, const std::string& session) {
    const auto answer = rpc(m_port, m_token, cmd, args, session);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? Json::parse(answer.body) : Json::object();
  }
  static Json quotation(const std::string& local_id) {
    return Json{{"quotation",
                 {{"local_id", local_id}, {"date", "2025-03-01T15:00:00+00:00"}, {"warehouse_id", kWarehouse},
                  {"client_id", 0}, {"receipt_type", "00"}, {"sub_total", 2}, {"tax_net", 0}, {"grand_total", 2},
                  {"tax_rate", 0}, {"discount", 0}, {"shipping", 0}, {"notes", nullptr}, {"statut", "pending"}}},
                {"details", Json::array()},
                {"device_id", "dev-1"},
                {"acting_user_id", kUser}};
  }
  // The request of a sale the terminal sends with the server's user and
  // another terminal named in it, as an object or in the array form.
  static Json named_sale(const char* local_id, bool as_array) {
    const std::string line_id = std::string(local_id) + "-l";
    const std::string payment_id = std::string(local_id) + "-p";
    Json request =
        sale_request(local_id, {line(line_id.c_str(), 9, 1, 2)}, {payment(payment_id.c_str(), kCash, 2)})["request"];
    request["acting_user_id"] = kUser;
    request["terminal_device_id"] = "caja-del-servidor";
    if (!as_array) return Json{{"request", request}};
    return Json{{"request", Json::array({request["sale"], request["details"], request["payments"],
                                         request["device_id"], request["acting_user_id"],
                                         request["terminal_device_id"]})}};
  }

  int m_port = 0;
  std::string m_token;
  std::string m_cashier;
  std::string m_boxless;
};

TEST_F(LanSessionIdentityTest, EveryWriteIsTheSessionUsersInThatUsersBox) {
  struct Case {
    const char* label;
    const char* cmd;
    Json args;
    std::string stored;  // a statement reading whose and which box the write is
    std::string as;      // what it reads
  };
  const Case cases[] = {
      {"a later payment", "add_sale_payment",
       {{"sale_local_id", "s-open"}, {"payment_method_id", kCash}, {"amount", 4}, {"change", 0}},
       "SELECT user_id || ' ' || box_id FROM payment_sales WHERE sale_local_id = 's-open'", "8 box-8"},
      {"a sale", "create_sale", named_sale("s-obj", false),
       "SELECT s.user_id || ' ' || s.terminal_device_id || ' ' || p.box_id FROM sales s "
       "JOIN payment_sales p ON p.sale_local_id = s.local_id WHERE s.local_id = 's-obj'",
       "8 term-a box-8"},
      {"a sale sent as an array", "create_sale", named_sale("s-arr", true),
       "SELECT s.user_id || ' ' || s.terminal_device_id || ' ' || p.box_id FROM sales s "
       "JOIN payment_sales p ON p.sale_local_id = s.local_id WHERE s.local_id = 's-arr'",
       "8 term-a box-8"},
      {"a quotation", "create_quotation", {{"request", quotation("q-1")}},
       "SELECT user_id || ' ' || empresa_id FROM quotations WHERE local_id = 'q-1'", "8 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without a session the terminal is nobody: refused, nothing stored.
    const std::string before = sale_dump();
    const Json nobody = lan(c.cmd, c.args, "");
    EXPECT_EQ(nobody["ok"], false) << nobody.dump();
    EXPECT_EQ(sale_dump(), before);
    const Json answer = lan(c.cmd, c.args, m_cashier);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(text_of(c.stored), c.as);
  }
  // Nobody's payment and quotation are refused before they run, as the
  // page refuses them with nobody signed in.
  EXPECT_EQ(lan("add_sale_payment", cases[0].args, "")["error"], "Sin sesion activa");
  EXPECT_EQ(lan("create_quotation", {{"request", quotation("q-2")}}, "")["error"], "Sin sesion activa");
  sign_out();
  EXPECT_TRUE(refused("add_sale_payment", {{"saleLocalId", "s-open"}, {"paymentMethodId", kCash}, {"amount", 1},
                                           {"change", 0}, {"notes", nullptr}})
                  .size() > 0);
  EXPECT_EQ(refused("create_quotation", {{"request", quotation("q-3")}}), "Sin sesion activa");
}

TEST_F(LanSessionIdentityTest, ReadsReportTheSessionsUserAndThatUsersBox) {
  // What the page reports for its own user, then each terminal's user.
  const Json page_context = ok("load_local_context");
  EXPECT_EQ(page_context["user"]["id"], kUser);
  EXPECT_EQ(page_context["cash_register"]["is_open"], true);
  EXPECT_EQ(page_context["cash_register"]["open_box"]["id"], 70);
  const Json cashier_context = lan("load_local_context", Json::object(), m_cashier)["data"];
  EXPECT_EQ(cashier_context["user"]["id"], kCashier);
  EXPECT_EQ(cashier_context["user"]["name"], "Usuario 8");
  EXPECT_EQ(cashier_context["cash_register"]["is_open"], true);
  EXPECT_EQ(cashier_context["cash_register"]["open_box"]["id"], 80);
  const Json boxless_context = lan("load_local_context", Json::object(), m_boxless)["data"];
  EXPECT_EQ(boxless_context["user"]["id"], kBoxless);
  EXPECT_EQ(boxless_context["cash_register"]["is_open"], false);
  EXPECT_TRUE(boxless_context["cash_register"]["open_box"].is_null());

  // The page's administrator sees every user's box, as its list does.
  grant({"record_view"});
  EXPECT_EQ(ok("get_box_report", {{"boxLocalId", "box-8"}})["user_name"], "Ana");
  const Json report = lan("get_box_report", {{"boxLocalId", "box-8"}}, m_cashier)["data"];
  EXPECT_EQ(report["user_name"], "Usuario 8");
  EXPECT_EQ(report["company_name"], "Tienda");
  const std::string html = lan("build_box_report_a4_html", {{"boxLocalId", "box-8"}}, m_cashier)["data"];
  EXPECT_NE(html.find("Cajero: Usuario 8"), std::string::npos);
  EXPECT_EQ(html.find("Ana"), std::string::npos);

  // Nobody reads no box, no sale and no context.
  struct Refusal {
    const char* cmd;
    Json args;
    const char* error;
  };
  const Refusal refusals[] = {
      {"get_box_report", {{"boxLocalId", "box-8"}}, "Sin sesion activa"},
      {"build_box_report_a4_html", {{"boxLocalId", "box-8"}}, "Sin sesion activa"},
      {"get_sale_detail", {{"localId", "s-open"}}, "Sin sesion activa"},
      {"load_local_context", Json::object(), "Sin sesion activa"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.cmd);
    EXPECT_EQ(lan(r.cmd, r.args, "")["error"], r.error);
  }
}

// Who a terminal acts as is read honestly: a failed read refuses its command
// with the context, never acting as nobody or for company 0.
TEST_F(LanSessionIdentityTest, AnUnreadableContextRefusesTheCommand) {
  struct Case {
    const char* label;
    const char* table;  // whose column cannot be read
    const char* column;
    bool with_session;
    const char* error;
  };
  const Case cases[] = {
      {"the server's company", "companies", "remote_id", true,
       "Error leyendo la empresa del servidor: la base de datos no autorizó la operación."},
      // The session's own check reads the users too, so none is found.
      {"the server's users", "desktop_users", "is_active", false,
       "Error leyendo los usuarios del servidor: la base de datos no autorizó la operación."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = sale_dump();
    fail_reads_of(c.table, c.column);
    const Json answer = lan("create_quotation", {{"request", quotation("q-unread")}}, c.with_session ? m_cashier : "");
    allow_reads();
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], c.error);
    EXPECT_EQ(sale_dump(), before);
  }
}

// A terminal whose token cannot be checked is not told its token is invalid,
// which would make it pair again.
TEST_F(LanSessionIdentityTest, AnUnreadableTerminalIsADatabaseErrorNotAnInvalidToken) {
  fail_reads_of("lan_terminals", "revoked");
  const auto answer = rpc(m_port, m_token, "load_local_context", Json::object(), m_cashier);
  allow_reads();
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(Json::parse(answer.body).value("error", ""),
            "Error leyendo la terminal: la base de datos no autorizó la operación.");
  EXPECT_EQ(lan("load_local_context", Json::object(), m_cashier)["ok"], true);
}

// A sale's payments come with what each may still have corrected, as the
// page gives them to the same user.
TEST_F(LanSessionIdentityTest, ASalesDetailFillsEachPaymentsCorrection) {
  ASSERT_EQ(lan("create_sale", named_sale("s-new", false), m_cashier)["ok"], true);
  const Json by_terminal = lan("get_sale_detail", {{"localId", "s-new"}}, m_cashier)["data"];
  ASSERT_EQ(by_terminal["payments"].size(), 1u) << by_terminal.dump();
  EXPECT_TRUE(by_terminal["payments"][0]["correction"].is_object()) << by_terminal.dump();
  // The page signed in as the same user, with the same role's grants.
  sign_in_by_pin(kCashier, "admin", "222222");
  const Json by_page = ok("get_sale_detail", {{"localId", "s-new"}});
  EXPECT_EQ(nlohmann::json::parse(by_terminal.dump()), nlohmann::json::parse(by_page.dump()));
}

}  // namespace
}  // namespace mq::testing
