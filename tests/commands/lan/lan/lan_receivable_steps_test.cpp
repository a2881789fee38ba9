// Receivables, payment corrections and store credit run by a paired
// terminal: the page's answers and written rows on copies of one file, the
// session's user as the one who takes and corrects the money, and the
// balance commands' own argument texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/accounts/receivables/receivables_fixture.hpp"
#include "support/lan_page_roads.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs money commands as a terminal session and as the page over the same small set of debts:
// client c-1 owes 100 on s-1 and 40 on s-2. The first test compares both roads case by case, the
// second checks the refusal sentences, and the third changes the session's user to see whose name
// and box the money gets. These rights are the default for lan(), so a call that passes none of
// its own is not refused for lacking either. A test that adds payments or boxes does so before
// taking payment_dump(), or the later comparison would count its own rows as changes.
const std::set<std::string> kLanMoneyRights = {"payment_sales_edit", "payment_sales_delete"};

class LanReceivableStepsTest : public ReceivablesFixture {
 protected:
  void SetUp() override {
    ReceivablesFixture::SetUp();
    if (HasFatalFailure()) return;
    // A fixed clock, so that times stamped by the two roads do not differ merely because one ran
    // later.
    set_clock("2025-03-01T12:00:00+00:00");
    // The page's side of kLanMoneyRights. The two lists must name the same rights, or a comparison
    // would fail over a permission and not over the command.
    grant({"payment_sales_edit", "payment_sales_delete"});
    add_method(31, "Efectivo", "efectivo");
    add_method(34, "Tarjeta", "tarjeta");
    // Present for the deposit that tries to pay with store credit; the other cases use methods 31
    // and 34.
    add_method(35, "Saldo a favor", "saldo_favor");
    add_client("c-1", 5, "Luis", "0102030405");
    add_owing_sale({.id = "s-1", .total = 100, .client_id = 5, .client_local_id = "c-1"});
    // Of 60, 20 is paid, so 40 is still owed: a payment of 10 fits and one of 41 does not.
    add_owing_sale({.id = "s-2", .total = 60, .paid = 20, .state = "partial", .client_id = 5,
                    .client_local_id = "c-1"});
    // This is the 20 that s-2 shows as paid. It belongs to kUser, so kUser may correct it and user
    // 12 may not.
    add_payment({"p-own", "s-2", 34, 20, nullptr, "2025-02-02T10:00:00+00:00", kUser});
  }
  // As the terminal's session of `user` in company 1, or without a session
  // (nobody: user and company 0) on a server with active desktop users.
  std::string lan(const char* cmd, const Json& args, std::int64_t user = kUser,
                  std::set<std::string> rights = kLanMoneyRights) {
    return lan_row_as(app(), cmd, args, user, user == 0 ? 0 : kCompany, std::move(rights));
  }
  std::string on_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }
  // Names no user and no box, so both must come from whoever makes the call. The device is
  // "term-a" on both roads, which keeps it from being a difference between them.
  static Json payment(const char* sale, double amount, std::int64_t method = 34) {
    return Json{{"sale_local_id", sale}, {"payment_method_id", method}, {"amount", amount},
                {"change", 0},           {"date", "2025-03-01"},       {"device_id", "term-a"}};
  }
  // As with payment(), nothing here says who takes the money. Method 31 is cash; a case passes 35
  // to try store credit.
  static Json deposit(double amount, std::int64_t method = 31) {
    return Json{{"request",
                 {{"entity_type", "client"}, {"entity_local_id", "c-1"}, {"payment_method_id", method},
                  {"amount", amount}}}};
  }
};

