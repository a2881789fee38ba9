// Later payments on purchases: the single payment capped at the balance, the
// batch that is stored whole or not at all, the box, store credit, and
// writes that fail half-way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

// The purchases cover the states a payment can meet: b1 open with a supplier, b2 open without one,
// one fully paid, one deleted and one of company 2. Supplier sup-1 holds a deposit of 500, enough
// for the store credit payments made here.
class PayablePaymentsTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    if (HasFatalFailure()) return;
    store_supplier({.local_id = "sup-1", .name = "Uno"});
    add_supplier_deposit("sup-1", 500);
    store_purchase({.local_id = "b1", .supplier_local_id = "sup-1", .invoice_number = "F-1"});
    store_purchase({.local_id = "b2", .grand_total = 40});
    store_purchase({.local_id = "pagada", .paid_amount = 100, .payment_statut = "paid"});
    store_purchase({.local_id = "borrada", .deleted_at = "x"});
    store_purchase({.local_id = "otra", .empresa_id = 2});
  }
  // Without a method the key is left out altogether, so these payments also cover the case where
  // no method is sent.
  static json::Json payment(const char* purchase, double amount, std::optional<std::int64_t> method = std::nullopt) {
    json::Json p{{"purchase_local_id", purchase}, {"amount", amount}, {"date", "2025-03-05"}};
    if (method) p["payment_method_id"] = *method;
    return p;
  }
  static json::Json single(json::Json p) { return json::Json{{"request", std::move(p)}}; }
  static json::Json batch(const std::vector<json::Json>& payments) {
    json::Json list = json::Json::array();
    for (const auto& p : payments) list.push_back(p);
    return json::Json{{"request", {{"payments", list}, {"device_id", "otro-equipo"}}}};
  }
  // Covers the purchase, its payments and the supplier credit, the three tables a payment can
  // change here. Equal dumps before and after a refusal mean that nothing was kept.
  std::string payment_dump() {
    return dump({"payment_purchases_local", "purchases_local", "advance_transactions_local"});
  }
  std::string purchase_state(const char* id) {
    return text_of(std::string("SELECT paid_amount || '|' || payment_statut FROM purchases_local WHERE local_id = '") +
                   id + "'");
  }
};

TEST_F(PayablePaymentsTest, SingleBooksAtMostTheOpenBalance) {
  // 150 against a balance of 100 books 100, and the purchase becomes paid. The excess is dropped
  // without an error, whereas a batch refuses the same excess.
  json::Json p = payment("b1", 150, kCash);
  p["bank_account_id"] = 7;
  p["notes"] = "abono";
  const json::Json answer = ok("register_payable_payment", single(p));
  // The id is generated by the command, so it is read from the answer and spliced into the
  // expected text.
  const std::string id = answer["payment_local_id"].get<std::string>();
  EXPECT_EQ(answer.dump(), R"({"payment_local_id":")" + id + R"(","purchase_local_id":"b1","supplier_name":"Uno",)"
                           R"("invoice_number":"F-1","date":"2025-03-05","amount":100.0,"payment_method_id":31,)"
                           R"("bank_account_id":7,"new_paid":100.0,"grand_total":100.0,"new_statut":"paid"})");
  // The stored row must agree with the answer. Its box is NULL because cash control is off in this
  // test.
  EXPECT_EQ(text_of("SELECT montant || '|' || notes || '|' || quote(box_id) || '|' || created_at || '|' || "
                    "sync_status FROM payment_purchases_local WHERE local_id = '" + id + "'"),
            std::string("100.0|abono|NULL|") + kNowText + "|local");
  EXPECT_EQ(purchase_state("b1"), "100.0|paid");
  // Kept as the page expects: a paid purchase still gets a payment row, of 0.
  const json::Json zero = ok("register_payable_payment", single(payment("pagada", 5)));
  EXPECT_EQ(zero["amount"], 0.0);
  // This purchase was stored without a supplier, and the answer shows a dash in place of the name.
  EXPECT_EQ(zero["supplier_name"], "\u2014");
  EXPECT_TRUE(zero["payment_method_id"].is_null());
  EXPECT_EQ(count("payment_purchases_local", "purchase_local_id = 'pagada' AND montant = 0"), 1);
  EXPECT_EQ(purchase_state("pagada"), "100.0|paid");
  // 39.9995 on a total of 40 leaves 0.0005 open, less than a cent, so the purchase counts as paid.
  ok("register_payable_payment", single(payment("b2", 39.9995)));
  EXPECT_EQ(text_of("SELECT payment_statut FROM purchases_local WHERE local_id = 'b2'"), "paid");
}

