// Refund payments after a return's creation: the pending balance, the three
// amounts kept in step (payment rows, the return's paid amount and state, the
// sale's paid amount), the reference sequence, removal and the list.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "commands/selling/returns/return_fixture.hpp"

namespace mq::testing {
namespace {

// Each test starts with 60 pending on return "r1" (100 less the 40 of refund "pc") and 50 paid on
// sale "v1". The helpers below read back just these two rows, so a test that adds other sales or
// returns needs its own queries.
class ReturnPaymentsTest : public ReturnFixture {
 protected:
  void SetUp() override {
    ReturnFixture::SetUp();
    // A fatal failure in the base set-up returns from that function alone; without this check the
    // rows below would be written over a half-built fixture.
    if (HasFatalFailure()) return;
    // The clock is fixed because a new payment's date and created_at are compared literally.
    set_clock("2025-03-02T09:00:00+00:00");
    // Cash control is off so that refunds go through without an open box; the test of the box
    // turns it on.
    set_cash_control(0);
    // A sale of 100 whose return of 100 refunded 40 at creation.
    store_sale({.local_id = "v1", .grand_total = 100, .paid_amount = 50});
    // The 40 here and the amount of "pc" below must stay equal, as nothing derives one from the
    // other. The pending balance of 60 used throughout comes from these figures.
    store_return({.local_id = "r1", .sale_local_id = "v1", .grand_total = 100, .paid_amount = 40});
    store_refund({.local_id = "pc", .return_local_id = "r1", .amount = 40, .ref = "PAG-DR-000001"});
  }

  // Builds the command's arguments without rounding the amount, so a test can send fractions of a
  // cent. The optional bank account and notes are left out, and a test that wants them adds them
  // to the result.
  static json::Json pay(const char* return_id, double amount, std::int64_t method = kCard) {
    return {{"request", {{"sale_return_local_id", return_id}, {"amount", amount}, {"payment_method_id", method}}}};
  }
  // The sale's client, holding `credit` of store credit.
  void sale_of_client_with_credit(double credit) {
    add_client("cli-1", 901, "Cliente Uno", "0102030405");
    add_deposit("cli-1", credit);
    // The sale has to be linked to the client before a store-credit refund, as the credit is given
    // to the sale's client.
    exec("UPDATE sales SET client_local_id = 'cli-1' WHERE local_id = 'v1'");
  }
  // Reads the balance through the command, so it covers deposits and consumptions together. It
  // asks for "cli-1", which sale_of_client_with_credit creates.
  double credit() {
    return ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cli-1"}}).get<double>();
  }
  std::string return_state() {
    // SQLite writes a real as text with at least one decimal, hence "100.0 paid" and not "100
    // paid".
    return text_of("SELECT paid_amount || ' ' || payment_statut FROM sale_returns_local WHERE local_id = 'r1'");
  }
  double sale_paid() { return real_of("SELECT paid_amount FROM sales WHERE local_id = 'v1'"); }
};

// Follows both paid amounts through one refund and two removals. Paying 60 takes the return from
// 40 to 100 and the sale from 50 to 0. Removing "pc" leaves the return at 60 and lifts the sale to
// 40; removing the 60 leaves the return at 0 and gives the sale back 50, which makes 90.
TEST_F(ReturnPaymentsTest, PaysUpToTheBalanceAndRemovalsGiveItBack) {
  const std::string before = refund_dump();
  // 60.02 is two cents above the 60.00 pending, one more than the tolerance allows.
  EXPECT_EQ(refused("add_sale_return_payment", pay("r1", 60.02)),
            "El monto ($60.02) supera el saldo pendiente de la devolución ($60.00)");
  EXPECT_EQ(refund_dump(), before);

  // The bank account and the user exist so that the reply can carry their names, which it looks up
  // by remote id.
  exec("INSERT INTO bank_accounts_local (remote_id, empresa_id, nombre, updated_at) VALUES (5, 1, 'Pichincha', 'x')");
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
       "VALUES (7, 1, 'Ana', 'h', 'l', 'x')");
  auto request = pay("r1", 60);
  request["request"]["bank_account_id"] = 5;
  request["request"]["notes"] = "saldo";
  const auto paid = call("add_sale_return_payment", request);
  ASSERT_TRUE(paid.ok) << paid.json;
  const std::string id = json::parse(paid.json)->at("local_id").get<std::string>();
  // The whole reply is compared as text, so the order of the keys and the form of the numbers
  // (60.0, not 60) count as well as the values. The generated id is the one part taken from the
  // reply itself.
  EXPECT_EQ(paid.json, R"({"local_id":")" + id +
                           R"(","remote_id":null,"sale_return_local_id":"r1","date":"2025-03-02T09:00:00+00:00",)"
                           R"("ref_":"PAG-000001","payment_method_id":32,"payment_method_name":"Tarjeta",)"
                           R"("bank_account_id":5,"bank_account_name":"Pichincha","montant":60.0,"change":0.0,)"
                           R"("notes":"saldo","user_name":"Ana","box_id":null,"sync_status":"local",)"
                           R"("created_at":"2025-03-02T09:00:00+00:00"})");
  EXPECT_EQ(return_state(), "100.0 paid");
  EXPECT_EQ(text_of("SELECT refund_payment_method_id || '/' || refund_bank_account_id FROM sale_returns_local"),
            "32/5");
  EXPECT_EQ(sale_paid(), 0) << "the sale's paid amount never goes below 0";

  EXPECT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", "pc"}}).ok);
  EXPECT_EQ(return_state(), "60.0 partial");
  // "pc" was stored without a record of what it took from the sale, so its full 40 comes back; the
  // sale's total of 100 leaves room for it.
  EXPECT_EQ(sale_paid(), 40);
  EXPECT_EQ(text_of("SELECT refund_payment_method_id || '/' || refund_bank_account_id FROM sale_returns_local"),
            "32/5")
      << "a removal leaves the refund method alone";
  EXPECT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", id}}).ok);
  EXPECT_EQ(return_state(), "0.0 unpaid");
  EXPECT_EQ(sale_paid(), 90) << "the 60 took only the 50 the sale had paid";

  // A removed payment keeps its row and is marked in deleted_at, so a second removal does not find
  // it while the count below still sees both rows.
  EXPECT_EQ(refused("delete_sale_return_payment", {{"paymentLocalId", id}}), "Pago no encontrado");
  EXPECT_EQ(count("payment_sale_returns_local", "deleted_at IS NOT NULL"), 2);
}

