// What a sale's money may be on every road that writes it, the page's and a
// paired terminal's: store credit is spent only up to what its holder has,
// to the cent; a refunded share is not owed again; change is never below
// zero; and a terminal's money arguments read as the page's do.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// A page command or the same command of a terminal, answered as text.
enum class Road { Page, Lan };

// Runs the commands that move money on two roads, the page's and a paired terminal's, and checks
// what they refuse and that a refusal leaves the stored rows untouched. The answer method hides
// the road and gives back text, so one table of cases can serve both. Most checks take money_rows
// before a call and compare it afterwards, which also lets cases follow one another on the same
// database. The fixture gives a client and a supplier 9.99 of credit each, one cent less than the
// 10.00 that the credit cases try to spend.
class SaleMoneyRoadsTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    // Fatal failures in the base SetUp do not stop this function by themselves, and the steps
    // below need its database.
    if (HasFatalFailure()) return;
    grant({"Sale_Returns_add", "Sale_Returns_delete"});
    set_cash_control(0);
    add_purchase_catalogue();
    // The stock of 100 is far above what the tests sell, so no sale is refused for lack of it.
    add_product({.id = 20, .name = "Jabón", .stock = 100});
    add_client("cli-saldo", 701, "Marta Mora", "0102030405");
    add_deposit("cli-saldo", 9.99);
    store_supplier({.local_id = "sup-1", .name = "Proveedor Uno"});
    add_supplier_deposit("sup-1", 9.99);
  }

  // The terminal's user sees the page user's sales, so a settled one is
  // refused for what it owes, not as out of view.
  std::string answer(Road road, const char* cmd, const Json& args) {
    // Both roads end in the same kind of text, with a refusal written as "error: " and its
    // message, so their answers can be compared directly.
    if (road == Road::Page) return page_answer_text(call(cmd, args));
    return run_lan_row_compared(app(), cmd, args,
                                {.device_id = "terminal-3",
                                 .permissions = {"Purchases_add", "record_view"},
                                 .user_id = 12,
                                 .empresa_id = kCompany});
  }

  // A stored sale of 10.00 of the client with nothing paid.
  void owing_sale(const std::string& id) {
    add_sale(id.c_str(), kUser, "2025-03-01T09:00:00+00:00", 10);
    // Credit belongs to a client, so the sale has to be tied to the one with the deposit before
    // store credit can be tried on it.
    exec("UPDATE sales SET client_local_id = 'cli-saldo' WHERE local_id = '" + id + "'");
  }

  // The arguments of add_sale_payment, flat and in camel case. The receivable commands take the
  // same facts in snake case, with a date and a device, inside a request object that the caller
  // adds.
  static Json later_payment(const std::string& sale, std::int64_t method, double amount) {
    return Json{{"saleLocalId", sale}, {"paymentMethodId", method}, {"amount", amount}, {"change", 0}};
  }
  static Json receivable(const std::string& sale, std::int64_t method, double amount) {
    return Json{{"sale_local_id", sale}, {"payment_method_id", method}, {"amount", amount}, {"change", 0},
                {"date", "2025-03-01"},  {"device_id", "any"}};
  }

  // A picture of the tables that these commands write, sync events included, so that a refused
  // command which still queued something to send would show up. A table that is not named here is
  // not covered by the comparisons.
  std::string money_rows() {
    return dump({"sales", "payment_sales", "advance_transactions_local", "purchases_local", "payment_purchases_local",
                 "sale_returns_local", "payment_sale_returns_local", "sync_events"});
  }
  double credit_of(const char* type, const char* holder) {
    return ok("get_advance_balance", {{"entityType", type}, {"entityLocalId", holder}}).get<double>();
  }
};