TEST_F(LanReceivableStepsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  // Gives c-1 an earlier deposit of 15, so the movement and balance cases have something to read
  // and the new deposit of 12.5 starts from a balance that is not zero.
  exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "payment_method_id, user_id, date, created_at) VALUES ('a-1', 1, 'client', 'c-1', 'deposit', 15, 31, 7, "
       "'2025-02-01', '2025-02-01T10:00:00+00:00')");
  // The sales, amounts and methods all differ, so handling them in the wrong order or mixing their
  // fields would show. Both fit what is owed: 10 of 40 on s-2 and 30 of 100 on s-1.
  const Json two = Json{{"request",
                         {{"payments", Json::array({payment("s-2", 10), payment("s-1", 30, 31)})},
                          {"device_id", "term-a"}}}};
  // The last field is true where the request goes through and writes, and false for reads and
  // refusals. p-own is corrected in one case and deleted in the next, and s-2 is paid in another,
  // so the cases count on starting from the same data and not from what the case before left. A
  // new case that writes needs true here, and its tables in the list given to the copies below.
  const LanCompareCase cases[] = {
      {"the receivables page", "get_receivables",
       {{"search", ""}, {"page", 0}, {"perPage", 500}, {"sortBy", "date"}, {"sortOrder", "desc"}}, false},
      {"one client's receivables", "get_receivables_by_client", {{"clientId", 5}, {"clientLocalId", nullptr}}, false},
      {"no client named", "get_receivables_by_client", Json::object(), false},
      {"a sale's payments", "get_sale_payments", {{"saleLocalId", "s-2"}}, false},
      {"one payment", "register_receivable_payment", {{"request", payment("s-1", 25)}}, true},
      {"a payment over the balance", "register_receivable_payment", {{"request", payment("s-2", 41)}}, false},
      {"two payments in request order", "register_batch_payments", two, true},
      {"a corrected payment", "update_sale_payment",
       {{"request", {{"payment_local_id", "p-own"}, {"payment_method_id", 34}, {"amount", 15}}}}, true},
      {"a deleted payment", "delete_sale_payment", {{"paymentLocalId", "p-own"}}, true},
      {"the refused corrections", "get_payment_correction_notices", {{"unread", 1}}, false},
      {"a notice that is none", "dismiss_payment_correction_notice", {{"eventId", "nada"}}, false},
      {"a client's movements", "get_advances", {{"entityType", "client"}, {"entityLocalId", "c-1"}}, false},
      {"a deposit", "add_advance", deposit(12.5), true},
      {"a deposit paid with store credit", "add_advance", deposit(5, 35), false},
      {"one balance", "get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "c-1"}}, false},
      {"balances with a repeated and an unknown id", "get_advance_balances",
       {{"entityType", "client"}, {"localIds", Json::array({"c-1", "nadie", "c-1"})}}, false},
      {"no ids", "get_advance_balances", {{"entityType", "supplier"}, {"localIds", Json::array()}}, false},
  };
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"sales", "payment_sales", "advance_transactions_local", "sync_events",
                                  "payment_correction_restore"});
  expect_lan_matches_page(
      on_copy, cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); },
      [&](const char* cmd, const Json& args) { return on_page(cmd, args); });
  // The terminal may also send the keys by position; the page has no such form.
  EXPECT_EQ(lan("get_receivables", Json::array({"luis", 1, 10, "balance", "asc"})),
            lan("get_receivables",
                {{"search", "luis"}, {"page", 1}, {"perPage", 10}, {"sortBy", "balance"}, {"sortOrder", "asc"}}));
}

TEST_F(LanReceivableStepsTest, ArgumentsThatDoNotReadAreRefusedBeforeAnythingIsRead) {
  const std::string before = payment_dump();
  // The page number 2147483648 is one above the largest 32-bit integer. The balance commands check
  // in order: a kind that is absent or not a text is «requerido», then the kind itself must be
  // known, with case counting ("Client" is refused), and only then are the ids read. So "clients"
  // without localIds is refused for its kind, and a missing localIds is reported as a null, not as
  // a key that did not arrive. List positions count from 0, which makes the number in ["c-1", 2]
  // localIds[1].
  const LanRefusalCase cases[] = {
      {"get_receivables", {{"search", ""}, {"page", 1}, {"perPage", 20}, {"sortBy", "date"}},
       "Dato inválido en «sortOrder» del comando get_receivables: es obligatorio y no llegó"},
      {"get_receivables", {{"search", ""}, {"page", 2147483648LL}, {"perPage", 20}, {"sortBy", ""}, {"sortOrder", ""}},
       "Dato inválido en «page» del comando get_receivables: se esperaba un número entero de -2147483648 a 2147483647 y llegó un número"},
      {"get_receivables_by_client", {{"clientId", "5"}}, "Dato inválido en «clientId» del comando get_receivables_by_client: se esperaba un número entero y llegó un texto"},
      {"register_receivable_payment", {{"request", {{"sale_local_id", "s-1"}}}}, "Dato inválido en «request.payment_method_id» del comando register_receivable_payment: es obligatorio y no llegó"},
      {"register_batch_payments", Json::object(), "Dato inválido en «request» del comando register_batch_payments: es obligatorio y no llegó"},
      {"get_sale_payments", Json::array(), "Dato inválido en los argumentos del comando get_sale_payments: se esperaba una lista de 1 elemento y llegó una de 0"},
      {"update_sale_payment", {{"request", {{"payment_local_id", "p-own"}, {"amount", 1}}}},
       "Dato inválido en «request.payment_method_id» del comando update_sale_payment: es obligatorio y no llegó"},
      {"delete_sale_payment", {{"paymentLocalId", 3}}, "Dato inválido en «paymentLocalId» del comando delete_sale_payment: se esperaba un texto y llegó un número"},
      {"get_payment_correction_notices", "todo", "Dato inválido en los argumentos del comando get_payment_correction_notices: se esperaba un objeto y llegó un texto"},
      {"dismiss_payment_correction_notice", Json::object(), "Dato inválido en «eventId» del comando dismiss_payment_correction_notice: es obligatorio y no llegó"},
      {"get_advances", {{"entityType", "client"}}, "Dato inválido en «entityLocalId» del comando get_advances: es obligatorio y no llegó"},
      {"add_advance", {{"request", {{"entity_type", "client"}}}}, "Dato inválido en «request.entity_local_id» del comando add_advance: es obligatorio y no llegó"},
      {"get_advance_balance", {{"entityType", 1}}, "entityType requerido"},
      {"get_advance_balance", {{"entityType", "client"}}, "entityLocalId requerido"},
      {"get_advance_balance", {{"entityType", "Client"}, {"entityLocalId", "c-1"}}, "Tipo de entidad inválido: Client"},
      {"get_advance_balances", {{"localIds", Json::array()}}, "entityType requerido"},
      {"get_advance_balances", {{"entityType", "clients"}}, "Tipo de entidad inválido: clients"},
      {"get_advance_balances", {{"entityType", "client"}}, "Dato inválido en «localIds» del comando get_advance_balances: se esperaba una lista y llegó un valor nulo"},
      {"get_advance_balances", {{"entityType", "client"}, {"localIds", Json::array({"c-1", 2})}},
       "Dato inválido en «localIds[1]» del comando get_advance_balances: se esperaba un texto y llegó un número"},
  };
  // Runs with the default user and rights, so a refusal here comes from the arguments and not from
  // the session.
  expect_lan_refusals(cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); });
  EXPECT_EQ(payment_dump(), before);
}