// A later refund by the store-credit method goes into the client's store
// credit; removing it takes that back, and is refused once the client has
// spent it.
TEST_F(ReturnPaymentsTest, AStoreCreditRefundGoesToTheClientAndItsRemovalTakesItBack) {
  sale_of_client_with_credit(5);
  const std::string id = ok("add_sale_return_payment", pay("r1", 30, kStoreCredit))["local_id"].get<std::string>();
  EXPECT_EQ(credit(), 35);
  // The deposit points at the payment by kind and id, which ties the credit to the refund that
  // gave it. COALESCE is needed because joining a NULL with || would make the whole text NULL.
  EXPECT_EQ(text_of("SELECT kind || '|' || amount || '|' || reference_kind || '|' || reference_local_id || '|' || "
                    "COALESCE(payment_method_id, 'NULL') || '|' || COALESCE(box_id, 'NULL') FROM "
                    "advance_transactions_local WHERE kind = 'deposit' AND reference_kind IS NOT NULL"),
            "deposit|30.0|sale_return_payment|" + id + "|NULL|NULL");

  ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", id}}).ok);
  // The 30 is taken back out of 35, and the return drops from 70 to the 40 of "pc".
  EXPECT_EQ(credit(), 5);
  EXPECT_EQ(return_state(), "40.0 partial");

  // Spent meanwhile: the refund stays, with what it gave.
  const std::string spent = ok("add_sale_return_payment", pay("r1", 30, kStoreCredit))["local_id"].get<std::string>();
  // The client has 5 + 30 - 20 = 15 left, less than the 30 that the removal would have to take
  // back.
  exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "date, created_at) VALUES ('spent', 1, 'client', 'cli-1', 'consumption', 20, 'x', 'x')");
  // Taken after the consumption is inserted, so the comparison shows what the refused command did
  // and nothing else.
  const std::string before = refund_dump();
  EXPECT_EQ(refused("delete_sale_return_payment", {{"paymentLocalId", spent}}),
            "Saldo a favor insuficiente: disponible 15.00");
  EXPECT_EQ(refund_dump(), before);
  // A refund by another method moves no store credit.
  ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", "pc"}}).ok);
  // "pc" was paid in cash, so its removal passes although the credit could not cover its 40, and
  // the balance stays at 15.
  EXPECT_EQ(credit(), 15);
}