TEST_F(SaleMoneyRoadsTest, StoreCreditIsSpentOnlyToTheCentItsHolderHas) {
  // The arguments are built by a function because each case needs ids of its own, and the cases
  // that pay a stored sale must name the one created just before.
  struct Case {
    const char* label;
    Road road;
    const char* cmd;
    std::function<Json(const std::string&)> args;  // for a fresh id
    bool owing;                                    // a sale of 10.00 stored first under that id
    const char* holder;
  };
  const auto new_sale = [](const std::string& id) {
    Json args = sale_request(id.c_str(), {line((id + "-d").c_str(), 20, 1, 10)},
                             {payment((id + "-c").c_str(), kStoreCredit, 10)});
    // The client is what makes the payment draw on the deposit of 9.99.
    args["request"]["sale"]["client_local_id"] = "cli-saldo";
    return args;
  };
  // The id is not used: the purchase refers to the supplier alone, and no sale is stored for it.
  const auto purchase = [](const std::string&) {
    Json args = purchase_request({purchase_line(10, 1, 10)}, {purchase_payment(kStoreCredit, 10)}, 10);
    args["request"]["supplier_local_id"] = "sup-1";
    return args;
  };
  const Case cases[] = {
      {"a new sale", Road::Page, "create_sale", new_sale, false, "client"},
      {"a terminal's new sale", Road::Lan, "create_sale", new_sale, false, "client"},
      {"a later payment", Road::Page, "add_sale_payment",
       [](const std::string& id) { return later_payment(id, kStoreCredit, 10); }, true, "client"},
      {"a terminal's later payment", Road::Lan, "add_sale_payment",
       [](const std::string& id) { return later_payment(id, kStoreCredit, 10); }, true, "client"},
      {"a receivable payment", Road::Page, "register_receivable_payment",
       [](const std::string& id) { return Json{{"request", receivable(id, kStoreCredit, 10)}}; }, true, "client"},
      {"a terminal's receivable payment", Road::Lan, "register_receivable_payment",
       [](const std::string& id) { return Json{{"request", receivable(id, kStoreCredit, 10)}}; }, true, "client"},
      {"a grouped collection", Road::Page, "register_batch_payments",
       [](const std::string& id) {
         // A group with a single payment is enough to reach the same limit.
         return Json{{"request", {{"payments", Json::array({receivable(id, kStoreCredit, 10)})}, {"device_id", "x"}}}};
       },
       true, "client"},
      {"a purchase", Road::Page, "create_purchase", purchase, false, "supplier"},
      {"a terminal's purchase", Road::Lan, "create_purchase", purchase, false, "supplier"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("credito-{}", ++n);
    // The sale is stored before the picture is taken, so that it does not count as a change made
    // by the refused command.
    if (c.owing) owing_sale(id);
    const std::string before = money_rows();
    // 10.00 against 9.99 is one cent short, so a check that allowed a cent of tolerance would fail
    // here. No case spends anything, which is why each of them still finds 9.99 available.
    EXPECT_EQ(answer(c.road, c.cmd, c.args(id)), "error: Saldo a favor insuficiente: disponible 9.99");
    EXPECT_EQ(money_rows(), before);
  }
  // The balances are also read through their own command, to show that the refusals left both
  // holders' credit whole.
  EXPECT_EQ(credit_of("client", "cli-saldo"), 9.99);
  EXPECT_EQ(credit_of("supplier", "sup-1"), 9.99);
}

// A sale of 5 units at 2.00 is paid in full with 10.00 in cash, and then 2 units are returned for
// 4.00. What remains is a sale of 6.00 with 6.00 paid, so nothing is owed.
TEST_F(SaleMoneyRoadsTest, ARefundedShareIsNotOwedAgain) {
  ok("create_sale", sale_request("v-dev", {line("v-dev-d", 20, 5, 2)}, {payment("v-dev-e", kCash, 10)}));
  // The return is partial, and its refund of 4.00 equals the value of the goods returned: 2 units
  // at 2.00.
  json::Json returned{
      {"sale_return",
       {{"local_id", "r-dev"}, {"date", "2025-03-01"}, {"warehouse_id", kWarehouse}, {"sale_local_id", "v-dev"},
        {"client_id", 0}, {"receipt_type", "x"}, {"doc_mod_kind", "x"}, {"sub_total", 4.0}, {"tax_net", 0.0},
        {"grand_total", 4.0}, {"tax_rate", 0.0}, {"discount", 0.0}, {"shipping", 0.0}, {"statut", "x"},
        {"type_return", "x"}, {"refund_payment_method_id", kCash}}},
      {"details", Json::array({Json{{"local_id", "r-dev-d"}, {"sale_detail_local_id", "v-dev-d"}, {"product_id", 20},
                                    {"sale_unit_id", nullptr}, {"quantity", 2.0}, {"unit_price", 2.0},
                                    {"total", 4.0}, {"tax_net", 0.0}, {"tax_method", "1"}, {"discount", 0.0},
                                    {"discount_method", "2"}}})},
      {"is_total", false},
      {"device_id", "x"},
      {"refund_amount", 4.0}};
  ok("create_sale_return", Json{{"request", returned}});

  const Json detail = ok("get_sale_detail", {{"localId", "v-dev"}});
  // The refund comes off the payments: 10 - 4 = 6. Setting that 6 against the original 10 would
  // bring back a debt of 4, so the returned goods have to come off the total as well.
  EXPECT_EQ(detail["paid_amount"].get<double>(), 6);
  EXPECT_EQ(detail["balance"].get<double>(), 0);
  EXPECT_EQ(detail["payment_statut"], "paid");
  const Json listed = ok("get_sales", {{"page", 1}, {"perPage", 20}, {"search", "v-dev"}, {"sortBy", "date"}, {"sortOrder", "desc"}});
  ASSERT_EQ(listed["sales"].size(), 1u);
  // The detail, the list and the receivables each answer with a balance of their own, so all three
  // are checked for the same sale.
  EXPECT_EQ(listed["sales"][0]["balance"].get<double>(), 0);
  const Json owing = ok("get_receivables", {{"search", ""}, {"page", 1}, {"perPage", 20}, {"sortBy", "balance"},
                                            {"sortOrder", "desc"}});
  EXPECT_EQ(owing["total"], 0) << owing.dump();

  struct Case {
    const char* label;
    Road road;
    const char* cmd;
    Json args;
    std::string refusal;
  };
  // Each case tries to collect exactly the refunded 4.00, the amount that would pass if the refund
  // were counted as debt again. The grouped collection names the sale in its message, since a
  // group can hold several.
  const Case cases[] = {
      {"a later payment", Road::Page, "add_sale_payment", later_payment("v-dev", kCash, 4),
       "El monto excede el saldo pendiente: 0.00"},
      {"a terminal's later payment", Road::Lan, "add_sale_payment", later_payment("v-dev", kCash, 4),
       "El monto excede el saldo pendiente: 0.00"},
      {"a receivable payment", Road::Page, "register_receivable_payment",
       {{"request", receivable("v-dev", kCash, 4)}}, "El monto excede el saldo pendiente: 0.00"},
      {"a terminal's receivable payment", Road::Lan, "register_receivable_payment",
       {{"request", receivable("v-dev", kCash, 4)}}, "El monto excede el saldo pendiente: 0.00"},
      {"a grouped collection", Road::Page, "register_batch_payments",
       {{"request", {{"payments", Json::array({receivable("v-dev", kCash, 4)})}, {"device_id", "x"}}}},
       "El monto excede el saldo pendiente para la venta v-dev: 0.00"},
  };
  // Taken after the sale and its return, so the comparisons cover the refused payments alone.
  const std::string before = money_rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(answer(c.road, c.cmd, c.args), "error: " + c.refusal);
    EXPECT_EQ(money_rows(), before);
  }
}