TEST_F(LanReceivableStepsTest, MoneyIsTakenAndCorrectedAsTheSessionUser) {
  // With cash control on, taking money needs an open box; the refusals of user 12 below depend on
  // it.
  set_cash_control(1);
  // Only kUser has a box at first. If a command looked up the box of the page's user, user 12's
  // payment would pass instead of being refused.
  insert_box("box-7", kUser, "2025-03-01T08:00:00+00:00");
  // A payment of user 12's own, stored before the dump and deleted at the end to show that the
  // ownership rule lets its owner through.
  add_payment({"p-other", "s-2", 34, 5, nullptr, "2025-02-03T10:00:00+00:00", 12});
  const std::string before = payment_dump();

  // Without a session nothing is taken, whoever is signed in on the page.
  struct Refusal {
    const char* label;
    const char* cmd;
    Json args;
    std::int64_t user;
    std::string error;
  };
  // User 0 stands for no session, and lan() then sends company 0 too. Sentences are compared
  // whole, so the accent counts: the correction answers «sesión» where the payments and the
  // deposit answer «sesion».
  const Refusal refusals[] = {
      {"a payment without a session", "register_receivable_payment", {{"request", payment("s-1", 5)}}, 0,
       "Sin sesion activa"},
      {"a batch without a session", "register_batch_payments",
       {{"request", {{"payments", Json::array({payment("s-1", 5)})}, {"device_id", "term-a"}}}}, 0,
       "Sin sesion activa"},
      {"a deposit without a session", "add_advance", deposit(5), 0, "Sin sesion activa"},
      {"a correction without a session", "delete_sale_payment", {{"paymentLocalId", "p-own"}}, 0,
       "Sin sesión activa"},
      {"a payment of user 7 corrected by user 12", "update_sale_payment",
       {{"request", {{"payment_local_id", "p-own"}, {"payment_method_id", 34}, {"amount", 1}}}}, 12,
       "Solo puedes corregir tus propios pagos."},
      {"user 12 without a box of their own", "register_receivable_payment", {{"request", payment("s-1", 5)}}, 12,
       "Debe abrir la caja antes de registrar un cobro"},
      {"a deposit of user 12 without a box of their own", "add_advance", deposit(5), 12,
       "Debe abrir la caja antes de registrar un anticipo"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(lan(r.cmd, r.args, r.user), "error: " + r.error);
  }
  // User 12 holds the right to edit but not to delete. The payment is also another user's, yet the
  // answer is about the permission, so the right is asked before the ownership.
  EXPECT_EQ(lan("delete_sale_payment", {{"paymentLocalId", "p-own"}}, 12, {"payment_sales_edit"}),
            "error: No tienes permiso para corregir pagos.");
  EXPECT_EQ(payment_dump(), before);

  // With their own box, user 12's money lands in it under their name, not
  // in the box of the page's signed-in user.
  insert_box("box-12", 12, "2025-03-01T09:00:00+00:00");
  // The same user and sale as in the refusal above, with only the box added. A refusal would not
  // parse as JSON, so the test would stop here.
  const Json taken = Json::parse(lan("register_receivable_payment", {{"request", payment("s-1", 5, 31)}}, 12));
  // User and box are read from the stored row, since the answer alone would not show under whose
  // name the money was kept.
  EXPECT_EQ(text_of("SELECT user_id || ' ' || box_id FROM payment_sales WHERE local_id = '" +
                    taken["payment_local_id"].get<std::string>() + "'"),
            "12 box-12");
  const Json deposited = Json::parse(lan("add_advance", deposit(7), 12));
  // Exactly 7: this test stores no earlier deposit, and the refused deposits of 5 must have added
  // nothing.
  EXPECT_EQ(deposited["new_balance"], 7);
  EXPECT_EQ(text_of("SELECT user_id || ' ' || box_id FROM advance_transactions_local WHERE local_id = '" +
                    deposited["local_id"].get<std::string>() + "'"),
            "12 box-12");
  // The same command that was refused for p-own, now on user 12's own payment and with both
  // rights.
  const Json corrected = Json::parse(lan("delete_sale_payment", {{"paymentLocalId", "p-other"}}, 12));
  EXPECT_EQ(corrected["payment_local_id"], "p-other");
}

}  // namespace
}  // namespace mq::testing