// The tolerance includes the full cent: 60.01 against 60.00 is accepted. The return keeps the real
// sum, 40 + 60.01 = 100.01, and is not cut to its total.
TEST_F(ReturnPaymentsTest, OneCentAboveTheBalancePasses) {
  ASSERT_TRUE(call("add_sale_return_payment", pay("r1", 60.01)).ok);
  EXPECT_EQ(return_state(), "100.01 paid");
  EXPECT_EQ(sale_paid(), 0);
}

// A refund is a cent figure: rounded once when accepted, half away from zero.
TEST_F(ReturnPaymentsTest, AHalfCentRefundIsRoundedOnce) {
  // 10.125 is exact in binary, so it is a true half cent: rounding to even would give 10.12,
  // rounding away from zero gives 10.13.
  const auto paid = call("add_sale_return_payment", pay("r1", 10.125));
  ASSERT_TRUE(paid.ok) << paid.json;
  EXPECT_EQ(json::parse(paid.json)->at("montant"), 10.13);
  // Leaving out "pc" picks the new row. The stored amount must be the rounded one, or the sums
  // below would drift from the reply.
  EXPECT_EQ(real_of("SELECT montant FROM payment_sale_returns_local WHERE deleted_at IS NULL AND local_id <> 'pc'"),
            10.13);
  // The return adds the same rounded figure: 40 + 10.13.
  EXPECT_EQ(return_state(), "50.13 partial");
  EXPECT_EQ(sale_paid(), 39.87);  // 50 - 10.13, in cents
}

// Each refund gives the sale back what it took off its paid amount, in any
// order of removal. A refund stored before refunds recorded that gives back
// its amount, but never lifts the sale's paid amount above the sale's total.
TEST_F(ReturnPaymentsTest, RemovingARefundGivesTheSaleBackWhatItTook) {
  store_sale({.local_id = "v2", .grand_total = 29.9, .paid_amount = 10});
  store_return({.local_id = "r2", .sale_local_id = "v2", .grand_total = 29.9});
  // Queries the sale anew at each call, so it can be used before and after every step.
  const auto paid_of_v2 = [&] { return real_of("SELECT paid_amount FROM sales WHERE local_id = 'v2'"); };
  // A refund of 23 finds just 10 paid on the sale and takes those 10, so its removal gives back 10
  // and not 23.
  const std::string big = ok("add_sale_return_payment", pay("r2", 23))["local_id"].get<std::string>();
  EXPECT_EQ(paid_of_v2(), 0);
  ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", big}}).ok);
  EXPECT_EQ(paid_of_v2(), 10);

  // The first refund takes 6 of the 10 and the second, though of 7, the 4 that remain. Removed in
  // the same order, they give back 6 and then 4.
  const std::string first = ok("add_sale_return_payment", pay("r2", 6))["local_id"].get<std::string>();
  const std::string second = ok("add_sale_return_payment", pay("r2", 7))["local_id"].get<std::string>();
  EXPECT_EQ(paid_of_v2(), 0);
  ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", first}}).ok);
  EXPECT_EQ(paid_of_v2(), 6);
  ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", second}}).ok);
  EXPECT_EQ(paid_of_v2(), 10);

  struct Case {
    const char* label;
    double sale_paid;
    double given_back;
  };
  // What comes back is the refund's 23, limited by the room up to the sale's total of 29.9. From 5
  // there is room for 24.9, so all 23 fit; from 20 there is room for 9.9; from 30 there is none,
  // and the paid amount is left where it was.
  const Case older[] = {
      {"room for all of it", 5, 23},
      {"up to the sale's total", 20, 9.9},
      {"a sale paid beyond its total", 30, 0},
  };
  for (const auto& c : older) {
    SCOPED_TRACE(c.label);
    exec(fmt::format("UPDATE sales SET paid_amount = {} WHERE local_id = 'v2'", c.sale_paid));
    // store_refund writes no record of what the refund took from the sale, which is what makes
    // this row stand for an older one.
    store_refund({.local_id = "old", .return_local_id = "r2", .amount = 23, .ref = "PAG-DR-000002"});
    ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", "old"}}).ok);
    // The expected sum is added in binary here and may differ in its last bits from the stored
    // figure, so the comparison allows for that.
    EXPECT_DOUBLE_EQ(paid_of_v2(), c.sale_paid + c.given_back);
    // The command leaves the row marked as removed; it is deleted for good so that the next case
    // can store "old" afresh.
    exec("DELETE FROM payment_sale_returns_local WHERE local_id = 'old'");
  }
}

