// The steps a paired terminal's user runs on the server for sales, returns,
// products, stock, the supplier import, the cash box and their reads: on a
// copy of one database each leaves the same rows and gives the same answer as
// the page's command on another copy; and the refusals a terminal meets
// leave every table as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/cash/cash_register/operations.hpp"
#include "commands/selling/returns/return_fixture.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "core/db/database.hpp"
#include "core/version.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "support/database_copies.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {
namespace {

// How a step's answer stands to its page command's.
enum class LanShape {
  // The two answers are equal as JSON values. Both are parsed into nlohmann::json, which sorts
  // object keys, before they are printed, so a different key order is no difference.
  Same,
  Success,         // {"success":true} where the page answers null
  PaymentSuccess,  // {"payment_local_id": the page's answer, "success":true}
};

// What a case must do to the tables, measured against a copy on which only `arrange` ran. Writes:
// answered, and some table differs. Reads: answered, and the tables are the same. Refused: an
// error, and the tables are the same.
enum class LanEffect { Writes, Reads, Refused };

// One command sent down both roads. The two argument sets are kept apart because a terminal may
// spell or omit things the page must give: `sale_local_id` against `saleLocalId`, or no paging
// keys against page 1 of 20.
struct LanRoadCase {
  const char* label;
  // Runs three times per case, once for the LAN copy, once for the page copy and once for the
  // untouched one, so it must leave the same rows each time. An empty function is allowed and
  // means nothing to prepare.
  std::function<void()> arrange;  // on each copy before the command
  const char* cmd;
  json::Json lan_args;
  json::Json page_args;
  LanEffect effect;
  // Applies to an accepted answer; a refusal is compared as plain error text whatever the shape.
  LanShape shape = LanShape::Same;
};

// Runs the LAN server inside the test process, on the same database() object the page's commands
// use. That is what lets on_copy() swap one connection and have both roads work on the copy. One
// terminal, term-a, is paired, with one session for the administrator (user 7, also the page's
// user) and one for the cashier (user 8).
class LanDataStepsTest : public ReturnFixture {
 protected:
  // The order matters: the private network comes before the server starts, the pairing before the
  // first desktop user is stored, and the users and their grants before the two PIN logins that
  // open the sessions.
  void SetUp() override {
    const std::string why = enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    ReturnFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be asked
    // for here or the rest would run on a half-built fixture.
    if (HasFatalFailure()) return;
    // The page's close would mail the box report: not what is compared here.
    cash_register::set_box_close_mail_hook({});
    // One set time for the whole test: the LAN run and the page run happen one after the other,
    // and times taken from a moving clock would make their rows differ.
    set_clock("2025-03-02T09:00:00+00:00");
    set_cash_control(0);
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    // Paired while no desktop user exists, so the page needs no permission.
    store_meta_server();
    ASSERT_EQ(call("lan_start_server").json, "null");
    m_port = lan::for_test_running_lan_port().value_or(0);
    // The pairing code arrives as a JSON string, so it is parsed to lose its quotes. The name
    // given here, term-a, is the one later expected in a sale's terminal_device_id.
    m_token = lan_pair_token(m_port, json::Json::parse(call("lan_get_pairing_code").json).get<std::string>(), "term-a");
    ASSERT_FALSE(m_token.empty());
    add_desktop_user(kUser, "admin", kHash111111);
    add_desktop_user(8, "cashier", kHash222222);
    // Granted before the logins below. A session carries its own list in
    // lan_sessions.permissions_json, which is why tests that need another right later change that
    // column as well. The cashier is refused these same actions in RefusalsWriteNothing.
    grant({"Sales_delete", "products_add", "products_edit", "adjustment_add", "Purchases_add", "record_view",
           "Customers_add", "Customers_edit", "Sale_Returns_add", "Sale_Returns_delete", "reaperturaCaja",
           "eliminarCaja"});
    // The stock decides two sale cases: 2 waters out of 100 are sold, 500 are refused.
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
    add_product({.id = 10, .name = "Pan", .stock = 50.0});
    // v1: half paid, its return r1 refunded 40; v2: five waters at 10, paid.
    store_sale({.local_id = "v1", .grand_total = 100, .paid_amount = 50, .payment_statut = "partial"});
    // 100 less the 40 refunded leaves 60 to give back on r1: a further 10 is accepted, 60.02 is
    // refused. The payment pc stored next is the one the removal case deletes.
    store_return({.local_id = "r1", .sale_local_id = "v1", .grand_total = 100, .paid_amount = 40});
    store_refund({.local_id = "pc", .return_local_id = "r1", .amount = 40, .ref = "PAG-DR-000001"});
    store_sale({.local_id = "v2", .created_at = "2025-03-01T15:00:00+00:00", .grand_total = 50, .paid_amount = 50});
    store_line("v2", "d1", 9, 5);
    // Gives the line the price that agrees with its sale: 5 waters at 10 make the 50 of v2. A
    // return of 2 of them is then worth 20, the figure return_request() sends.
    exec("UPDATE sale_details SET unit_price = 10, total = 50, total_price = 50 WHERE local_id = 'd1'");
    // The login itself goes out without a session. If it fails the token falls back to an empty
    // text, which the assertions below catch before a test could mistake it for a request without
    // a session.
    m_admin = lan_rpc("auth_login_pin", {{"pin", "111111"}}, "")["data"].value("lan_session_token", "");
    m_cashier = lan_rpc("auth_login_pin", {{"pin", "222222"}}, "")["data"].value("lan_session_token", "");
    ASSERT_FALSE(m_admin.empty());
    ASSERT_FALSE(m_cashier.empty());
  }
  // The server is stopped before the base class takes down what it set up, so no request is being
  // served from the fixture's database at that point.
  void TearDown() override {
    lan::stop_lan_server();
    cash_register::set_box_close_mail_hook({});
    ReturnFixture::TearDown();
  }

  // User 7 is the page's signed-in Ana: a terminal's session of the same
  // user reads the same name.
  void add_desktop_user(std::int64_t id, const char* role, const char* hash) {
    const std::string name = id == kUser ? "Ana" : fmt::format("Usuario {}", id);
    exec(fmt::format("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, "
                     "is_active, updated_at) VALUES ({}, 1, '{}', '{}', '{}', '{}', 1, 't')",
                     id, name, hash, fixture_lookup_of_hash(hash), role));
  }
  // Stores the device's role as server; SetUp does this before it calls lan_start_server.
  void store_meta_server() {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't')");
  }

  // Sends one command as term-a and gives back the whole envelope: "ok" with "data" when answered,
  // or "error" with the text. An empty `session` stands for a terminal where nobody has signed in.
  json::Json lan_rpc(const std::string& cmd, const json::Json& args, const std::string& session) {
    return lan_rpc_envelope(m_port, m_token, cmd, args, session);
  }

