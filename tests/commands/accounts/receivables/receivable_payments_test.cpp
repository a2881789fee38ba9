// Payments on sales that owe: the balance and its noise, the payment state,
// the method check of the single road, store credit, the outbox event and its
// hash, the grouped collection as one transaction, and failures that must
// leave nothing behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>

#include "commands/accounts/receivables/receivables_fixture.hpp"

namespace mq::testing {
namespace {

// Drives register_receivable_payment and register_batch_payments, then reads the answer and the
// tables behind it. A payment touches up to four of them: its own row, the sale's paid amount and
// state, a consumption of the client's deposit, and an outbox event with the hash of its payload.
// Most refusals are checked by taking payment_dump() before the call and comparing it afterwards,
// so a partial write shows. SetUp adds the payment methods that the requests refer to by number,
// and each test adds its sales before it pays them.
class ReceivablePaymentsTest : public ReceivablesFixture {
 protected:
  // The base set-up runs first, as the methods are added to what it prepares. A failed ASSERT in
  // it returns from that function alone, so HasFatalFailure has to be asked before going on.
  void SetUp() override {
    ReceivablesFixture::SetUp();
    if (HasFatalFailure()) return;
    add_method(31, "Efectivo", "efectivo");
    // The false makes the method inactive, so paying with 32 is refused with the same text as an
    // id that does not exist.
    add_method(32, "Cheque viejo", "cheque", false);
    // Paying with 35 draws on the client's deposits, which brings rules of its own: no change, and
    // no final consumer.
    add_method(35, "Saldo a favor", "saldo_favor");
  }
  // The device_id has to be present, since a request without it is refused, yet the event carries
  // kDeviceId and not this value.
  static json::Json payment(const char* sale, double amount, std::int64_t method = 31, double change = 0) {
    return json::Json{{"sale_local_id", sale}, {"payment_method_id", method}, {"amount", amount},
                      {"change", change},      {"date", "2025-03-01"},       {"device_id", "any"}};
  }
  static json::Json single(json::Json request) { return json::Json{{"request", std::move(request)}}; }
  // Starts from an explicit array, so an empty list goes out as [] and not as null.
  static json::Json batch(std::initializer_list<json::Json> payments) {
    json::Json list = json::Json::array();
    for (const auto& p : payments) list.push_back(p);
    return json::Json{{"request", {{"payments", list}, {"device_id", "any"}}}};
  }
  // The 100 / 40 paid / 10 withheld sale of the balance cases.
  void withheld_sale(const char* id) {
    add_owing_sale({.id = id, .total = 100, .paid = 40, .retention = 10, .state = "partial"});
  }
};

// The paid amount leaves the withheld part out: 40 + 50 gives 90, and the sale is paid because 90
// and the 10 withheld make up the 100.
TEST_F(ReceivablePaymentsTest, AmountsAgainstTheBalance) {
  struct Case {
    const char* label;
    double amount;
    const char* error;  // nullptr: recorded
    double new_paid;
    const char* state;
  };
  // 49.9995 is taken as 50.00 and settles the sale, 50.01 is a cent above what is owed, and 49.99
  // brings the paid amount to 89.99 with one cent still owing.
  const Case cases[] = {
      {"the whole balance", 50, nullptr, 90, "paid"},
      {"a cent over", 50.01, "El monto excede el saldo pendiente: 50.00", 0, ""},
      {"within a thousandth, summed in cents", 49.9995, nullptr, 90, "paid"},
      {"a cent short", 49.99, nullptr, 89.99, "partial"},
      {"zero", 0, "El monto del cobro debe ser mayor a 0", 0, ""},
      {"negative", -5, "El monto del cobro debe ser mayor a 0", 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new sale per case keeps the balance at 50; a shared one would carry over what an earlier
    // case paid.
    const std::string id = fmt::format("v-{}", ++n);
    withheld_sale(id.c_str());
    const std::string before = payment_dump();
    if (c.error) {
      EXPECT_EQ(refused("register_receivable_payment", single(payment(id.c_str(), c.amount))), c.error);
      EXPECT_EQ(payment_dump(), before);
      continue;
    }
    const json::Json answer = ok("register_receivable_payment", single(payment(id.c_str(), c.amount)));
    // Compared exactly, without a tolerance, so the sum has to come back as the plain figure 89.99
    // and not with a binary residue from adding 40 and 49.99.
    EXPECT_EQ(answer.at("new_paid").get<double>(), c.new_paid);
    EXPECT_EQ(answer.at("new_statut"), c.state);
    // The stored sale is read back too, so a figure that is right in the answer but not saved
    // would fail.
    EXPECT_EQ(real_of("SELECT paid_amount FROM sales WHERE local_id = '" + id + "'"), c.new_paid);
    EXPECT_EQ(text_of("SELECT payment_statut || '|' || updated_at FROM sales WHERE local_id = '" + id + "'"),
              std::string(c.state) + "|" + kNowText);
  }
}

// The balance and the amount are compared in cents: binary noise of the
// stored figures neither turns away an amount equal to the balance nor
// leaves a settled sale owing, and an amount is taken as its cents.
TEST_F(ReceivablePaymentsTest, TheBalanceIsComparedInCents) {
  struct Case {
    const char* id;
    double total;
    double paid;
    double amount;
    const char* error;  // none: accepted and the sale is paid
  };
  // As doubles, 0.30 - 0.10 is a hair below 0.20, and a direct comparison would refuse v-small; in
  // cents it is 30 - 10 = 20. 50.004 counts as 50.00 and fits, while 50.005 counts as 50.01 and
  // does not. In v-residue the 9.995 already counts as 10.00 paid, so not even one cent is owed.
  const Case cases[] = {
      {"v-small", 0.30, 0.10, 0.20, nullptr},
      {"v-round", 50, 0, 50.01, "El monto excede el saldo pendiente: 50.00"},
      {"v-below-half", 50, 0, 50.004, nullptr},
      {"v-half-up", 50, 0, 50.005, "El monto excede el saldo pendiente: 50.00"},
      {"v-residue", 10, 9.995, 0.01, "El monto excede el saldo pendiente: 0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    add_owing_sale({.id = c.id, .total = c.total, .paid = c.paid, .state = "partial"});
    if (c.error) {
      EXPECT_EQ(refused("register_receivable_payment", single(payment(c.id, c.amount))), c.error);
      continue;
    }
    const json::Json answer = ok("register_receivable_payment", single(payment(c.id, c.amount)));
    EXPECT_EQ(answer.at("new_statut"), "paid");
    // Adding 0.1 and 0.2 as doubles gives slightly more than 0.3, so this exact check needs the
    // new figure in cents. None of these sales has a retention, which is why the paid amount
    // reaches the total.
    EXPECT_EQ(answer.at("new_paid"), c.total);
  }
}

// The optional fields all get different values, so a column or payload key filled from the wrong
// field shows up.
TEST_F(ReceivablePaymentsTest, TheRowTheEventAndTheAnswer) {
  add_client("cl-1", 41, "Carla", "0101");
  add_owing_sale({.id = "v-1", .total = 80, .paid = 0, .client_id = 41, .remote_ref = "001-001-9"});
  // The sale gets the remote id 900 and the box below gets 77; the payload must carry both beside
  // the local ids.
  exec("UPDATE sales SET remote_id = 900 WHERE local_id = 'v-1'");
  insert_box("caja-7", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, 77);
  // The change of 2.5 is recorded but not taken off the amount: new_paid is 30.0.
  json::Json request = payment("v-1", 30, 31, 2.5);
  request["bank_account_id"] = 5;
  request["notes"] = "abono";
  request["nota_pago"] = "cheque 12";
  request["payment_group"] = "grupo-a";
  request["payphone_client_transaction_id"] = "pp-1";
  const json::Json answer = ok("register_receivable_payment", single(request));
  const std::string id = answer.at("payment_local_id").get<std::string>();
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(id.size(), 36u);
  // Compared as text, so the key order and number forms such as 30.0 count too. fmt needs a brace
  // doubled to print one.
  EXPECT_EQ(answer.dump(),
            fmt::format(R"({{"payment_local_id":"{}","sale_local_id":"v-1","client_name":"Carla",)"
                        R"("date":"2025-03-01","amount":30.0,"change":2.5,"payment_method_id":31,)"
                        R"("bank_account_id":5,"new_paid":30.0,"grand_total":80.0,"retention_amount":0.0,)"
                        R"("new_statut":"partial","remote_ref":"001-001-9"}})",
                        id));
  // One NULL in a || chain turns the whole text into NULL, so the two columns expected to be NULL
  // go through COALESCE. No WHERE is needed, as this test records a single payment.
  EXPECT_EQ(text_of("SELECT sale_local_id || '|' || empresa_id || '|' || user_id || '|' || date || '|' || "
                    "payment_method_id || '|' || bank_account_id || '|' || montant || '|' || change_amount || '|' || "
                    "notes || '|' || nota_pago || '|' || payment_group || '|' || payphone_client_transaction_id || "
                    "'|' || box_id || '|' || sync_status || '|' || created_at || '|' || updated_at || '|' || "
                    "COALESCE(remote_id, 'NULL') || '|' || COALESCE(deleted_at, 'NULL') FROM payment_sales"),
            fmt::format("v-1|1|7|2025-03-01|31|5|30.0|2.5|abono|cheque 12|grupo-a|pp-1|caja-7|local|{0}|{0}|NULL|NULL",
                        kNowText));

  // The event points at the payment through local_entity_id and has an id of its own, which is
  // what the final 1 says.
  EXPECT_EQ(text_of("SELECT local_entity_id || '|' || type || '|' || empresa_id || '|' || device_id || '|' || "
                    "status || '|' || attempts || '|' || occurred_at || '|' || created_at || '|' || (event_id <> "
                    "local_entity_id) FROM sync_events"),
            fmt::format("{0}|payment.created|1|{1}|pending|0|{2}|{2}|1", id, kDeviceId, kNowText));
  const std::string payload = text_of("SELECT payload_json FROM sync_events");
  // The version is read out of the payload and put back into the expected text, so the test need
  // not know it; the next check makes sure it is not empty.
  const std::string version = json::parse(payload)->at("desktop_context").at("app_version").get<std::string>();
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(payload,
            fmt::format(R"({{"desktop_context":{{"app_version":"{}","device_id":"{}"}},"payment":{{)"
                        R"("bank_account_id":5,"box_local_id":"caja-7","box_remote_id":77,"change_amount":2.5,)"
                        R"("date":"2025-03-01","local_id":"{}","montant":30.0,"nota_pago":"cheque 12",)"
                        R"("notes":"abono","payment_group":"grupo-a","payment_method_id":31,)"
                        R"("payphone_client_transaction_id":"pp-1","sale_local_id":"v-1","sale_remote_id":900,)"
                        R"("user_id":7}}}})",
                        version, kDeviceId, id));
  // The hash covers the payload exactly as stored, so reordering keys or changing spaces after
  // hashing would break the match.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(payload));
}

TEST_F(ReceivablePaymentsTest, WithoutBoxOrExtrasThePayloadCarriesNulls) {
  add_owing_sale({.id = "v-1"});
  const json::Json answer = ok("register_receivable_payment", single(payment("v-1", 10)));
  EXPECT_EQ(answer.at("client_name"), "CONSUMIDOR FINAL");
  EXPECT_TRUE(answer.at("remote_ref").is_null());
  // An empty string in either column would not give this text, so both must really be NULL.
  EXPECT_EQ(text_of("SELECT COALESCE(box_id, 'NULL') || COALESCE(payment_group, 'NULL') FROM payment_sales"),
            "NULLNULL");
  const auto payload = json::parse(text_of("SELECT payload_json FROM sync_events"));
  // Fatal, because the loop below reads through the parsed value.
  ASSERT_TRUE(payload.ok());
  // These keys stay in the payload with a null value; a payload that left one out would not pass.
  for (const char* key : {"bank_account_id", "box_local_id", "box_remote_id", "nota_pago", "notes", "payment_group",
                          "payphone_client_transaction_id", "sale_remote_id"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(payload->at("payment").at(key).is_null());
  }
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(text_of("SELECT payload_json FROM sync_events")));
}

TEST_F(ReceivablePaymentsTest, RefusalsBeforeAnythingIsWritten) {
  add_owing_sale({.id = "v-1"});
  add_owing_sale({.id = "v-gone"});
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'v-gone'");
  add_owing_sale({.id = "v-pya"});
  // The spaces around the name must not keep the order from being recognised.
  exec("UPDATE sales SET origin = ' PedidosYa ' WHERE local_id = 'v-pya'");
  struct Case {
    const char* label;
    json::Json request;
    std::string error;
  };
  // Each request breaks one rule and keeps the others: the amounts 10 and 2 fit the balance of
  // v-1, so the error has to come from the method, the sale or the change.
  const Case cases[] = {
      {"inactive method", payment("v-1", 10, 32), "Metodo de pago ID 32 no existe o esta inactivo"},
      {"unknown method", payment("v-1", 10, 99), "Metodo de pago ID 99 no existe o esta inactivo"},
      {"PedidosYa order", payment("v-pya", 10), "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."},
      {"deleted sale", payment("v-gone", 10), "Venta no encontrada"},
      {"store credit with change", payment("v-1", 10, 35, 1), "Saldo a favor no admite vuelto"},
      // Change is from zero up to the bound of every amount.
      {"negative change", payment("v-1", 2, 31, -0.01), "El vuelto de un pago no puede ser negativo"},
      {"change beyond every amount", payment("v-1", 2, 31, 1e15),
       "Dato inválido en «request.change» del comando register_receivable_payment: el importe 1000000000000000.0 supera el máximo de 999999999.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = payment_dump();
    EXPECT_EQ(refused("register_receivable_payment", single(c.request)), c.error);
    EXPECT_EQ(payment_dump(), before);
  }
  // A grouped collection names its methods as a single payment does: one the
  // box cannot sort would count in no kind of it.
  add_owing_sale({.id = "v-2"});
  // Picked by position, so the two method cases have to stay first in the table.
  for (const Case& c : {cases[0], cases[1]}) {
    SCOPED_TRACE(std::string("in a batch: ") + c.label);
    const std::string before = payment_dump();
    // The valid payment on v-2 goes first, so refusing the second item must leave that one
    // unwritten as well.
    EXPECT_EQ(refused("register_batch_payments", batch({payment("v-2", 5), c.request})), c.error);
    EXPECT_EQ(payment_dump(), before);
  }
  // The field is required although its value is not what the event stores. The check looks for the
  // field's name and not for the whole message.
  json::Json without_device = payment("v-1", 10);
  without_device.erase("device_id");
  EXPECT_NE(refused("register_receivable_payment", single(without_device)).find("device_id"), std::string::npos);

  // With cash control on and no box open both commands refuse, each in its own words.
  set_cash_control(1);
  EXPECT_EQ(refused("register_receivable_payment", single(payment("v-1", 10))),
            "Debe abrir la caja antes de registrar un cobro");
  EXPECT_EQ(refused("register_batch_payments", batch({payment("v-1", 10)})),
            "Debe abrir la caja antes de registrar cobros");
  // Cash control goes off before the sign-out, so a missing box cannot be the reason for the last
  // refusal.
  set_cash_control(0);
  sign_out();
  EXPECT_EQ(refused("register_batch_payments", batch({payment("v-1", 10)})), "Sin sesion activa");
}

TEST_F(ReceivablePaymentsTest, StoreCreditPaysFromTheClientsDeposits) {
  add_client("cl-1", 41, "Carla", "0101");
  add_client("cl-cf", 0, "Consumidor Final", "9999999999999", nullptr, kCompany, "07");
  add_owing_sale({.id = "v-1", .client_id = 41, .client_local_id = "cl-1"});
  add_owing_sale({.id = "v-cf", .client_local_id = "cl-cf"});
  exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "date, created_at) VALUES ('dep-1', 1, 'client', 'cl-1', 'deposit', 25, 'x', 'x')");
  // Takes 20 of the deposit of 25, and the refusals below rely on it: 5.00 is left, so 6 is too
  // much although v-1 still owes 80.
  const json::Json answer = ok("register_receivable_payment", single(payment("v-1", 20, 35)));
  // Spending credit adds a row with a positive amount, told from a deposit by its kind and tied to
  // the payment by the payment's id.
  EXPECT_EQ(text_of("SELECT kind || '|' || amount || '|' || reference_kind || '|' || reference_local_id || '|' || "
                    "entity_local_id FROM advance_transactions_local WHERE local_id <> 'dep-1'"),
            "consumption|20.0|sale_payment|" + answer.at("payment_local_id").get<std::string>() + "|cl-1");

  struct Case {
    const char* label;
    const char* sale;
    double amount;
    const char* error;
  };
  // The final consumer has no deposit here either, yet the error speaks of the consumer, so that
  // rule is applied ahead of the credit check.
  const Case cases[] = {
      {"more than is left", "v-1", 6, "Saldo a favor insuficiente: disponible 5.00"},
      {"final consumer", "v-cf", 1, "Consumidor final no puede pagar con saldo a favor."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = payment_dump();
    EXPECT_EQ(refused("register_receivable_payment", single(payment(c.sale, c.amount, 35))), c.error);
    EXPECT_EQ(payment_dump(), before);
  }
}

TEST_F(ReceivablePaymentsTest, AFailingWriteLeavesNothing) {
  add_owing_sale({.id = "v-1"});
  struct Case {
    const char* label;
    const char* trigger;
    const char* error;
  };
  // One trigger for each of three tables a payment writes. The error joins a text for the failing
  // step with the trigger's own message, so it tells which write stopped.
  const Case cases[] = {
      {"event insert", "BEFORE INSERT ON sync_events", "Error creando evento sync: sin espacio"},
      {"sale update", "BEFORE UPDATE ON sales", "Error actualizando saldo de venta: sin espacio"},
      {"payment insert", "BEFORE INSERT ON payment_sales", "Error registrando pago: sin espacio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // RAISE(ABORT) undoes just the failing statement and leaves an open transaction open, so
    // writes made earlier by the same command vanish only if the command rolls back.
    exec(fmt::format("CREATE TRIGGER payment_write_fails {} BEGIN SELECT RAISE(ABORT, 'sin espacio'); END",
                     c.trigger));
    const std::string before = payment_dump();
    EXPECT_EQ(refused("register_receivable_payment", single(payment("v-1", 10))), c.error);
    EXPECT_EQ(payment_dump(), before);
    // Frees the trigger's name for the next case and keeps this failure out of it.
    exec("DROP TRIGGER payment_write_fails");
  }
}

TEST_F(ReceivablePaymentsTest, ABatchIsOneGroupAndAllOrNothing) {
  add_owing_sale({.id = "v-1", .total = 100});
  add_owing_sale({.id = "v-2", .total = 30});
  add_owing_sale({.id = "v-3", .total = 20});
  // The item's own group is not taken.
  json::Json first = payment("v-1", 60);
  first["payment_group"] = "ignorado";

  // Taken once and used for three refusals, which works because none of them may change anything.
  const std::string before = payment_dump();
  // The first two items fit and the third is 0.50 over the 20.00 owed, so the whole batch must go,
  // not just its last item.
  EXPECT_EQ(refused("register_batch_payments", batch({first, payment("v-2", 30), payment("v-3", 20.5)})),
            "El monto excede el saldo pendiente para la venta v-3: 20.00");
  EXPECT_EQ(payment_dump(), before);
  EXPECT_EQ(refused("register_batch_payments", batch({payment("v-1", 10), payment("v-9", 1)})),
            "Venta no encontrada");
  EXPECT_EQ(payment_dump(), before);

  // Two payments on one sale: the second sees what the first left.
  EXPECT_EQ(refused("register_batch_payments", batch({payment("v-1", 60), payment("v-1", 41)})),
            "El monto excede el saldo pendiente para la venta v-1: 40.00");
  EXPECT_EQ(payment_dump(), before);

  // 60 and 40 settle v-1, and 30 settles v-2. The answers come back in the order of the items,
  // with v-1 partial after the first and paid after the second.
  const json::Json answers = ok("register_batch_payments", batch({first, payment("v-1", 40), payment("v-2", 30)}));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].at("new_paid"), 60.0);
  EXPECT_EQ(answers[0].at("new_statut"), "partial");
  EXPECT_EQ(answers[1].at("new_paid"), 100.0);
  EXPECT_EQ(answers[1].at("new_statut"), "paid");
  EXPECT_EQ(answers[2].at("sale_local_id"), "v-2");
  EXPECT_EQ(answers[2].at("new_statut"), "paid");

  std::set<std::string> groups;
  // Reads the group from the payment rows and from the event payloads, three of each; six equal
  // values leave one entry in the set.
  for (const std::string& sql : {std::string("SELECT payment_group FROM payment_sales"),
                                 std::string("SELECT json_extract(payload_json, '$.payment.payment_group') FROM "
                                             "sync_events")}) {
    for (int row = 0; row < 3; ++row) {
      groups.insert(text_of(fmt::format("{} ORDER BY rowid LIMIT 1 OFFSET {}", sql, row)));
    }
  }
  ASSERT_EQ(groups.size(), 1u);
  // The ignorado sent with the first item has 8 characters, so a length of 36 shows that the
  // command used another group.
  EXPECT_EQ(groups.begin()->size(), 36u);
  EXPECT_EQ(count("sync_events", "type = 'payment.created'"), 3);

  // An empty batch is no error and answers with an empty array.
  EXPECT_EQ(ok("register_batch_payments", batch({})), json::Json::array());
}

// The session decides whose payment it is and which box takes it: a failed
// read refuses the payment and writes nothing, never a payment of user 0.
TEST_F(ReceivablePaymentsTest, AnUnreadableSessionRefusesThePayment) {
  withheld_sale("v-1");
  // Each entry names a table, a column whose read fails and the error to expect. Losing the user
  // or the company gives the same text.
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
  };
  // Both commands are tried for each column. The four tables are those a payment writes, the
  // credit consumption included.
  for (const UnreadableColumn& read : reads) {
    expect_refused_while_unreadable(read, "register_receivable_payment", single(payment("v-1", 10)),
                                    {"sales", "payment_sales", "advance_transactions_local", "sync_events"});
    expect_refused_while_unreadable(read, "register_batch_payments", batch({payment("v-1", 10)}),
                                    {"sales", "payment_sales", "advance_transactions_local", "sync_events"});
  }
}

}  // namespace
}  // namespace mq::testing