// The one cent of tolerance is for all the refunds of a return together, and
// the balance is counted in cents.
TEST_F(ReturnPaymentsTest, RefundsNeverExceedTheReturnByMoreThanACent) {
  store_return({.local_id = "r46", .sale_local_id = "v1", .grand_total = 4.6, .paid_amount = 2.3});
  store_refund({.local_id = "p23", .return_local_id = "r46", .amount = 2.3, .ref = "PAG-DR-000002"});
  struct Case {
    const char* label;
    const char* return_id;
    double amount;
    // A null sentence stands for a refund that must pass.
    const char* sentence;  // none: accepted
  };
  // The cases run in order and build on each other. On "r46" 2.31 brings the paid sum to 4.61, one
  // cent over 4.60; the pending balance then reads 0.00, not -0.01, and one more cent is refused.
  // On "r1" the balance is paid first and the tolerance used after it, with the same end.
  const Case cases[] = {
      {"two cents above 2.30 pending", "r46", 2.32,
       "El monto ($2.32) supera el saldo pendiente de la devolución ($2.30)"},
      {"one cent above 2.30 pending", "r46", 2.31, nullptr},
      {"another cent once paid with its cent", "r46", 0.01,
       "El monto ($0.01) supera el saldo pendiente de la devolución ($0.00)"},
      {"the balance", "r1", 60, nullptr},
      {"the cent of tolerance", "r1", 0.01, nullptr},
      {"a second cent", "r1", 0.01, "El monto ($0.01) supera el saldo pendiente de la devolución ($0.00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case, because the accepted refunds change the tables.
    const std::string before = refund_dump();
    if (c.sentence) {
      EXPECT_EQ(refused("add_sale_return_payment", pay(c.return_id, c.amount)), c.sentence);
      EXPECT_EQ(refund_dump(), before);
    } else {
      EXPECT_TRUE(call("add_sale_return_payment", pay(c.return_id, c.amount)).ok);
    }
  }
  // The subquery sorts the returns before they are joined, so "r1" comes ahead of "r46".
  EXPECT_EQ(text_of("SELECT GROUP_CONCAT(local_id || ' ' || paid_amount || ' ' || payment_statut, ', ') FROM "
                    "(SELECT * FROM sale_returns_local ORDER BY local_id)"),
            "r1 100.01 paid, r46 4.61 paid");
}

TEST_F(ReturnPaymentsTest, RefusesWithoutWritingAnything) {
  // The other returns keep the default total of 100, so a refund of 5 fits their balance and the
  // refusal can come just from what is special about each. "r0" has nothing pending from the
  // start.
  store_return({.local_id = "r0", .sale_local_id = "v1", .grand_total = 0});
  store_return({.local_id = "rdel", .sale_local_id = "v1", .deleted_at = "2025-03-01"});
  store_return({.local_id = "rco", .sale_local_id = "v1", .empresa_id = 2});
  store_return({.local_id = "rwh", .sale_local_id = "v1", .warehouse_id = 9});
  struct Case {
    const char* label;
    json::Json args;
    std::string sentence;
  };
  // The amount is checked before the balance: zero on "r0" gets the sentence about the amount, and
  // 0.02 the one about the balance. A removed return and one of another company read the same as
  // one that does not exist.
  const Case cases[] = {
      {"zero", pay("r1", 0), "El monto del pago debe ser mayor a 0"},
      {"negative", pay("r1", -5), "El monto del pago debe ser mayor a 0"},
      {"zero with nothing pending", pay("r0", 0), "El monto del pago debe ser mayor a 0"},
      {"nothing pending", pay("r0", 0.02), "El monto ($0.02) supera el saldo pendiente de la devolución ($0.00)"},
      {"unknown return", pay("nope", 5), "Devolución no encontrada"},
      {"removed return", pay("rdel", 5), "Devolución no encontrada"},
      {"another company's return", pay("rco", 5), "Devolución no encontrada"},
      {"warehouse not usable", pay("rwh", 5), "El almacén no está disponible para esta empresa."},
      {"an unknown method", pay("r1", 5, 999), "Metodo de pago ID 999 no existe o esta inactivo"},
      {"an inactive method", pay("r1", 5, 33), "Metodo de pago ID 33 no existe o esta inactivo"},
  };
  // The method must exist but be inactive, so that its refusal differs in cause from that of 999;
  // it is added before the dump is taken.
  add_method(33, "Cheque viejo", "cheque", false);
  const std::string before = refund_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("add_sale_return_payment", c.args), c.sentence);
    EXPECT_EQ(refund_dump(), before);
  }
  // With 0.00 pending the tolerance still lets one cent through, where 0.02 was refused above.
  EXPECT_TRUE(call("add_sale_return_payment", pay("r0", 0.01)).ok) << "one cent of tolerance";
}