  // Every table but the LAN server's own (its terminals and sessions record
  // each request) and the error log (its writer keeps each refusal's warning
  // line, on a connection of its own).
  std::string every_table() {
    // Held for the whole dump, so the tables are read as one state and not with another user of
    // this database object writing between two of them.
    auto guard = database().lock();
    std::string out;
    // Sorted by name so that two dumps list the tables in the same order and can be compared as
    // plain text.
    for (const auto& table : rows(guard.conn(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                                "LIKE 'sqlite_%' AND name NOT LIKE 'lan_%' AND name <> "
                                                "'error_log_local' ORDER BY name")) {
      // The table's name starts each line, so a failed comparison shows where the difference is.
      for (const auto& line : rows(guard.conn(), "SELECT * FROM \"" + table + "\"")) out += table + ": " + line + "\n";
    }
    return out;
  }

  // Runs `arrange` and `run` on a fresh copy of the database as it stands,
  // the live file untouched: the tables afterwards, then "=> " and what
  // `run` answered, ids numbered.
  std::string on_copy(const std::function<void()>& arrange, const std::function<std::string()>& run) {
    // The counter gives each copy its own file; with one name the second run would meet what the
    // first one wrote.
    const auto file = home().path() / fmt::format("copia-{}.db", ++m_copies);
    {
      // The block ends the guard before the copy is opened and run on: every_table() takes the
      // same lock further down.
      auto guard = database().lock();
      copy_database_pages(guard.conn(), file);
    }
    auto copy = db::open_connection(file);
    EXPECT_TRUE(copy.ok()) << copy.error().message;
    if (!copy.ok()) return "";
    // From here until the swap back, whatever goes through database() works on the copy, including
    // requests served by the LAN server. The live connection waits in `live`.
    auto live = database().swap_connection(std::move(copy).value());
    if (arrange) arrange();
    // Run as a statement of its own, ahead of the dump. Within one expression the order of the two
    // calls would not be plain to see, and a dump taken first would miss the command's writes.
    const std::string answer = run();
    const std::string out = every_table() + "=> " + answer;
    // Puts the live connection back and takes the copy's, which is held until this function
    // returns.
    auto done = database().swap_connection(std::move(live));
    // Ids made up during a run differ from one run to the next, so they are replaced before
    // comparing. Tables and answer go through in one text, as an answer often names a row that was
    // just stored.
    return with_made_up_ids_numbered(out);
  }

  // Turns an envelope into the text that page_outcome() gives for the same result. An envelope
  // without "ok" counts as an error, and an error without its text gets a marker instead of
  // passing as an empty message.
  static std::string lan_outcome(const json::Json& envelope) {
    if (envelope.value("ok", false)) return "ok " + nlohmann::json::parse(envelope["data"].dump()).dump();
    return "error " + envelope.value("error", std::string("<sin error>"));
  }
  // The page's answer is rewritten into what the LAN step should have said. An error is a JSON
  // string and is unwrapped before the shape is looked at, so refusals must agree word for word on
  // both roads.
  static std::string page_outcome(const command::Answer& answer, LanShape shape) {
    const auto value = nlohmann::json::parse(answer.json);
    if (!answer.ok) return "error " + value.get<std::string>();
    switch (shape) {
      case LanShape::Same:
        return "ok " + value.dump();
      case LanShape::Success:
        // This shape holds where the page answers null. If the page says anything else, its value
        // is added as extra text, and the comparison fails and shows it.
        return "ok " + nlohmann::json{{"success", true}}.dump() + (value.is_null() ? "" : " <page: " + value.dump());
      case LanShape::PaymentSuccess:
        // A page answer of "abc" becomes {"payment_local_id":"abc","success":true}.
        return "ok " + nlohmann::json{{"payment_local_id", value}, {"success", true}}.dump();
    }
    // Reached by none of the three shapes; it gives the function a value on the path after the
    // switch.
    return "";
  }

  // Cuts at the last mark, so the same characters inside a stored text do not end the tables
  // early. With no mark, as when the copy could not be opened, the whole text is returned.
  static std::string tables_of(const std::string& outcome) { return outcome.substr(0, outcome.rfind("=> ")); }

  // Makes three copies of the same live database. The first two must agree in rows and answer. The
  // third, on which only `arrange` ran, is the state the first is measured against; without it a
  // command that does nothing on either road would pass for a write.
  void expect_same_on_copies(const LanRoadCase& c) {
    SCOPED_TRACE(c.label);
    // Sent with the administrator's session because that is the page's own user: the user ids
    // written on both copies are then the same.
    const std::string lan = on_copy(c.arrange, [&] { return lan_outcome(lan_rpc(c.cmd, c.lan_args, m_admin)); });
    const std::string page = on_copy(c.arrange, [&] { return page_outcome(call(c.cmd, c.page_args), c.shape); });
    const std::string untouched = on_copy(c.arrange, [] { return std::string(); });
    EXPECT_EQ(lan, page);
    const bool answered = lan.find("=> ok ") != std::string::npos;
    // Equal outcomes are not enough, since two identical errors are equal too. This line holds the
    // case to its declared effect and prints just the answer when it fails.
    EXPECT_EQ(answered, c.effect != LanEffect::Refused) << lan.substr(lan.rfind("=> "));
    // Two booleans are compared: for Writes the tables must differ from the untouched copy, for
    // Reads and Refused they must be the same.
    EXPECT_EQ(tables_of(lan) == tables_of(untouched), c.effect != LanEffect::Writes);
  }

  // A partial return of v2: 2 of the 5 waters on its line d1, at 10 each, so 20 in the line, in
  // the subtotal and in the total. Both roads get this same object, so its filler texts reach both
  // operations alike.
  static json::Json return_request() {
    const json::Json header{{"local_id", "r2"},      {"date", "2025-03-02"},  {"warehouse_id", kWarehouse},
                            {"sale_local_id", "v2"}, {"client_id", 0},        {"receipt_type", "00"},
                            {"doc_mod_kind", "x"},   {"sub_total", 20.0},     {"tax_net", 0.0},
                            {"grand_total", 20.0},   {"tax_rate", 0.0},       {"discount", 0.0},
                            {"shipping", 0.0},       {"statut", "x"},         {"type_return", "x"}};
    const json::Json returned{{"local_id", "rd1"}, {"sale_detail_local_id", "d1"}, {"product_id", 9},
                              {"sale_unit_id", nullptr}, {"quantity", 2.0}, {"unit_price", 10.0},
                              {"total", 20.0}, {"tax_net", 0.0}, {"tax_method", "1"}, {"discount", 0.0},
                              {"discount_method", "2"}};
    return json::Json{{"sale_return", header},
                      {"details", json::Json::array({returned})},
                      {"is_total", false},
                      {"device_id", "x"}};
  }
  // Renames product 9, the fixture's "Agua", and sets its price. Several keys are sent as null on
  // purpose, so the reading of an explicit null is compared as well.
  static json::Json product_update() {
    return json::Json{{"remote_id", 9},   {"name", "Agua mineral"}, {"code", "C9"},     {"unit_id", 1},
                      {"tax_id", 4},      {"tax_method", "1"},      {"cost", 0.5},      {"price", 1.25},
                      {"type_product", nullptr}, {"brand_id", nullptr}, {"codigo_aux", nullptr},
                      {"note", nullptr},  {"device_id", "dev-1"}};
  }

  // A static text, so that its address can be put in a list of session pointers beside the address
  // of m_cashier and stay valid.
  static const std::string& none_session() {
    static const std::string kNone;
    return kNone;
  }

  // Remains 0 if the server reports no port.
  int m_port = 0;
  // Copies made so far in this test; part of the file name of the next one.
  int m_copies = 0;
  // Identifies the paired terminal and goes with each lan_rpc() call, signed in or not.
  std::string m_token;
  // Session of user 7, opened with PIN 111111.
  std::string m_admin;
  // Session of user 8, opened with PIN 222222.
  std::string m_cashier;
};

// Covers sales from creation to deletion. Deleting v1 together with the authorised v2 must leave
// both, because a refusal may change no table. Deleting an empty list is answered and changes
// nothing, hence Reads. A sales list asked for without arguments must equal page 1 of 20, newest
// first.
TEST_F(LanDataStepsTest, SalesStepsMatchThePageOnCopies) {
  json::Json sold = sale_request("v3", {line("l1", 9, 2, 10)}, {payment("p1", kCash, 20)});
  json::Json sold_here = sold;
  sold_here["request"]["terminal_device_id"] = "term-a";  // what the server adds for a terminal
  // Each case starts from the fixture's state on fresh copies, so their order does not matter and
  // v1 still owes its 10 in both payment cases.
  const LanRoadCase cases[] = {
      {"a sale of two waters", {}, "create_sale", sold, sold_here, LanEffect::Writes},
      {"a sale beyond the stock", {}, "create_sale",
       sale_request("v4", {line("l1", 9, 500, 1)}, {payment("p1", kCash, 500)}),
       [&] {
         // Built and called on the spot: the same oversized sale with the terminal's name added,
         // as in `sold_here`, so that both roads refuse the same request.
         auto r = sale_request("v4", {line("l1", 9, 500, 1)}, {payment("p1", kCash, 500)});
         r["request"]["terminal_device_id"] = "term-a";
         return r;
       }(),
       LanEffect::Refused},
      // v1 owes 10.00: 100 less the 50 paid and the 40 its refund took.
      {"a later payment", {}, "add_sale_payment",
       {{"sale_local_id", "v1"}, {"payment_method_id", kCash}, {"amount", 10}, {"change", 0}},
       {{"saleLocalId", "v1"}, {"paymentMethodId", kCash}, {"amount", 10.0}, {"change", 0.0}, {"notes", nullptr}},
       LanEffect::Writes, LanShape::PaymentSuccess},
      {"a payment above the balance", {}, "add_sale_payment",
       {{"saleLocalId", "v1"}, {"paymentMethodId", kCash}, {"amount", 500.5}, {"change", 0}, {"notes", "n"}},
       {{"saleLocalId", "v1"}, {"paymentMethodId", kCash}, {"amount", 500.5}, {"change", 0.0}, {"notes", "n"}},
       LanEffect::Refused, LanShape::PaymentSuccess},
      {"deleting a sale", {}, "delete_sales", {{"localIds", json::Json::array({"v2"})}},
       {{"localIds", json::Json::array({"v2"})}}, LanEffect::Writes},
      {"deleting an authorised invoice",
       [&] { exec("UPDATE sales SET sri_state = 'AUTORIZADO', receipt_type = '01' WHERE local_id = 'v2'"); },
       "delete_sales", {{"localIds", {"v1", "v2"}}}, {{"localIds", {"v1", "v2"}}}, LanEffect::Refused},
      {"deleting nothing", {}, "delete_sales", {{"localIds", json::Json::array()}},
       {{"localIds", json::Json::array()}}, LanEffect::Reads},
      {"the sales list", {}, "get_sales", json::Json::object(),
       {{"page", 1}, {"perPage", 20}, {"search", ""}, {"sortBy", "date"}, {"sortOrder", "desc"}}, LanEffect::Reads},
      {"a searched, sorted list page", {}, "get_sales",
       {{"page", 1}, {"perPage", 1}, {"search", "v"}, {"sortBy", "grand_total"}, {"sortOrder", "asc"},
        {"paymentStatus", "partial"}},
       {{"page", 1}, {"perPage", 1}, {"search", "v"}, {"sortBy", "grand_total"}, {"sortOrder", "asc"},
        {"paymentStatus", "partial"}},
       LanEffect::Reads},
      {"a sale's detail", {}, "get_sale_detail", {{"localId", "v2"}}, {{"localId", "v2"}}, LanEffect::Reads},
      {"an unknown sale's detail", {}, "get_sale_detail", {{"localId", "nada"}}, {{"localId", "nada"}},
       LanEffect::Refused},
  };
  for (const auto& c : cases) expect_same_on_copies(c);
}

// The refunds work against the 60 left on r1: 10 fits and 60.02 does not. Removing a refund is the
// one case here whose answers differ in shape: the page says null, the terminal gets
// {"success":true}.
TEST_F(LanDataStepsTest, ReturnProductStockAndImportStepsMatchThePageOnCopies) {
  const json::Json refund{{"sale_return_local_id", "r1"}, {"amount", 10.0}, {"payment_method_id", kCash}};
  // Mode "set" with 7 on a product that has 100 in stock, so the count is sure to change something
  // and can be declared as Writes.
  const json::Json adjust{{"product_id", 9}, {"warehouse_id", kWarehouse}, {"mode", "set"}, {"value", 7.0}};
  // The second supplier's name is two spaces. How the import deals with it is not spelled out
  // here; what is required is that both roads store and answer the same and that something is
  // written.
  const json::Json suppliers = json::Json::array(
      {json::Json{{"name", "Proveedor Uno"}, {"dni", "0912345678"}}, json::Json{{"name", "  "}}});
  const LanRoadCase cases[] = {
      {"a return of two waters", {}, "create_sale_return", {{"request", return_request()}},
       {{"request", return_request()}}, LanEffect::Writes},
      {"a refund", {}, "add_sale_return_payment", {{"request", refund}}, {{"request", refund}}, LanEffect::Writes},
      {"a refund above the balance", {}, "add_sale_return_payment",
       {{"request", {{"sale_return_local_id", "r1"}, {"amount", 60.02}, {"payment_method_id", kCash}}}},
       {{"request", {{"sale_return_local_id", "r1"}, {"amount", 60.02}, {"payment_method_id", kCash}}}},
       LanEffect::Refused},
      {"removing a refund", {}, "delete_sale_return_payment", {{"paymentLocalId", "pc"}},
       {{"paymentLocalId", "pc"}}, LanEffect::Writes, LanShape::Success},
      {"a new product", {}, "create_product", {{"request", product_form("Leche", "L1")}},
       {{"request", product_form("Leche", "L1")}}, LanEffect::Writes},
      {"a product of a name in use", {}, "create_product", {{"request", product_form("Agua")}},
       {{"request", product_form("Agua")}}, LanEffect::Refused},
      {"a product edited", {}, "update_product", {{"request", product_update()}}, {{"request", product_update()}},
       LanEffect::Writes},
      {"a stock count", {}, "adjust_product_stock", {{"request", adjust}}, {{"request", adjust}}, LanEffect::Writes},
      {"taxes of two products", {}, "bulk_update_product_taxes",
       {{"request", {{"remote_ids", {9, 10}}, {"tax_id", 4}}}}, {{"request", {{"remote_ids", {9, 10}}, {"tax_id", 4}}}},
       LanEffect::Writes},
      {"suppliers, one without a name", {}, "bulk_import_suppliers", {{"items", suppliers}}, {{"items", suppliers}},
       LanEffect::Writes},
  };
  for (const auto& c : cases) expect_same_on_copies(c);
}

// The terminal sends whole numbers and leaves keys out where the page sends fractions and nulls: a
// counted 30 against 30.0, and no expectedBoxLocalId against a null one. The rows and the answer
// must still be equal.
TEST_F(LanDataStepsTest, CashStepsMatchThePageOnCopies) {
  // Opens box b1 for the page's user an hour before the fixture's clock. It runs on the copies and
  // not on the live file, so the case that opens a first box finds none open.
  const auto open_box = [&] { insert_box("b1", kUser, "2025-03-02T08:00:00+00:00"); };
  const LanRoadCase cases[] = {
      {"opening a box", {}, "cash_register_open", open_request(25, kWarehouse), open_request(25, kWarehouse),
       LanEffect::Writes},
      {"opening a second box", open_box, "cash_register_open", open_request(25, kWarehouse),
       open_request(25, kWarehouse), LanEffect::Refused},
      {"the open box", open_box, "cash_register_status", json::Json::object(), json::Json::object(), LanEffect::Reads},
      {"a cash entry", open_box, "create_cash_movement", movement_request("ingreso", 5),
       movement_request("ingreso", 5), LanEffect::Writes},
      {"the box summary", open_box, "cash_register_summary", json::Json::object(), json::Json::object(),
       LanEffect::Reads},
      {"closing the box", open_box, "cash_register_close", {{"countedCash", 30}, {"cashCounts", json::Json::array()}},
       {{"countedCash", 30.0}, {"cashCounts", json::Json::array()}, {"expectedBoxLocalId", nullptr}},
       LanEffect::Writes},
  };
  for (const auto& c : cases) expect_same_on_copies(c);
}

// What a terminal is refused before its step runs: the permission of its
// session (compared exactly), then its own arguments.
TEST_F(LanDataStepsTest, RefusalsWriteNothing) {
  // The cashier gets near misses: "sales_delete" where the right is "Sales_delete", and
  // "Products_add" where it is "products_add". A comparison that ignored case would let the
  // cashier through.
  exec("UPDATE lan_sessions SET permissions_json = '[\"sales_delete\",\"Products_add\"]' WHERE user_id = 8");
  // Taken after the sessions were edited and compared once after the loop, so one row written by
  // any of the refusals fails the test.
  const std::string before = every_table();
  struct Case {
    const char* cmd;
    json::Json args;
    // A pointer, so that a case can name m_admin or m_cashier, whose values SetUp obtained, and so
    // that the trace below can tell "no session" by address.
    const std::string* session;
    std::string error;  // a prefix for the decoder's messages
  };
  const std::string none;
  const json::Json valid_product{{"request", product_form("Leche")}};
  // The order of the checks shows in pairs: adjust_product_stock without arguments tells the
  // cashier about the permission and the administrator about the request. Among the payments, 3.0
  // is no whole number and 9223372036854775808 is one past the largest signed 64-bit value, so
  // both read as no payment method; 0.004 is refused as not above 0.
  const Case cases[] = {
      {"create_product", valid_product, &none, "Sin sesion activa"},
      {"create_product", valid_product, &m_cashier, "No tienes permiso para crear productos."},
      {"create_product", json::Json::object(), &m_cashier, "No tienes permiso para crear productos."},
      {"update_product", {{"request", product_update()}}, &m_cashier, "No tienes permiso para editar productos."},
      {"bulk_update_product_taxes", {{"request", {{"remote_ids", json::Json::array({9})}, {"tax_id", 4}}}}, &none,
       "Sin sesion activa"},
      {"adjust_product_stock", json::Json::object(), &m_cashier, "No tienes permiso para ajustar el inventario."},
      {"bulk_import_suppliers", {{"items", json::Json::array()}}, &m_cashier,
       "No tienes permiso para importar proveedores."},
      {"delete_sales", {{"localIds", json::Json::array({"v2"})}}, &m_cashier,
       "No tienes permiso para eliminar ventas."},
      {"delete_sales", {{"localIds", json::Json::array({"v2"})}}, &none, "Sin sesion activa"},
      {"delete_sales", {{"localIds", "v2"}}, &m_admin, "Dato inválido en «localIds» del comando delete_sales: se esperaba una lista y llegó un texto"},
      {"create_product", {{"request", {{"name", "Leche"}}}}, &m_admin, "Dato inválido en «request.code» del comando create_product: es obligatorio y no llegó"},
      {"adjust_product_stock", json::Json::object(), &m_admin, "Dato inválido en «request» del comando adjust_product_stock: se esperaba un objeto y llegó un valor nulo"},
      {"bulk_import_suppliers", json::Json::object(), &m_admin, "Dato inválido en «items» del comando bulk_import_suppliers: se esperaba una lista y llegó un valor nulo"},
      {"create_sale_return", json::Json::object(), &m_admin, "Dato inválido en «request» del comando create_sale_return: se esperaba un objeto y llegó un valor nulo"},
      {"add_sale_return_payment", {{"request", {{"amount", 1}}}}, &m_admin, "Dato inválido en «request.sale_return_local_id» del comando add_sale_return_payment: es obligatorio y no llegó"},
      {"create_sale", {{"request", nullptr}}, &m_admin, "Dato inválido en «request.sale» del comando create_sale: es obligatorio y no llegó"},
      {"create_sale", {{"sale", 5}}, &m_admin, "Dato inválido en «sale» del comando create_sale: se esperaba un objeto y llegó un número"},
      {"add_sale_payment", json::Json::object(), &m_admin, "sale_local_id requerido"},
      {"add_sale_payment", {{"sale_local_id", 5}}, &m_admin, "sale_local_id requerido"},
      {"add_sale_payment", {{"saleLocalId", "v1"}, {"payment_method_id", 3.0}}, &m_admin,
       "payment_method_id requerido"},
      {"add_sale_payment", {{"saleLocalId", "v1"}, {"paymentMethodId", kCash}, {"amount", "20"}}, &m_admin,
       "Dato inválido en «amount» del comando add_sale_payment: se esperaba un número y llegó un texto"},
      {"add_sale_payment", {{"saleLocalId", "v1"}, {"paymentMethodId", kCash}, {"amount", 1e300}}, &m_admin,
       "Dato inválido en «amount» del comando add_sale_payment: el importe 1e300 supera el máximo de 999999999.99"},
      {"add_sale_payment", {{"saleLocalId", "v1"}, {"paymentMethodId", kCash}, {"amount", 0.004}, {"change", 0}},
       &m_admin,
       "El monto del pago debe ser mayor a 0"},
      {"add_sale_payment", {{"saleLocalId", "v1"}, {"paymentMethodId", 9223372036854775808ull}, {"amount", 1}},
       &m_admin, "payment_method_id requerido"},
      {"get_sale_detail", {{"localId", 2}}, &m_admin, "localId requerido"},
      {"get_sale_detail", json::Json::array(), &m_admin, "localId requerido"},
      {"render_sale_ticket_escpos", json::Json::object(), &m_admin, "saleLocalId requerido"},
      {"delete_sale_return_payment", json::Json::object(), &m_admin, "Pago no encontrado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump() + (c.session == &none ? " sin sesión" : ""));
    const auto answer = lan_rpc(c.cmd, c.args, *c.session);
    // The default is true, so an envelope without "ok" fails here instead of passing for a
    // refusal.
    EXPECT_EQ(answer.value("ok", true), false);
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(every_table(), before);
}

// The session's user acts; what a terminal sends as its own acting user or
// terminal is not taken.
TEST_F(LanDataStepsTest, ASaleIsTheSessionUsersOnItsTerminal) {
  // Takes the inner object out of the usual {"request": ...} wrapper, to be sent bare first and
  // wrapped further down.
  auto request = sale_request("v5", {line("l1", 9, 1, 10)}, {payment("p1", kCash, 10)})["request"];
  request["acting_user_id"] = 99;
  request["terminal_device_id"] = "otra";
  // Without "request" the whole arguments are the request.
  const auto sold = lan_rpc("create_sale", request, m_cashier);
  ASSERT_EQ(sold.value("ok", false), true) << sold.dump();
  EXPECT_EQ(sold["data"]["local_id"], "v5");
  // User 8 is the cashier whose session was sent and term-a the paired terminal; the 99 and "otra"
  // in the request must have left no trace.
  EXPECT_EQ(text_of("SELECT user_id || ' ' || terminal_device_id FROM sales WHERE local_id = 'v5'"), "8 term-a");

  // New ids for the sale, its line and its payment. With the old ones the second request could be
  // refused for repeating v5, and the test would not show that the lack of a session is the
  // reason.
  request["sale"]["local_id"] = "v6";
  request["details"][0]["local_id"] = "l2";
  request["payments"][0]["local_id"] = "p2";
  const auto anonymous = lan_rpc("create_sale", {{"request", request}}, "");
  EXPECT_EQ(anonymous.value("ok", true), false) << anonymous.dump();
  EXPECT_EQ(count("sales", "local_id = 'v6'"), 0);
}

// A box and its movement are the session user's, whatever user the terminal
// names in its request.
TEST_F(LanDataStepsTest, ABoxAndItsMovementAreTheSessionUsers) {
  json::Json open = open_request(25, kWarehouse);
  // A user who is not the session's; stored as it came, it would show up as 99 in the queries
  // below.
  open["request"]["user_id"] = 99;
  const auto opened = lan_rpc("cash_register_open", open, m_cashier);
  ASSERT_EQ(opened.value("ok", false), true) << opened.dump();
  json::Json moved = movement_request("ingreso", 5);
  moved["request"]["user_id"] = 99;
  const auto movement = lan_rpc("create_cash_movement", moved, m_cashier);
  ASSERT_EQ(movement.value("ok", false), true) << movement.dump();
  // group_concat joins the users of all open boxes, so "8" also proves there is exactly one; a
  // second box of the same user would read "8,8".
  EXPECT_EQ(text_of("SELECT group_concat(user_id) FROM boxes_local WHERE status = 0"), "8");
  EXPECT_EQ(text_of("SELECT group_concat(user_id) FROM box_cash_movements"), "8");
}

// The list follows the session: all sales with record_view, else only the
// user's own; without a session the terminal is refused.
TEST_F(LanDataStepsTest, TheSalesListFollowsTheSession) {
  // Hands v2 to the cashier and leaves v1 as it was, so the two sessions have different lists to
  // see.
  exec("UPDATE sales SET user_id = 8 WHERE local_id = 'v2'");
  const auto listed = [&](const std::string& session) {
    std::vector<std::string> ids;
    // 2.5 is not a whole page number. It is not refused but read as if it had not been sent, which
    // gives page 1 of 20 in the checks below.
    const auto page = lan_rpc("get_sales", {{"page", 2.5}}, session);
    EXPECT_EQ(page.value("ok", false), true) << page.dump();
    for (const auto& sale : page["data"]["sales"]) ids.push_back(sale["local_id"]);
    EXPECT_EQ(page["data"]["page"], 1);
    EXPECT_EQ(page["data"]["per_page"], 20);
    return ids;
  };
  // Newest first is the default order, and the administrator sees both sales; the cashier is left
  // with v2.
  EXPECT_EQ(listed(m_admin), (std::vector<std::string>{"v2", "v1"}));
  EXPECT_EQ(listed(m_cashier), (std::vector<std::string>{"v2"}));
  EXPECT_EQ(lan_rpc("get_sales", {{"page", 2.5}}, "").value("error", ""), "Sin sesion activa");
  // The page size is taken in 32 bits: 2^32 + 1 is a page of one.
  const auto one = lan_rpc("get_sales", {{"perPage", 4294967297}}, m_admin);
  EXPECT_EQ(one["data"]["per_page"], 1);
  EXPECT_EQ(one["data"]["sales"].size(), 1u);
  // The total counts the sales that match, not those on the page: one is shown out of two.
  EXPECT_EQ(one["data"]["total"], 2);
}

// Rows that run the page's own operation on the terminal's arguments read as
// one record: the same rows and answer as the page on a copy of the database.
TEST_F(LanDataStepsTest, PageOperationRowsMatchThePageOnCopies) {
  // The page's user may change the settings the terminal's administrator does.
  exec("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1)");
  // Used alone or combined with `closed_box`: reopening b0 while b1 is open must be refused, while
  // reopening b0 by itself is accepted.
  const auto open_box = [&] { insert_box("b1", kUser, "2025-03-02T08:00:00+00:00"); };
  // The last argument makes the box a closed one; b0 was opened the day before the fixture's
  // clock.
  const auto closed_box = [&] { insert_box("b0", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1); };
  const json::Json client{{"name", "Luis Pérez"}, {"dni", "0912345678"}, {"dni_kind", "05"}, {"phone", nullptr},
                          {"email", nullptr},     {"adresse", nullptr},  {"device_id", "dev-1"}};
  // The page's client, under an id the cases can name.
  const auto stored_client = [&] {
    ASSERT_TRUE(call("create_client", {{"request", client}}).ok);
    exec("UPDATE clients_local SET local_id = 'c1' WHERE dni = '0912345678'");
  };
  const std::string client_id = "c1";
  // Reads the present settings so that the save case can send a full set with one value changed.
  json::Json settings = json::Json::parse(call("get_pos_local_settings").json);
  // A permission of the server's own user and of the terminal's session.
  const auto grant_both = [&](const char* permission) {
    grant({permission});
    exec(fmt::format("UPDATE lan_sessions SET permissions_json = json_insert(permissions_json, '$[#]', '{}') "
                     "WHERE user_id = 7",
                     permission));
  };
  // Flips the value, 0 to 1 or 1 to 0, so saving is a real change whichever was stored; an absent
  // key counts as 0 and becomes 1.
  settings["show_all_products"] = 1 - settings.value("show_all_products", 0);
  // Where the argument sets differ, the page's side shows how the terminal's is read: ["Marca"] by
  // position is the name, a product asked for without a warehouse is asked for with 0, and a sale
  // named by the number 42 is an empty text. In the removal without the permission only the
  // session is emptied; the page's user is refused as well because SetUp does not grant
  // products_delete.
  const LanRoadCase cases[] = {
      {"the brands", {}, "get_brands", nullptr, json::Json::object(), LanEffect::Reads},
      {"the categories", {}, "get_categories", json::Json::object(), json::Json::object(), LanEffect::Reads},
      {"a new brand", {}, "create_brand", {{"name", "Marca"}}, {{"name", "Marca"}}, LanEffect::Writes},
      {"a new brand given by position", {}, "create_brand", json::Json::array({"Marca"}), {{"name", "Marca"}},
       LanEffect::Writes},
      {"a new category, unknown keys ignored", {}, "create_category", {{"name", "Bebidas"}, {"color", "rojo"}},
       {{"name", "Bebidas"}}, LanEffect::Writes},
      {"a new unit", {}, "create_unit", {{"name", "Caja"}, {"shortName", "cj"}},
       {{"name", "Caja"}, {"shortName", "cj"}}, LanEffect::Writes},
      {"the box movements", open_box, "get_cash_movements", json::Json::object(), json::Json::object(),
       LanEffect::Reads},
      {"the box movement totals", open_box, "cash_movement_totals", json::Json::array(), json::Json::object(),
       LanEffect::Reads},
      {"the boxes list", open_box, "list_boxes", {{"page", 1}, {"perPage", 10}},
       {{"page", 1}, {"perPage", 10}}, LanEffect::Reads},
      {"a box report", open_box, "get_box_report", {{"boxLocalId", "b1"}}, {{"boxLocalId", "b1"}},
       LanEffect::Reads},
      {"a box's product sales", open_box, "get_box_product_sales", {{"boxLocalId", "b1"}}, {{"boxLocalId", "b1"}},
       LanEffect::Reads},
      {"a box report page", open_box, "build_box_report_a4_html", {{"boxLocalId", "b1"}}, {{"boxLocalId", "b1"}},
       LanEffect::Reads},
      {"mailing an unknown box's report", {}, "send_box_close_email", {{"boxLocalId", "nada"}},
       {{"boxLocalId", "nada"}}, LanEffect::Refused},
      {"reopening a closed box", closed_box, "reopen_box",
       {{"request", {{"box_local_id", "b0"}, {"additional_amount", 5.0}}}},
       {{"request", {{"box_local_id", "b0"}, {"additional_amount", 5.0}}}}, LanEffect::Writes},
      {"reopening beside an open box", [&] { open_box(); closed_box(); }, "reopen_box",
       {{"request", {{"box_local_id", "b0"}, {"additional_amount", 0}}}},
       {{"request", {{"box_local_id", "b0"}, {"additional_amount", 0}}}}, LanEffect::Refused},
      {"deleting a closed box", closed_box, "delete_boxes", {{"request", {{"box_local_ids", {"b0"}}}}},
       {{"request", {{"box_local_ids", {"b0"}}}}}, LanEffect::Writes},
      {"a new client", {}, "create_client", {{"request", client}}, {{"request", client}}, LanEffect::Writes},
      {"a client of an identification in use", stored_client, "create_client", {{"request", client}},
       {{"request", client}}, LanEffect::Refused},
      {"the clients page", stored_client, "get_clients", {{"page", 1}, {"perPage", 10}, {"search", "luis"}},
       {{"page", 1}, {"perPage", 10}, {"search", "luis"}}, LanEffect::Reads},
      {"a client search", stored_client, "search_clients", {{"query", "0912"}}, {{"query", "0912"}},
       LanEffect::Reads},
      {"the clients of the sale screen", stored_client, "fetch_clients", {{"search", "lu"}},
       {{"search", "lu"}}, LanEffect::Reads},
      {"a client's detail", stored_client, "get_client_detail", {{"localId", client_id}}, {{"localId", client_id}},
       LanEffect::Reads},
      {"the default client", stored_client, "save_default_client", {{"localId", client_id}},
       {{"localId", client_id}}, LanEffect::Writes},
      {"the point-of-sale settings", {}, "get_pos_local_settings", json::Json::object(), json::Json::object(),
       LanEffect::Reads},
      {"the point-of-sale settings changed", [&] { grant_both("setting_system"); }, "save_pos_local_settings",
       {{"settings", settings}}, {{"settings", settings}}, LanEffect::Writes},
      {"the offline switch", {}, "set_desktop_offline_mode", {{"enabled", true}}, {{"enabled", true}},
       LanEffect::Writes},
      {"whether all products show", {}, "get_show_all_products", "x", json::Json::object(), LanEffect::Reads},
      {"whether desktop users exist", {}, "has_desktop_users", nullptr, json::Json::object(), LanEffect::Reads},
      {"the invoice queue count", {}, "invoice_queue_count", nullptr, json::Json::object(), LanEffect::Reads},
      {"the sale screen's products", {}, "fetch_products",
       {{"warehouseId", kWarehouse}, {"page", 1}, {"perPage", 10}, {"search", "ag"}},
       {{"warehouseId", kWarehouse}, {"page", 1}, {"perPage", 10}, {"search", "ag"}}, LanEffect::Reads},
      {"a product by its code", {}, "find_product_by_exact_code", {{"warehouseId", kWarehouse}, {"code", "C9"}},
       {{"warehouseId", kWarehouse}, {"code", "C9"}}, LanEffect::Reads},
      {"a code's match", {}, "resolve_product_code_match", {{"warehouseId", kWarehouse}, {"code", "C1"}},
       {{"warehouseId", kWarehouse}, {"code", "C1"}}, LanEffect::Reads},
      {"products that cannot be sold", {}, "find_unsellable_products", {{"productIds", {9, 10, 77}}},
       {{"productIds", {9, 10, 77}}}, LanEffect::Reads},
      {"a product by id", {}, "get_product_by_id", {{"productId", 9}, {"warehouseId", kWarehouse}},
       {{"productId", 9}, {"warehouseId", kWarehouse}}, LanEffect::Reads},
      {"a product by id without a warehouse", {}, "get_product_by_id", {{"productId", 9}},
       {{"productId", 9}, {"warehouseId", 0}}, LanEffect::Reads},
      {"a product's information", {}, "get_product_info", {{"productId", 9}, {"warehouseId", kWarehouse}},
       {{"productId", 9}, {"warehouseId", kWarehouse}}, LanEffect::Reads},
      {"a line's stock", {}, "check_line_stock",
       {{"warehouseId", kWarehouse}, {"productId", 9}, {"quantity", 3}, {"saleUnitId", nullptr}},
       {{"warehouseId", kWarehouse}, {"productId", 9}, {"quantity", 3}}, LanEffect::Reads},
      {"a sale to take back", {}, "get_sale_for_return", {{"saleLocalId", "v2"}}, {{"saleLocalId", "v2"}},
       LanEffect::Reads},
      {"a sale named by a number", {}, "get_sale_for_return", {{"saleLocalId", 42}}, {{"saleLocalId", ""}},
       LanEffect::Refused},
      {"sales to take back", {}, "search_sales_for_return", {{"query", "v"}}, {{"query", "v"}}, LanEffect::Reads},
      {"a return's refunds", {}, "get_sale_return_payments", {{"saleReturnLocalId", "r1"}},
       {{"saleReturnLocalId", "r1"}}, LanEffect::Reads},
      {"the desktop users", {}, "list_users", json::Json::object(), json::Json::object(), LanEffect::Reads},
      {"signing an unknown sale", {}, "sign_invoice", {{"localUuid", "nada"}}, {{"localUuid", "nada"}},
       LanEffect::Refused},
      {"checking an unknown sale", {}, "check_invoice_status", {{"localUuid", "nada"}}, {{"localUuid", "nada"}},
       LanEffect::Refused},
      {"mailing an unknown sale", {}, "send_invoice_email", {{"saleLocalId", "nada"}, {"emails", {"a@b.ec"}}},
       {{"saleLocalId", "nada"}, {"emails", {"a@b.ec"}}}, LanEffect::Refused},
      {"signing a credit note of an unknown return", {}, "sign_credit_note", {{"returnLocalId", "nada"}},
       {{"returnLocalId", "nada"}}, LanEffect::Refused},
      {"checking a credit note of an unknown return", {}, "check_credit_note_status", {{"returnLocalId", "nada"}},
       {{"returnLocalId", "nada"}}, LanEffect::Refused},
      {"a return's credit-note documents", {}, "get_credit_note_docs", {{"returnLocalId", "r1"}},
       {{"returnLocalId", "r1"}}, LanEffect::Reads},
      {"a sale's withholding", [&] { grant_both("sales_retention_manage"); }, "get_sale_retention",
       {{"saleLocalId", "v2"}}, {{"saleLocalId", "v2"}}, LanEffect::Reads},
      {"the signature's state", {}, "get_local_signature", json::Json::object(), {{"issuerType", nullptr}},
       LanEffect::Reads},
      {"a product removed", [&] { grant_both("products_delete"); }, "delete_product",
       {{"request", {{"remote_id", 10}, {"device_id", "dev-1"}}}},
       {{"request", {{"remote_id", 10}, {"device_id", "dev-1"}}}}, LanEffect::Writes},
      {"a product removed without the permission",
       [&] { exec("UPDATE lan_sessions SET permissions_json = '[]' WHERE user_id = 7"); }, "delete_product",
       {{"request", {{"remote_id", 10}, {"device_id", "dev-1"}}}},
       {{"request", {{"remote_id", 10}, {"device_id", "dev-1"}}}}, LanEffect::Refused},
      {"products removed together", [&] { grant_both("products_delete"); }, "delete_products_bulk",
       {{"request", {{"remote_ids", {9, 10}}}}}, {{"request", {{"remote_ids", {9, 10}}}}}, LanEffect::Writes},
      {"the cash turn's mode", {}, "cash_cycle_state", {{"online", true}}, {{"online", true}}, LanEffect::Reads},
      {"opening a cash turn", {}, "cash_cycle_open", {{"warehouseId", kWarehouse}, {"cashManagementId", 2}},
       {{"warehouseId", kWarehouse}, {"cashManagementId", 2}}, LanEffect::Refused},
      {"closing a cash turn", open_box, "cash_cycle_close",
       {{"countedAmount", 10}, {"cashCounts", json::Json::array()}, {"reason", 4}},
       {{"countedAmount", 10.0}, {"cashCounts", json::Json::array()}, {"reason", ""}, {"confirmDifference", false}},
       LanEffect::Refused},
      {"the cash turn's accounts", {}, "cash_cycle_movement_accounts", json::Json::array(), json::Json::object(),
       LanEffect::Reads},
  };
  for (const auto& c : cases) expect_same_on_copies(c);
}

// The change counters are the process's own: read over the LAN and on the
// A terminal that lost a sale's answer and sends it again is answered as the
// first time, nothing stored twice; other content under its ids is refused.
TEST_F(LanDataStepsTest, ARetriedSaleIsAnsweredAsTheFirstCall) {
  // One object is used for both sendings, so the retry repeats the ids and the content exactly.
  const auto request = sale_request("v7", {line("l7", 9, 1, 10)}, {payment("p7", kCash, 10)});
  const auto first = lan_rpc("create_sale", request, m_cashier);
  ASSERT_EQ(first.value("ok", false), true) << first.dump();
  // Taken after the first sale is stored: from here on neither the retry nor the changed request
  // may alter a table.
  const std::string before = every_table();
  // The whole envelopes are compared, so the retry must return the same data as the first answer
  // and not merely an "ok".
  EXPECT_EQ(lan_rpc("create_sale", request, m_cashier), first);
  auto other = request;
  // One note on the payment is the whole difference, with the ids unchanged. That is enough to
  // make it another sale and not a retry.
  other["request"]["payments"][0]["notes"] = "otra";
  EXPECT_EQ(lan_rpc("create_sale", other, m_cashier)["error"],
            "Ya existe una venta guardada con el identificador v7 y otro contenido. Revisa la venta guardada antes de "
            "cobrarla de nuevo.");
  EXPECT_EQ(every_table(), before);
}

// page at one moment, they agree.
TEST_F(LanDataStepsTest, TheChangeCountersAreThePagesOwn) {
  // Makes a change first, so that there is a counter to compare; two empty answers would be equal
  // as well.
  ASSERT_TRUE(call("create_brand", {{"name", "Marca"}}).ok);
  const auto lan = lan_rpc("get_change_versions", nullptr, m_admin);
  ASSERT_EQ(lan.value("ok", false), true) << lan.dump();
  EXPECT_EQ(nlohmann::json::parse(lan["data"].dump()), nlohmann::json::parse(call("get_change_versions").json));
  EXPECT_FALSE(lan["data"].empty());
}

// While the server has active desktop users, a request without a session
// acts as nobody: it may ask what it needs to sign in, and nothing else.
TEST_F(LanDataStepsTest, WithoutASessionOnlyTheSignInQuestionsAnswer) {
  const std::string before = every_table();
  const json::Json client{{"name", "Luis"}, {"dni", "0912345678"}, {"dni_kind", "05"}, {"phone", nullptr},
                          {"email", nullptr}, {"adresse", nullptr}, {"device_id", "dev-1"}};
  struct Case {
    const char* cmd;
    json::Json args;
    // True for the commands a terminal needs before anybody has signed in, false for those that
    // act on behalf of someone.
    bool answered;
  };
  const Case cases[] = {
      {"cash_register_open", open_request(25, kWarehouse), false},
      {"create_sale", sale_request("v9", {line("l1", 9, 1, 10)}, {payment("p1", kCash, 10)}), false},
      {"create_client", {{"request", client}}, false},
      {"create_brand", {{"name", "Marca"}}, false},
      {"has_desktop_users", nullptr, true},
      {"get_update_state", nullptr, false},
      {"auth_session", nullptr, true},
      {"auth_login_pin", {{"pin", "111111"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const auto answer = lan_rpc(c.cmd, c.args, "");
    // The default is the opposite of what is expected, so an envelope without "ok" fails in both
    // kinds of case.
    EXPECT_EQ(answer.value("ok", !c.answered), c.answered) << answer.dump();
    if (!c.answered) {
      // The command does exist for terminals and is refused for want of a session; the text for an
      // unknown name would hide that and point to a wrong name.
      EXPECT_NE(answer.value("error", ""), "Comando '" + std::string(c.cmd) + "' no disponible por RPC LAN");
    }
  }
  // True is also the condition this test rests on: it describes a server that has active desktop
  // users.
  EXPECT_EQ(lan_rpc("has_desktop_users", nullptr, "")["data"], true);
  // Holds although the PIN login was answered and opened a session, because every_table() leaves
  // out the tables whose names begin with lan_.
  EXPECT_EQ(every_table(), before);
}

// Users and the company are changed over the LAN only with `users_manage`
// or `setting_system` in the session, and a PIN that does not read is not
// repeated in the answer.
TEST_F(LanDataStepsTest, UserAndCompanyChangesNeedTheirPermission) {
  exec("UPDATE lan_sessions SET permissions_json = '[\"users_manage\"]' WHERE user_id = 7");
  // The cashier's right differs from the real one in its capital letter alone, so the refusals
  // below also show that rights are compared exactly.
  exec("UPDATE lan_sessions SET permissions_json = '[\"Users_manage\"]' WHERE user_id = 8");
  const std::string before = every_table();
  const json::Json new_user{{"name", "Rosa"}, {"pin", "4321"}, {"role", "cashier"}};
  struct Case {
    const char* cmd;
    json::Json args;
  };
  const Case cases[] = {
      {"create_user", new_user},
      {"update_user", {{"id", 8}, {"name", "Otro"}, {"role", "cashier"}}},
      {"change_user_pin", {{"id", 8}, {"pin", "5555"}}},
      {"set_user_active", {{"id", 8}, {"active", false}}},
      {"sync_desktop_users", json::Json::object()},
      {"company_setup", {{"payload", json::Json::object()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // The same command from a signed-in user without the right and from nobody: the first is told
    // which permission is lacking, the second that there is no session.
    const std::string* sessions[] = {&m_cashier, &none_session()};
    for (const std::string* session : sessions) {
      const auto answer = lan_rpc(c.cmd, c.args, *session);
      const std::string refusal = std::string(c.cmd) == "company_setup"
                                      ? "No tienes permiso para modificar la configuración de la empresa."
                                      : "No tienes permiso para gestionar usuarios.";
      // Nobody is refused before any right is asked.
      EXPECT_EQ(answer.value("error", ""), session == &m_cashier ? refusal : "Sin sesion activa") << answer.dump();
    }
  }
  EXPECT_EQ(every_table(), before);

  // The PIN is sent as a number, which does not read as text. The whole message is compared: it
  // names the key and the two types but not the 4321.
  const auto bad_pin = lan_rpc("create_user", {{"name", "Rosa"}, {"pin", 4321}, {"role", "cashier"}}, m_admin);
  EXPECT_EQ(bad_pin.value("error", ""), "Dato inválido en «pin» del comando create_user: se esperaba un texto y llegó un número");
  EXPECT_EQ(every_table(), before);

  // The same arguments that were refused above, now with the session that holds users_manage: it
  // was the right that made the difference, not the request.
  const auto created = lan_rpc("create_user", new_user, m_admin);
  ASSERT_EQ(created.value("ok", false), true) << created.dump();
  EXPECT_EQ(created["data"]["name"], "Rosa");
  // Read after Rosa was added, so the terminal's list and the page's must both be up to date to
  // agree.
  const auto listed = lan_rpc("list_users", json::Json::array(), m_admin);
  EXPECT_EQ(nlohmann::json::parse(listed["data"].dump()), nlohmann::json::parse(call("list_users").json));
  EXPECT_EQ(lan_rpc("set_user_active", {{"id", 8}, {"active", false}}, m_admin).value("ok", false), true);
  EXPECT_EQ(text_of("SELECT is_active FROM desktop_users WHERE remote_id = 8"), "0");
}

// Several terminals, each with its own session, sell and read at once while
// the page reads: every request has its one answer, every accepted sale is
// stored once with its event, and the stock is what was not sold.
TEST_F(LanDataStepsTest, TerminalsSellingTogetherLoseNothing) {
  constexpr int kTerminals = 4;
  constexpr int kSalesEach = 5;
  // Read before the first sale, so the last check depends on the units sold here and not on a
  // fixed figure.
  const double stock_before = stock_of(9);
  struct Terminal {
    std::string token;
    std::string session;
  };
  std::vector<Terminal> terminals;
  // SetUp could ask for a pairing code without any right because no desktop user existed yet. Now
  // they do, and the page's user needs this one to get the codes below.
  grant({"setting_system"});
  for (int t = 0; t < kTerminals; ++t) {
    // A new code is asked for before each pairing, so no code is used for two terminals.
    const std::string code = json::Json::parse(call("lan_get_pairing_code").json).get<std::string>();
    Terminal terminal{lan_pair_token(m_port, code, fmt::format("carga-{}", t)), ""};
    ASSERT_FALSE(terminal.token.empty());
    terminal.session = lan_rpc_envelope(m_port, terminal.token, "auth_login_pin", {{"pin", "111111"}})["data"].value(
        "lan_session_token", "");
    ASSERT_FALSE(terminal.session.empty());
    terminals.push_back(terminal);
  }
  // Sized before the threads start. Each thread appends to its own inner list, and the outer one
  // does not grow while they run, so no lock is needed around the answers.
  std::vector<std::vector<json::Json>> answers(kTerminals);
  std::vector<std::thread> threads;
  for (int t = 0; t < kTerminals; ++t) {
    // `t` is captured by value: the loop goes on changing it while the thread runs, and by
    // reference a terminal could end up using another's session and ids.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSalesEach; ++i) {
        // Terminal 2's fourth sale is c2-3, with the line c2-3-l and the payment c2-3-p, so ids do
        // not collide between terminals or between sales.
        const std::string id = fmt::format("c{}-{}", t, i);
        const auto sale = sale_request(id.c_str(), {line((id + "-l").c_str(), 9, 1, 10)},
                                       {payment((id + "-p").c_str(), kCash, 10)});
        // A sale and a list are sent in turn, so the sales' answers stand at the even positions;
        // the count further down relies on it.
        answers[t].push_back(lan_rpc_envelope(m_port, terminals[t].token, "create_sale", sale, terminals[t].session));
        answers[t].push_back(
            lan_rpc_envelope(m_port, terminals[t].token, "get_sales", {{"perPage", 5}}, terminals[t].session));
      }
    });
  }
  int page_reads = 0;
  const json::Json page_list{{"page", 1}, {"perPage", 5}, {"search", ""}, {"sortBy", "date"}, {"sortOrder", "desc"}};
  // The page reads from this thread while the terminals sell, 4 x 5 = 20 times. Each accepted read
  // adds one, and the sum is checked after the join.
  for (int i = 0; i < kTerminals * kSalesEach; ++i) page_reads += call("get_sales", page_list).ok;
  // The answers are not looked at until every thread has ended; before that their lists could
  // still be growing.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(page_reads, kTerminals * kSalesEach);

  int accepted = 0;
  for (int t = 0; t < kTerminals; ++t) {
    // Two answers for each of the five sales make ten per terminal; fewer would mean a request
    // that got none.
    ASSERT_EQ(answers[t].size(), 2u * kSalesEach);
    for (std::size_t i = 0; i < answers[t].size(); ++i) {
      SCOPED_TRACE(fmt::format("terminal {} answer {}", t, i));
      ASSERT_TRUE(answers[t][i].contains("ok")) << answers[t][i].dump();
      EXPECT_EQ(answers[t][i]["ok"], true) << answers[t][i].dump();
      // Even positions are the sales, so the lists do not count as accepted ones.
      if (i % 2 == 0 && answers[t][i].value("ok", false)) ++accepted;
    }
  }
  EXPECT_EQ(accepted, kTerminals * kSalesEach);
  // The pattern matches the ids made by the threads and not the fixture's v1 and v2.
  EXPECT_EQ(count("sales", "local_id LIKE 'c%-%'"), accepted);
  EXPECT_EQ(count("sale_details", "sale_local_id LIKE 'c%-%'"), accepted);
  EXPECT_EQ(count("sync_events", "type = 'sale.created' AND local_entity_id LIKE 'c%-%'"), accepted);
  // Together with the count above, this shows one event per sale: 20 events could otherwise be two
  // for one sale and none for another.
  EXPECT_EQ(text_of("SELECT COUNT(DISTINCT local_entity_id) FROM sync_events WHERE type = 'sale.created' AND "
                    "local_entity_id LIKE 'c%-%'"),
            std::to_string(accepted));
  // Counts the sales of this test whose remote_ref is shared with another sale, including those
  // stored earlier. Sales without a reference are left out.
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sales WHERE local_id LIKE 'c%-%' AND remote_ref IS NOT NULL AND "
                    "remote_ref IN (SELECT remote_ref FROM sales GROUP BY remote_ref HAVING COUNT(*) > 1)"),
            "0");
  // Each sale takes one unit, so from a stock of 100 the 20 sales leave 80. Two sales working from
  // the same old figure would leave more.
  EXPECT_DOUBLE_EQ(stock_of(9), stock_before - accepted);
}

// A terminal learns the server's version, and a target never older than it.
TEST_F(LanDataStepsTest, TheUpdateStateNamesTheServersVersion) {
  const std::string own(kRunningVersion);
  struct Case {
    const char* stored;  // update_latest_version, or none
    std::string latest;  // answered
  };
  // With nothing stored, or with a version lower than the running one, the server names its own. A
  // higher one is passed on as it is written: "99.1" is not filled up to three parts.
  const Case cases[] = {{nullptr, own}, {"0.0.1", own}, {"0.3", own}, {"99.0.0", "99.0.0"}, {"99.1", "99.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    // Removed for each case, so the one without a stored version does not find what an earlier
    // case left.
    exec("DELETE FROM app_meta WHERE key = 'update_latest_version'");
    if (c.stored) {
      exec(fmt::format("INSERT INTO app_meta (key, value, updated_at) VALUES ('update_latest_version', '{}', 't')",
                       c.stored));
    }
    // Starts from the page's answer and replaces two keys, so the rest of the state must be the
    // same on both roads.
    auto expected = nlohmann::json::parse(call("get_update_state").json);
    expected["server_version"] = own;
    expected["latest_version"] = c.latest;
    const auto answer = lan_rpc("get_update_state", nullptr, m_admin);
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    EXPECT_EQ(nlohmann::json::parse(answer["data"].dump()), expected);
  }
}

// A name is matched byte for byte among the LAN rows: a page-only command,
// a case variant or a name with a space around it is not available.
TEST_F(LanDataStepsTest, OnlyExactLanNamesAreAvailable) {
  // The list mixes a page-only command, changed capitals, a space after or before a real name, and
  // an empty name. The refusal repeats the name as it was sent, with its capitals and spaces.
  for (const char* cmd : {"open_cloud_web", "AUTH_SESSION", "Get_brands", "get_brands ", " get_brands", ""}) {
    SCOPED_TRACE(std::string("'") + cmd + "'");
    const auto answer = lan_rpc(cmd, json::Json::object(), m_admin);
    EXPECT_EQ(answer.value("error", ""), "Comando '" + std::string(cmd) + "' no disponible por RPC LAN");
  }
}

// How the shared record reader takes a terminal's arguments, before the
// operation runs: an object by key, an array by position and of the record's
// length, nothing else; a record without fields takes any object or the
// empty array; a row that ignores its arguments takes anything.
TEST_F(LanDataStepsTest, ArgumentRecordsReadAsOneRecord) {
  // Stored before the tables are read, so the box belongs to the state that must be unchanged at
  // the end.
  insert_box("b1", kUser, "2025-03-02T08:00:00+00:00");
  const std::string before = every_table();
  struct Case {
    const char* cmd;
    json::Json args;
    const char* error;  // nullptr: answered; else the start of the refusal
  };
  // The record of create_brand has one field, so a list of two is too long and an empty one too
  // short, while get_cash_movements has none and accepts an empty list. Page 4294967296 is 2^32:
  // fetch_products refuses it as outside 32 bits, whereas get_sales cuts its page size down to
  // them.
  const Case cases[] = {
      {"create_brand", nullptr, "Dato inválido en los argumentos del comando create_brand: se esperaba un objeto y llegó un valor nulo"},
      {"create_brand", "Marca", "Dato inválido en los argumentos del comando create_brand: se esperaba un objeto y llegó un texto"},
      {"create_brand", json::Json::object(), "Dato inválido en «name» del comando create_brand: es obligatorio y no llegó"},
      {"create_brand", {{"name", 5}}, "Dato inválido en «name» del comando create_brand: se esperaba un texto y llegó un número"},
      {"create_brand", json::Json::array({"Marca", "Otra"}), "Dato inválido en los argumentos del comando create_brand: la lista trae 2 elementos, más de los esperados"},
      {"create_brand", json::Json::array(), "Dato inválido en los argumentos del comando create_brand: se esperaba una lista de 1 elemento y llegó una de 0"},
      {"get_box_report", {{"boxLocalId", nullptr}}, "Dato inválido en «boxLocalId» del comando get_box_report: se esperaba un texto y llegó un valor nulo"},
      {"list_boxes", {{"page", 1.5}}, "Dato inválido en «page» del comando list_boxes: se esperaba un número entero y llegó un número"},
      {"get_cash_movements", nullptr, "Dato inválido en los argumentos del comando get_cash_movements: se esperaba un objeto y llegó un valor nulo"},
      {"get_cash_movements", 3, "Dato inválido en los argumentos del comando get_cash_movements: se esperaba un objeto y llegó un número"},
      {"get_cash_movements", json::Json::array({1}), "Dato inválido en los argumentos del comando get_cash_movements: la lista trae 1 elementos, más de los esperados"},
      {"get_cash_movements", json::Json::object(), nullptr},
      {"get_cash_movements", {{"anything", 1}}, nullptr},
      {"get_cash_movements", json::Json::array(), nullptr},
      {"set_desktop_offline_mode", {{"enabled", "true"}}, "Dato inválido en «enabled» del comando set_desktop_offline_mode: se esperaba un valor lógico (true o false) y llegó un texto"},
      {"cash_cycle_close", {{"countedAmount", "10"}, {"cashCounts", json::Json::array()}},
       "invalid type: string \"10\", expected f64"},
      {"cash_cycle_close", {{"countedAmount", 10}}, "invalid type: null, expected a sequence"},
      {"cash_cycle_state", json::Json::object(), "Dato inválido en «online» del comando cash_cycle_state: es obligatorio y no llegó"},
      {"get_product_by_id", {{"productId", 9.0}}, "productId requerido"},
      {"get_product_info", {{"productId", 9}}, "warehouseId requerido"},
      {"get_product_info", {{"productId", "9"}, {"warehouseId", kWarehouse}}, "productId requerido"},
      {"fetch_products", {{"warehouseId", kWarehouse}, {"page", 4294967296}, {"perPage", 1}, {"search", ""}},
       "Dato inválido en «page» del comando fetch_products: se esperaba un número entero de -2147483648 a 2147483647 y llegó un número"},
      {"get_brands", nullptr, nullptr},
      {"get_brands", json::Json::array({1, 2}), nullptr},
      {"has_desktop_users", "x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const auto answer = lan_rpc(c.cmd, c.args, m_admin);
    // The answered cases check that the arguments were accepted, not what came back; the answers
    // themselves are compared with the page's in the tests on copies.
    if (c.error == nullptr) {
      EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    } else {
      EXPECT_EQ(answer.value("ok", true), false);
      // Compared by its beginning, so a refusal may go on after the text given in the case.
      EXPECT_TRUE(answer.value("error", "").starts_with(c.error)) << answer.value("error", "");
    }
  }
  EXPECT_EQ(every_table(), before);
}

// A direct key is a whole number of either sign (a product made here before
// the cloud numbered it has a negative id); a fraction, a text or a number
// past the 64-bit range names the key as missing.
TEST_F(LanDataStepsTest, DirectKeysAreWholeNumbersOfEitherSign) {
  // A product with a negative id, so that reading one can be told apart from finding nothing.
  add_product({.id = -7, .name = "Hecho aquí", .stock = 3.0});
  for (const std::int64_t id : {std::int64_t{9}, std::int64_t{-7}, std::int64_t{7}}) {
    SCOPED_TRACE(id);
    const json::Json args{{"productId", id}, {"warehouseId", kWarehouse}};
    const auto answer = lan_rpc("get_product_by_id", args, m_admin);
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    const auto on_page = call("get_product_by_id", args);
    ASSERT_TRUE(on_page.ok) << on_page.json;
    // The terminal must give what the page gives for the same id, whatever that is; the line after
    // the loop checks by name that -7 really finds its product.
    EXPECT_EQ(nlohmann::json::parse(answer["data"].dump()), nlohmann::json::parse(on_page.json));
  }
  // Sent without warehouseId, which this command allows a terminal to leave out.
  EXPECT_EQ(lan_rpc("get_product_by_id", {{"productId", -7}}, m_admin)["data"].value("name", ""), "Hecho aquí");
  // A fraction by its type although its value is whole, two texts, and 2^63, which is one more
  // than a signed 64-bit number can hold. None is rounded, converted or wrapped round to some
  // other product.
  const json::Json refused[] = {-7.0, "-7", "7", 9223372036854775808ull};
  for (const auto& id : refused) {
    SCOPED_TRACE(id.dump());
    const auto answer = lan_rpc("get_product_by_id", {{"productId", id}}, m_admin);
    EXPECT_EQ(answer.value("ok", true), false);
    EXPECT_EQ(answer.value("error", ""), "productId requerido");
  }
}

}  // namespace
}  // namespace mq::testing