TEST_F(PayablePaymentsTest, RefusalsLeaveEveryRowAsItWas) {
  // The last argument makes method 33 inactive. The batch that uses it must be refused just like a
  // payment with method 999, which does not exist.
  add_method(33, "Cheque viejo", "cheque", false);
  struct Case {
    const char* label;
    const char* command;
    json::Json args;
    std::string sentence;
  };
  // In the batch cases the bad payment often follows good ones, so a refusal has to discard what
  // came before it. Two payments of 60 on 100 show that the check runs on the remaining balance:
  // the first leaves 40, and the message names 40.00.
  const Case cases[] = {
      {"single of 0", "register_payable_payment", single(payment("b1", 0)), "El monto debe ser mayor a 0"},
      {"single below 0", "register_payable_payment", single(payment("b1", -3)), "El monto debe ser mayor a 0"},
      {"single on a deleted purchase", "register_payable_payment", single(payment("borrada", 5)),
       "Compra no encontrada"},
      {"single on another company's", "register_payable_payment", single(payment("otra", 5)), "Compra no encontrada"},
      {"an empty batch", "register_batch_payable_payments", batch({}), "No se enviaron pagos para registrar"},
      {"two of 60 on 100", "register_batch_payable_payments", batch({payment("b1", 60), payment("b1", 60)}),
       "El monto excede el saldo pendiente para la compra b1: 40.00"},
      {"a cent over the balance", "register_batch_payable_payments", batch({payment("b1", 100.01)}),
       "El monto excede el saldo pendiente para la compra b1: 100.00"},
      {"a third of 0", "register_batch_payable_payments",
       batch({payment("b1", 1), payment("b2", 1), payment("b1", 0)}), "El monto de cada pago debe ser mayor a 0"},
      {"a deleted purchase in a batch", "register_batch_payable_payments",
       batch({payment("b1", 1), payment("borrada", 1)}), "Compra no encontrada: borrada"},
      {"store credit without supplier", "register_batch_payable_payments",
       batch({payment("b1", 1, kStoreCredit), payment("b2", 1, kStoreCredit)}),
       "Selecciona un proveedor para pagar con saldo a favor."},
      {"an unknown method", "register_payable_payment", single(payment("b1", 5, 999)),
       "Metodo de pago ID 999 no existe o esta inactivo"},
      {"an inactive method in a batch", "register_batch_payable_payments",
       batch({payment("b1", 1, kCash), payment("b2", 1, 33)}), "Metodo de pago ID 33 no existe o esta inactivo"},
  };
  // Taken once and compared after every refusal, so anything left by one case would also fail the
  // cases that follow.
  const std::string before = payment_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(payment_dump(), before);
  }
  // Cash control is now on and no box has been opened, so both commands must refuse a payment that
  // would otherwise be valid.
  set_cash_control(1);
  for (const char* command : {"register_payable_payment", "register_batch_payable_payments"}) {
    SCOPED_TRACE(command);
    // The two commands take different request shapes, a lone payment or a list of them.
    const json::Json args = std::string(command) == "register_payable_payment" ? single(payment("b1", 1))
                                                                                : batch({payment("b1", 1)});
    EXPECT_EQ(refused(command, args), "Debe abrir la caja antes de registrar el pago de una compra");
    EXPECT_EQ(payment_dump(), before);
  }
  // Cash control goes off again first, so that the missing box cannot be what refuses the payments
  // below.
  set_cash_control(0);
  sign_in(0, kUser);
  EXPECT_EQ(refused("register_batch_payable_payments", batch({payment("b1", 1)})), "Sin sesion activa");
  EXPECT_EQ(refused("register_payable_payment", single(payment("b1", 1))), "Sin sesion activa");
  EXPECT_EQ(payment_dump(), before);
}