TEST_F(ReturnPaymentsTest, CashControlStampsTheOpenBox) {
  // Replaces the setting made in SetUp; with no box open the refund must be refused before it
  // writes.
  set_cash_control(1);
  const std::string before = refund_dump();
  EXPECT_EQ(refused("add_sale_return_payment", pay("r1", 10)),
            "Debe abrir la caja antes de registrar un pago de devolución");
  EXPECT_EQ(refund_dump(), before);
  // The box belongs to the fixture's user; the same request that was refused now passes.
  insert_box("caja-1", kUser, "2025-03-02T08:00:00+00:00");
  EXPECT_EQ(ok("add_sale_return_payment", pay("r1", 10))["box_id"], "caja-1");
  // The reference is still the first of the sequence, so the refused attempt used up no number.
  EXPECT_EQ(text_of("SELECT box_id FROM payment_sale_returns_local WHERE ref = 'PAG-000001'"), "caja-1");
}

TEST_F(ReturnPaymentsTest, ReferencesContinueOverEveryCompany) {
  store_return({.local_id = "rco", .sale_local_id = "v1", .empresa_id = 2});
  // The highest number belongs to a payment that is both removed and of another company, and it
  // still counts: the next reference is 10, not 1.
  store_refund({.local_id = "p9", .return_local_id = "rco", .amount = 1, .ref = "PAG-000009", .empresa_id = 2,
                .deleted_at = "2025-03-01"});
  EXPECT_EQ(ok("add_sale_return_payment", pay("r1", 1))["ref_"], "PAG-000010");
  EXPECT_EQ(ok("add_sale_return_payment", pay("r1", 1))["ref_"], "PAG-000011");
}