// One cent below zero is already refused, on both roads. The same sale id is used in every
// attempt, which works because a refused sale leaves no row behind.
TEST_F(SaleMoneyRoadsTest, ChangeAtTheSaleIsNeverBelowZero) {
  for (const Road road : {Road::Page, Road::Lan}) {
    SCOPED_TRACE(road == Road::Page ? "page" : "terminal");
    const std::string before = money_rows();
    const Json args = sale_request("v-vuelto", {line("v-vuelto-d", 20, 1, 10)},
                                   {payment("v-vuelto-e", kCash, 10, -0.01)});
    EXPECT_EQ(answer(road, "create_sale", args), "error: El vuelto de un pago no puede ser negativo");
    EXPECT_EQ(money_rows(), before);
  }
  // Handed over above the amount: taken as it came.
  ok("create_sale",
     sale_request("v-vuelto", {line("v-vuelto-d", 20, 1, 10)}, {payment("v-vuelto-e", kCash, 10, 2.5)}));
  // The change is stored as sent, 2.5, beside a payment of 10 for a sale of 10.
  EXPECT_EQ(text_of("SELECT change_amount FROM payment_sales WHERE local_id = 'v-vuelto-e'"), "2.5");
}

// The page's answer is checked against the expected text first, and the terminal's is then held to
// the page's, so the two cannot drift apart in their wording.
TEST_F(SaleMoneyRoadsTest, ATerminalsMoneyArgumentsReadAsThePages) {
  // The sale owes 10.00 and the base payment is for 4, so the one thing wrong in a payment case is
  // the argument that it changes.
  owing_sale("v-args");
  const Json base = later_payment("v-args", kCash, 4);
  // Works on a copy, so one case's bad value does not reach the next.
  const auto with = [&base](const char* key, const Json& value) {
    Json args = base;
    args[key] = value;
    return args;
  };
  Json no_change = base;
  // A missing key is a case apart from a null one, with a message of its own.
  no_change.erase("change");
  struct Case {
    const char* label;
    const char* cmd;
    Json args;
    const char* refusal;
  };
  // Nothing is converted: the text "4" is not read as 4, true is not 1, and a null change is not
  // taken as 0.
  const Case cases[] = {
      {"change as text", "add_sale_payment", with("change", "1"),
       "Dato inválido en «change» del comando add_sale_payment: se esperaba un número y llegó un texto"},
      {"change true", "add_sale_payment", with("change", true), "Dato inválido en «change» del comando add_sale_payment: "},
      {"change null", "add_sale_payment", with("change", nullptr), "Dato inválido en «change» del comando add_sale_payment: "},
      {"change a list", "add_sale_payment", with("change", Json::array()), "Dato inválido en «change» del comando add_sale_payment: "},
      {"change an object", "add_sale_payment", with("change", Json::object()), "Dato inválido en «change» del comando add_sale_payment: "},
      {"change missing", "add_sale_payment", no_change,
       "Dato inválido en «change» del comando add_sale_payment: es obligatorio y no llegó"},
      {"amount as text", "add_sale_payment", with("amount", "4"),
       "Dato inválido en «amount» del comando add_sale_payment: se esperaba un número y llegó un texto"},
      {"counted cash as text", "cash_register_close", {{"countedCash", "12.50"}, {"cashCounts", Json::array()}},
       "Dato inválido en «countedCash» del comando cash_register_close: se esperaba un número y llegó un texto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One case closes the cash register, so the boxes are added to the tables compared.
    const std::string before = money_rows() + dump({"boxes_local"});
    const std::string page = answer(Road::Page, c.cmd, c.args);
    // Some cases give just the start of the message, so the page is matched by prefix; the
    // terminal's answer below has to be equal in full.
    EXPECT_TRUE(page.starts_with(std::string("error: ") + c.refusal)) << page;
    EXPECT_EQ(answer(Road::Lan, c.cmd, c.args), page);
    EXPECT_EQ(money_rows() + dump({"boxes_local"}), before);
  }
}

}  // namespace
}  // namespace mq::testing