TEST_F(PayablePaymentsTest, BatchSeesItsOwnPaymentsAndSharesOneBox) {
  insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00");
  // A box is open, but while cash control is off the payment must not be tied to it. These 10 also
  // count towards b2 later in the test.
  const json::Json off = ok("register_batch_payable_payments", batch({payment("b2", 10)}));
  EXPECT_EQ(text_of("SELECT quote(box_id) FROM payment_purchases_local WHERE local_id = '" +
                    off[0]["payment_local_id"].get<std::string>() + "'"),
            "NULL");
  set_cash_control(1);
  // The second payment on b1 is measured against the 40 that the first one leaves. Its 40.0009 is
  // over by 0.0009, which is tolerated and stored as 40. For b2 the earlier 10 plus 30 reach its
  // total of 40.
  const json::Json results =
      ok("register_batch_payable_payments", batch({payment("b1", 60), payment("b1", 40.0009), payment("b2", 30)}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["new_paid"], 60.0);
  EXPECT_EQ(results[1]["amount"], 40.0);
  EXPECT_EQ(results[1]["new_paid"], 100.0);
  EXPECT_EQ(results[1]["new_statut"], "paid");
  EXPECT_EQ(results[2]["new_statut"], "paid");
  // Exactly three rows name the box: the whole batch shares it, and the payment made before cash
  // control was on stays without one.
  EXPECT_EQ(count("payment_purchases_local", "box_id = 'box-1'"), 3);
  EXPECT_EQ(purchase_state("b1"), "100.0|paid");
  EXPECT_EQ(purchase_state("b2"), "40.0|paid");
  // Payments made this way put nothing in sync_events.
  EXPECT_EQ(count("sync_events"), 0);
}

TEST_F(PayablePaymentsTest, BatchDropsAnExcessWithinATenthOfACent) {
  // The excess of 0.0009 is forgiven and cut off, while 100.01 on the same balance is refused in
  // the test above.
  const json::Json results = ok("register_batch_payable_payments", batch({payment("b1", 100.0009)}));
  EXPECT_EQ(results[0]["amount"], 100.0);
  // The stored amount is compared as a number, so a leftover 0.0009 would fail here even if the
  // answer had been rounded.
  EXPECT_EQ(real_of("SELECT montant FROM payment_purchases_local"), 100.0);
  EXPECT_EQ(purchase_state("b1"), "100.0|paid");
}

TEST_F(PayablePaymentsTest, StoreCreditIsConsumedPerPayment) {
  // 120 is asked and 100 is owed, so only 100 of credit may be consumed; taking the requested 120
  // would cost the supplier 20 of its deposit.
  const json::Json answer = ok("register_payable_payment", single(payment("b1", 120, kStoreCredit)));
  // The consumption points to the payment, not to the purchase, and carries the current time where
  // the payment has its own date of 2025-03-05.
  EXPECT_EQ(text_of("SELECT entity_type || '|' || entity_local_id || '|' || amount || '|' || reference_kind || '|' || "
                    "reference_local_id || '|' || date FROM advance_transactions_local WHERE kind = 'consumption'"),
            "supplier|sup-1|100.0|purchase_payment|" + answer["payment_local_id"].get<std::string>() + "|" + kNowText);
}

// Each part blocks a different write: the payment, the credit consumption, then the purchase's
// paid amount.
TEST_F(PayablePaymentsTest, AFailedWriteLeavesNothingBehind) {
  const std::string before = payment_dump();
  refuse_inserts_into("payment_purchases_local");
  EXPECT_EQ(refused("register_batch_payable_payments", batch({payment("b2", 1)})),
            "Error guardando pago: escritura rechazada");
  // The earlier trigger has to go, or it would refuse the payment before the step tested next is
  // reached.
  exec("DROP TRIGGER refuse_insert_payment_purchases_local");
  refuse_inserts_into("advance_transactions_local");
  EXPECT_EQ(refused("register_payable_payment", single(payment("b1", 5, kStoreCredit))),
            "Error registrando consumo de saldo a favor: escritura rechazada");
  exec("DROP TRIGGER refuse_insert_advance_transactions_local");
  // The trigger fires for b2 alone. In the batch, b1 is paid first and its 5 must be taken back
  // when b2 fails.
  exec("CREATE TRIGGER refuse_b2 BEFORE UPDATE ON purchases_local WHEN old.local_id = 'b2' "
       "BEGIN SELECT RAISE(ABORT, 'compra bloqueada'); END");
  EXPECT_EQ(refused("register_batch_payable_payments", batch({payment("b1", 5), payment("b2", 5)})),
            "Error guardando lo pagado de la compra: compra bloqueada");
  EXPECT_EQ(refused("register_payable_payment", single(payment("b2", 5))),
            "Error guardando lo pagado de la compra: compra bloqueada");
  // One comparison at the end is enough, because anything left by one of the four refusals would
  // still be in the tables.
  EXPECT_EQ(payment_dump(), before);
}

// The purchase's paid amount, read and written after the payment's row,
// fails the payment named, and nothing stays.
TEST_F(PayablePaymentsTest, AFailedPaidAmountStepRefusesNamingIt) {
  // The first statement reads the total and the second writes the paid amount. Each is made to
  // fail in turn, and both must give the same sentence.
  for (const char* statement :
       {"SELECT grand_total FROM purchases_local WHERE local_id = ?1", "UPDATE purchases_local SET paid_amount"}) {
    SCOPED_TRACE(statement);
    for (const auto& [command, args] : {std::pair{"register_payable_payment", single(payment("b1", 5))},
                                        std::pair{"register_batch_payable_payments", batch({payment("b1", 5)})}}) {
      // Taken anew for each command, so a difference belongs to the command that just ran.
      const std::string before = payment_dump();
      std::string sentence;
      {
        // The inner block ends the fault before the tables are dumped, so the comparison below
        // runs on a database that works normally.
        FailingStatement failing(database(), statement);
        sentence = refused(command, args);
      }
      EXPECT_EQ(sentence, std::string("Error guardando lo pagado de la compra: ") + db::kWriteFaultMessage)
          << command;
      EXPECT_EQ(payment_dump(), before);
    }
  }
}

// Whose payment it is and what is owed are read honestly: a failed read
// refuses the payment, never books it as user 0 nor calls the purchase
// missing.
TEST_F(PayablePaymentsTest, AnUnreadableSessionOrPurchaseRefusesThePayment) {
  // Each entry holds a label, the table and column made unreadable, and the expected sentence.
  // User and company share one sentence because both come from the session.
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"the purchase", "purchases_local", "grand_total",
       "Error leyendo compra: la base de datos no autorizó la operación."},
  };
  for (const UnreadableColumn& read : reads) {
    // The single payment and the batch must answer an unreadable column in the same words, with
    // the same three tables watched as in payment_dump.
    expect_refused_while_unreadable(read, "register_payable_payment", single(payment("b1", 10, kCash)),
                                    {"payment_purchases_local", "purchases_local", "advance_transactions_local"});
    expect_refused_while_unreadable(read, "register_batch_payable_payments", batch({payment("b1", 10, kCash)}),
                                    {"payment_purchases_local", "purchases_local", "advance_transactions_local"});
  }
}

}  // namespace
}  // namespace mq::testing