// Each command writes several tables. A trigger makes one of those writes fail, and the unchanged
// dump shows that the writes made before it were undone too.
TEST_F(ReturnPaymentsTest, AFailedWriteLeavesEveryTableAsItWas) {
  struct Case {
    const char* label;
    // The middle of the CREATE TRIGGER statement: the event and table at which the write fails.
    const char* trigger;
    const char* command;
    json::Json args;
    // The text before the colon tells which write failed; the "x" is the message the trigger
    // raises.
    std::string sentence;
  };
  const Case cases[] = {
      {"sale on add", "BEFORE UPDATE ON sales", "add_sale_return_payment", pay("r1", 10),
       "Error actualizando venta: x"},
      {"return on add", "BEFORE UPDATE ON sale_returns_local", "add_sale_return_payment", pay("r1", 10),
       "Error actualizando devolución: x"},
      {"payment on add", "BEFORE INSERT ON payment_sale_returns_local", "add_sale_return_payment", pay("r1", 10),
       "Error guardando pago: x"},
      {"sale on removal", "BEFORE UPDATE ON sales", "delete_sale_return_payment", {{"paymentLocalId", "pc"}},
       "Error actualizando venta: x"},
      {"return on removal", "BEFORE UPDATE ON sale_returns_local", "delete_sale_return_payment",
       {{"paymentLocalId", "pc"}}, "Error actualizando devolución: x"},
      {"payment on removal", "BEFORE UPDATE ON payment_sale_returns_local", "delete_sale_return_payment",
       {{"paymentLocalId", "pc"}}, "Error eliminando pago: x"},
      {"store credit on add", "BEFORE INSERT ON advance_transactions_local", "add_sale_return_payment",
       pay("r1", 10, kStoreCredit), "Error devolviendo saldo a favor: x"},
      {"store credit on removal", "BEFORE INSERT ON advance_transactions_local", "delete_sale_return_payment",
       {{"paymentLocalId", "to-credit"}}, "Error registrando consumo de saldo a favor: x"},
  };
  // The store-credit cases need a client on the sale. The opening credit is zero, so the balance
  // comes from the deposit inserted below.
  sale_of_client_with_credit(0);
  store_refund({.local_id = "to-credit", .return_local_id = "r1", .amount = 10, .ref = "PAG-000002"});
  // store_refund writes cash, so the method is changed here to make the removal of this refund
  // take store credit back.
  exec("UPDATE payment_sale_returns_local SET payment_method_id = 39 WHERE local_id = 'to-credit'");
  // The deposit matches the refund's 10. Without it the removal would be refused for lack of
  // credit and would not reach the insert that the trigger makes fail.
  exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "reference_kind, reference_local_id, date, created_at) "
       "VALUES ('given', 1, 'client', 'cli-1', 'deposit', 10, 'sale_return_payment', 'to-credit', 'x', 'x')");
  const std::string before = refund_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("CREATE TRIGGER fail_refund ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    // Dropped on each round, as the next case creates a trigger of the same name.
    exec("DROP TRIGGER fail_refund");
    EXPECT_EQ(refund_dump(), before);
  }
}

TEST_F(ReturnPaymentsTest, ListsLivePaymentsNewestDateFirst) {
  // "pa" and "pb" share their date, so created_at decides and the later "pb" comes first. "px" and
  // "py" have newer dates than both and would head the list if removed payments or those of
  // another company were let in.
  store_refund({.local_id = "pa", .return_local_id = "r1", .amount = 1, .ref = "PAG-000001",
                .date = "2025-03-03", .created_at = "2025-03-03T08:00:00+00:00"});
  store_refund({.local_id = "pb", .return_local_id = "r1", .amount = 1, .ref = "PAG-000002",
                .date = "2025-03-03", .created_at = "2025-03-03T09:00:00+00:00"});
  store_refund({.local_id = "px", .return_local_id = "r1", .amount = 1, .ref = "PAG-000003",
                .date = "2025-03-04", .deleted_at = "2025-03-04"});
  store_return({.local_id = "rco", .sale_local_id = "v1", .empresa_id = 2});
  store_refund({.local_id = "py", .return_local_id = "r1", .amount = 1, .ref = "PAG-000004",
                .date = "2025-03-05", .empresa_id = 2});
  // Reading the list goes with view permissions, which ReturnFixture's own grant of add and delete
  // does not include.
  grant({"Sale_Returns_view", "record_view"});
  const auto list = ok("get_sale_return_payments", {{"saleReturnLocalId", "r1"}});
  std::string order;
  for (const auto& row : list) order += row["local_id"].get<std::string>() + " ";
  EXPECT_EQ(order, "pb pa pc ");
  // The last row is "pc", the cash refund of the set-up.
  EXPECT_EQ(list[2]["payment_method_name"], "Efectivo");
  // As many keys as the reply to a new payment has.
  EXPECT_EQ(list[2].size(), 16u);
  // An unknown return gives an empty list and not a refusal.
  EXPECT_EQ(ok("get_sale_return_payments", {{"saleReturnLocalId", "nope"}}), json::Json::array());
}

}  // namespace
}  // namespace mq::testing
