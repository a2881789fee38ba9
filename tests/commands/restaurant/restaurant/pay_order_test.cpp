// Paying an order: the amount and total rules, the sale reference, the
// replay that answers done without writing, the refusals that leave the
// order as it was, the stock each line takes (in its unit, a combo by its
// goods), store credit, credit terms, the till's receipt type and client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/db/database.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Most tests here follow one pattern: prepare an order, take pay_dump, send a request built by
// pay_args, then compare the answer and the tables. A refusal must leave the dump equal to the one
// taken before, which shows that nothing was half written. SetUp provides one open order of two
// dishes, 23.00 in all, and tests that need several payments in a row create further orders,
// because a paid order is closed to new ones.
class PayOrder : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 50, true);
    order = create(order_request({dish(2)}));
  }

  // The order id and the payments overwrite whatever extra holds under those names, while a
  // device_id in extra is kept. Extra carries the optional fields, such as the client, the credit
  // terms or the receipt type.
  static Json pay_args(const std::string& id, const std::vector<Json>& payments, Json extra = Json::object()) {
    Json request = std::move(extra);
    request["sale_local_id"] = id;
    request["payments"] = Json::array();
    for (const Json& p : payments) request["payments"].push_back(p);
    if (!request.contains("device_id")) request["device_id"] = "";
    return Json{{"request", std::move(request)}};
  }
  // Covers the tables in which these tests look for traces of a payment. A write to a table that
  // is not listed would go unseen, so a table that payments start to write belongs here too.
  std::string pay_dump() {
    return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local", "advance_transactions_local",
                 "tables_local", "sync_events", "app_meta"});
  }
  // Reads the order made by SetUp, not one a test created later. A full payment reads
  // "completed|paid|23.0".
  std::string sale_state() {
    return text_of("SELECT statut || '|' || payment_statut || '|' || paid_amount FROM sales WHERE local_id = '" +
                   order + "'");
  }

  std::string order;
};

TEST_F(PayOrder, AmountsAgainstTheOrderTotal) {
  struct Case {
    const char* label;
    double total;
    // The total the till showed when the payment began. It is sent only when set; without it no
    // case can be refused for a changed total.
    std::optional<double> expected;
    std::vector<double> amounts;
    const char* outcome;  // the sale's state, or the refusal
  };
  // One cent of difference is let through and two are not, both between the total seen and the
  // stored one and between the sum paid and the total. A sum a cent over is recorded as it is,
  // 10.01, and not cut down to 10.00. Every accepted payment closes the order as completed, even
  // with nothing paid; only payment_statut tells paid, partial and unpaid apart.
  const Case cases[] = {
      {"the total paid", 10.00, std::nullopt, {10.00}, "completed|paid|10.0"},
      {"seen 10.00, now 10.01", 10.01, 10.00, {10.01}, "completed|paid|10.01"},
      {"seen 10.00, now 10.02", 10.02, 10.00, {10.02},
       "ORDER_TOTAL_CHANGED:El total de la orden cambió a $10.02. Revisa el cobro."},
      // Compared as they print: 10.005 reads 10.01, a cent from 10.02.
      {"seen 10.005, now 10.02", 10.02, 10.005, {10.02}, "completed|paid|10.02"},
      {"seen 10.00, now 10.015", 10.015, 10.00, {10.02},
       "ORDER_TOTAL_CHANGED:El total de la orden cambió a $10.02. Revisa el cobro."},
      {"a cent over", 10.00, std::nullopt, {6.00, 4.01}, "completed|paid|10.01"},
      {"two cents over", 10.00, std::nullopt, {6.00, 4.02},
       "El total cobrado (10.02) supera el total de la orden (10.00). El excedente en efectivo es vuelto, no pago."},
      // The paid sum is in cents: a shortfall under half a cent rounds away.
      {"short by a tenth of a cent", 10.00, std::nullopt, {9.999}, "completed|paid|10.0"},
      {"short by two tenths of a cent", 10.00, std::nullopt, {9.998}, "completed|paid|10.0"},
      // 9.995 reads 10.00 and pays; 9.994 reads 9.99.
      {"short by half a cent", 10.00, std::nullopt, {9.995}, "completed|paid|10.0"},
      {"short by six tenths of a cent", 10.00, std::nullopt, {9.994}, "completed|partial|9.99"},
      {"half paid", 10.00, std::nullopt, {5}, "completed|partial|5.0"},
      {"minus zero", 10.00, std::nullopt, {-0.0}, "El monto del pago debe ser mayor a 0"},
      {"a zero payment", 10.00, std::nullopt, {0}, "El monto del pago debe ser mayor a 0"},
      {"a payment that reads -0.00", 10.00, std::nullopt, {-0.004}, "El monto del pago debe ser mayor a 0"},
      {"a payment that reads -0.01", 10.00, std::nullopt, {-0.005}, "El monto de un pago no puede ser negativo"},
      {"a negative payment among others", 10.00, std::nullopt, {5, -0.01}, "El monto de un pago no puede ser negativo"},
      {"no payments", 10.00, std::nullopt, {}, "completed|unpaid|0.0"},
      // Far over, at the bound of every amount: the sentence names the sum sent.
      {"far over the total", 10.35, std::nullopt, {999999999.99, 0.01},
       "El total cobrado (1000000000.00) supera el total de la orden (10.35). El excedente en efectivo es "
       "vuelto, no pago."},
  };
  // Each case sells a dish, so the stock is raised to last through all of them.
  exec("UPDATE product_warehouses_local SET qte = 100");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = create(order_request({dish(1)}));
    // The total is set by hand and no longer matches the 11.50 of the dish, so each case can
    // choose its own.
    exec(fmt::format("UPDATE sales SET grand_total = {} WHERE local_id = '{}'", c.total, id));
    std::vector<Json> payments;
    for (std::size_t i = 0; i < c.amounts.size(); ++i) {
      // The order id is part of the payment id, so no case can be taken for a replay of an earlier
      // one.
      payments.push_back(payment(fmt::format("pay-{}-{}", id, i).c_str(), kCash, c.amounts[i]));
    }
    Json extra = Json::object();
    if (c.expected) extra["expected_grand_total"] = *c.expected;
    const std::string before = pay_dump();
    // The outcome column serves both branches: an accepted payment is compared as a state and a
    // refused one as a sentence, so an answer of the wrong kind fails as well.
    const command::Answer answer = call("pay_restaurant_order", pay_args(id, payments, extra));
    const Json answered = json::parse(answer.json).value();
    if (answer.ok) {
      EXPECT_EQ(answered, Json(id));
      EXPECT_EQ(text_of("SELECT statut || '|' || payment_statut || '|' || paid_amount FROM sales WHERE local_id = '" +
                        id + "'"),
                c.outcome);
      EXPECT_EQ(count("payment_sales", "sale_local_id = '" + id + "'"), static_cast<std::int64_t>(c.amounts.size()));
    } else {
      EXPECT_EQ(answered, Json(c.outcome));
      EXPECT_EQ(pay_dump(), before);
    }
  }
  // Change is what was handed over above the amount: never below 0.00.
  const std::string id = create(order_request({dish(1)}));
  const std::string before = pay_dump();
  // The last argument is the change. The amount itself is good, so only the change can cause the
  // refusal.
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(id, {payment(("pay-" + id).c_str(), kCash, 1, -0.01)})),
            "El vuelto de un pago no puede ser negativo");
  EXPECT_EQ(pay_dump(), before);
}

// An amount without cents is no amount: refused as the request is read, and
// a stored total beyond them is refused before any payment is written.
TEST_F(PayOrder, AmountsWithoutCentsAreRefused) {
  const std::string before = pay_dump();
  // The sentence names the amount sent, never one made up from the total.
  for (const char* sent : {"1e300", "1e20"}) {
    // The sentence is searched for and not compared whole, since it stands inside a longer message
    // about reading the request.
    const std::string refused_payment =
        refused("pay_restaurant_order", pay_args(order, {payment("p-big", kCash, std::stod(sent))}));
    EXPECT_NE(refused_payment.find(std::string("el importe ") + sent + " supera el máximo de 999999999.99"),
              std::string::npos)
        << refused_payment;
  }
  // The bound holds for the total the till saw too, even in a request without payments.
  Json seen = Json{{"expected_grand_total", 1e17}};
  const std::string refused_total = refused("pay_restaurant_order", pay_args(order, {}, seen));
  EXPECT_NE(refused_total.find("el importe 1e17 supera el máximo de 999999999.99"), std::string::npos) << refused_total;
  EXPECT_EQ(pay_dump(), before);

  // Written straight into the table, past the checks on requests, so the refusal has to come from
  // reading the order. A new dump is needed because this update changes sales.
  exec("UPDATE sales SET grand_total = 1e300 WHERE local_id = '" + order + "'");
  const std::string stored = pay_dump();
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {payment("p-1", kCash, 1)})),
            "Error leyendo orden: Importe no finito o fuera de rango");
  EXPECT_EQ(pay_dump(), stored);
}

TEST_F(PayOrder, KitchenNumbersAndBlanksTakeTheNextReferenceARealOneStays) {
  // The cases below share this counter and depend on their order: each new reference moves it on
  // for the next case.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_sale_ref', '40', 'x')");
  struct Case {
    const char* stored;  // SQL literal
    const char* paid;
  };
  // "#12", blanks and NULL count as no reference and take 00040, 00041 and 00042, padded to five
  // digits. 152 is a reference already and stays as it is, without padding.
  for (const Case c : {Case{"'#12'", "00040"}, Case{"'  '", "00041"}, Case{"NULL", "00042"}, Case{"'152'", "152"}}) {
    SCOPED_TRACE(c.stored);
    const std::string id = create(order_request({dish(1)}));
    exec(fmt::format("UPDATE sales SET remote_ref = {} WHERE local_id = '{}'", c.stored, id));
    ok("pay_restaurant_order", pay_args(id, {payment(("p-" + id).c_str(), kCash, 11.5)}));
    EXPECT_EQ(text_of("SELECT remote_ref FROM sales WHERE local_id = '" + id + "'"), c.paid);
  }
  // The kept reference is in use: the sequence never hands it out again.
  EXPECT_GT(int_of("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_sale_ref'"), 152);
}

TEST_F(PayOrder, AReplayAnswersDoneAndOtherReusesAreRefused) {
  const Json first = payment("p-1", kCash, 10);
  const Json second = payment("p-2", kCard, 13);
  ok("pay_restaurant_order", pay_args(order, {first, second}));
  const std::string paid = pay_dump();
  // The same ids with the same data answer with the order id, as the first call did. The equal
  // dump shows that no stock, payment or event was written a second time.
  EXPECT_EQ(ok("pay_restaurant_order", pay_args(order, {first, second})), Json(order));
  EXPECT_EQ(pay_dump(), paid);

  Json changed = second;
  // One cent is enough to make the known id p-2 a different payment.
  changed["amount"] = 13.01;
  const Json third = payment("p-3", kCash, 1);
  struct Case {
    std::vector<Json> payments;
    const char* sentence;
  };
  // The ids decide which sentence is given: a known id with other data, known payments mixed with
  // a new one, or only new ones.
  const Case cases[] = {
      {{first, changed}, "El identificador del pago ya se usó con otros datos. Vuelve a abrir el cobro."},
      {{first, second, third}, "El cobro contiene pagos ya registrados. Vuelve a abrir la orden."},
      // New payments on a paid order: a second cashier must not pay it twice.
      {{third}, "La orden ya fue cobrada o anulada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, c.payments)), c.sentence);
    EXPECT_EQ(pay_dump(), paid);
  }

  // The session and the box come before the replay.
  set_cash_control(1);
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {first, second})),
            "Debe abrir la caja antes de realizar una venta");
  // Cash control is still on and the box still closed, so this answer shows that the session is
  // checked before the box.
  sign_out();
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {first, second})), "Sin sesion activa");
  sign_in();
  set_cash_control(0);
  EXPECT_EQ(pay_dump(), paid);
}

// A payment whose earlier record cannot be read is refused, named: never
// taken for a new one; so is one whose lines cannot be read for its event.
TEST_F(PayOrder, AnUnreadablePaymentRecordRefusesNamingIt) {
  // Each statement is a piece of SQL text that picks the query to fail, so rewording that query in
  // the payment code means changing it here too.
  const struct {
    const char* statement;
    const char* sentence;
  } cases[] = {
      {"FROM payment_sales WHERE local_id = ?1 AND deleted_at IS NULL", "Error leyendo los pagos de la orden: "},
      {"AS unit_price_for_backend", "Error leyendo los platos de la orden: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string before = pay_dump();
    std::string sentence;
    {
      // The inner block ends the failure before pay_dump reads the tables again.
      testing::FailingStatement failing(database(), c.statement);
      sentence = refused("pay_restaurant_order", pay_args(order, {payment("p-1", kCash, 23)}));
    }
    // The whole sentence is compared: what was being read, followed by the engine's fault text.
    EXPECT_EQ(sentence, std::string(c.sentence) + db::kWriteFaultMessage);
    EXPECT_EQ(pay_dump(), before);
  }
}

// A payment the box can count in none of its kinds is refused, and the
// order stays open and unpaid.
TEST_F(PayOrder, MethodsTheBoxCannotNameAreRefused) {
  struct Case {
    const char* label;
    const char* setup;  // SQL run first, on the cash method; "" for none
    std::vector<Json> payments;
    const char* sentence;
  };
  // In the last case the first payment is good, yet it must not be stored either: one unknown
  // method refuses the whole request.
  const Case cases[] = {
      {"a method that does not exist", "", {payment("p-m", 999, 23)}, "Metodo de pago ID 999 no existe o esta inactivo"},
      {"an inactive method", "UPDATE payment_methods_local SET is_active = 0 WHERE remote_id = 31",
       {payment("p-m", kCash, 23)}, "Metodo de pago ID 31 no existe o esta inactivo"},
      {"an unknown method after a good one", "", {payment("p-m", kCash, 20), payment("p-n", 999, 3)},
       "Metodo de pago ID 999 no existe o esta inactivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.setup) exec(c.setup);
    const std::string before = pay_dump();
    EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, c.payments)), c.sentence);
    EXPECT_EQ(pay_dump(), before);
    // Undoes the setup of the inactive case, which would otherwise make the cash payment of the
    // next one fail for the wrong reason.
    exec("UPDATE payment_methods_local SET is_active = 1 WHERE remote_id = 31");
  }
  // The same order went through all the cases, so it must still be open with nothing paid.
  EXPECT_EQ(sale_state(), "Ordenado|unpaid|0.0");
}

TEST_F(PayOrder, OrdersThatAreNotOpenOrNotOursAreRefused) {
  const std::string cancelled = create(order_request({dish(1)}));
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = '" + cancelled + "'");
  const std::string foreign = create(order_request({dish(1)}));
  exec("UPDATE sales SET empresa_id = 2 WHERE local_id = '" + foreign + "'");
  const std::string pedidosya = create(order_request({dish(1)}));
  // The blanks and mixed case show that the origin is matched without regard to either.
  exec("UPDATE sales SET origin = ' pedidosYA ' WHERE local_id = '" + pedidosya + "'");
  const std::string served = create(order_request({dish(1)}));
  // Completed by hand and without any payment: the state alone is enough to refuse it.
  exec("UPDATE sales SET statut = 'completed' WHERE local_id = '" + served + "'");
  struct Case {
    std::string id;
    const char* sentence;
  };
  // An order of another company gets the same sentence as one that does not exist, so the answer
  // does not reveal that it is there.
  const Case cases[] = {
      {cancelled, "La orden ya fue cobrada o anulada."},
      {served, "La orden ya fue cobrada o anulada."},
      {foreign, "Orden no encontrada"},
      {"no-such-order", "Orden no encontrada"},
      {pedidosya, "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."},
  };
  // One dump serves all the cases, since none of them may write anything.
  const std::string before = pay_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(refused("pay_restaurant_order", pay_args(c.id, {payment("p-x", kCash, 1)})), c.sentence);
    EXPECT_EQ(pay_dump(), before);
  }
}

TEST_F(PayOrder, EachLineTakesItsStockInItsOwnUnitAndACancellationGivesItBack) {
  // One unit of this kind holds 12 pieces, so a line of two takes 24 from stock.
  add_unit(3, "*", 12);
  add_product({201, "Gaseosa", "1", std::nullopt, 0.5, 30.0});
  add_product({202, "Cubiertos", "6", std::nullopt, 0, 4.0});  // a service: never counted
  add_product({203, "Papas", "1", std::nullopt, 0.2, 5.0});
  add_product({210, "Combo", "7", std::nullopt, 0, std::nullopt});
  // One combo holds 1 of product 202 and 2 of product 203. The combo has no stock of its own, so
  // what it takes can only be seen in its goods.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES "
       "(210, 202, 1, 'x'), (210, 203, 2, 'x')");
  Json boxes = dish(2, 201);
  boxes["sale_unit_id"] = 3;
  const std::string id = create(order_request({boxes, dish(1, 210), dish(3, 203)}));
  // Read back from the sale and not worked out here, so the payment matches however the lines are
  // priced and taxed.
  const double total = real_of("SELECT grand_total FROM sales WHERE local_id = '" + id + "'");
  ok("pay_restaurant_order", pay_args(id, {payment("p-stock", kCash, total)}));
  // 30 less 2 times 12 leaves 6. Product 203 starts at 5 and loses 2 through the combo and 3
  // through its own line, which leaves 0.
  EXPECT_EQ(stock_of(201), 6);  // two boxes of 12
  EXPECT_EQ(stock_of(202), 4);
  EXPECT_EQ(stock_of(203), 0);  // 2 of the combo and 3 more, never below 0

  // The cancellation goes through another command, which needs its own permission.
  grant({"Sales_delete"});
  ok("delete_sales", Json{{"localIds", Json::array({id})}});
  // The 24 pieces return in the product's own count, not as 2 boxes.
  EXPECT_EQ(stock_of(201), 30);
  EXPECT_EQ(stock_of(203), 5);  // what fell, not what was asked
}

// Each step of a payment failing in turn, once and from it on, over lines in
// a unit and a combo: a refusal names what it read or wrote, never the
// engine's text alone, and leaves the order unpaid.
TEST_F(PayOrder, EachFailedStepOfAPaymentIsRefusedNamingWhatItDid) {
  add_unit(3, "*", 12);
  // Stock and seats for every order of the walk.
  exec("UPDATE tables_local SET capacity = 100000");
  // The walk creates a new order for every step, so stock has to outlast a number of rounds not
  // known in advance.
  add_product({201, "Gaseosa", "1", std::nullopt, 0.5, 1e6});
  add_product({203, "Papas", "1", std::nullopt, 0.2, 1e6});
  add_product({210, "Combo", "7", std::nullopt, 0, std::nullopt});
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES (210, 203, 2, 'x')");
  Json boxes = dish(2, 201);
  boxes["sale_unit_id"] = 3;
  // Collects the statements whose failure reached the user as the engine's text alone. They are
  // reported together at the end, so one run shows them all.
  std::vector<std::string> bare;
  // First only step n fails and the later ones work, then step n and all that follow it fail,
  // which also covers a failure while the payment is being undone.
  for (const bool stays : {false, true}) {
    // There is no fixed bound: n grows until a payment finishes before reaching its step n, which
    // means every step has had its turn.
    for (int n = 1;; ++n) {
      // A new order and payment id for each round, because a round that succeeds closes its order
      // and uses up its id.
      const std::string id = create(order_request({boxes, dish(1, 210)}));
      const double total = real_of("SELECT grand_total FROM sales WHERE local_id = '" + id + "'");
      const std::string payment_id = fmt::format("p-walk-{}-{}", stays, n);
      command::Answer answer;
      std::string failed;
      {
        // The block removes the failure before the checks below run their own queries.
        testing::FailingStep failing(database(), n, stays);
        answer = call("pay_restaurant_order", pay_args(id, {payment(payment_id.c_str(), kCash, total)}));
        failed = failing.failed_sql();
      }
      if (failed.empty()) break;
      // A payment may succeed although one of its steps failed, and then there is no refusal to
      // check.
      if (answer.ok) continue;
      // The answer is a JSON string, so it opens with a quote. When the engine's text comes
      // straight after it, nothing says what was being done.
      if (answer.json.rfind(std::string("\"") + db::kWriteFaultMessage, 0) == 0) bare.push_back(failed);
      EXPECT_EQ(text_of("SELECT statut FROM sales WHERE local_id = '" + id + "'"), "Ordenado") << failed;
      EXPECT_EQ(count("payment_sales", "sale_local_id = '" + id + "'"), 0) << failed;
    }
  }
  EXPECT_THAT(bare, ::testing::IsEmpty());
}

TEST_F(PayOrder, StoreCreditIsConsumedForTheOrdersClient) {
  add_client("cli-1", 55, "Ana", "0912345678");
  add_deposit("cli-1", 5);
  exec("UPDATE sales SET client_local_id = 'cli-1' WHERE local_id = '" + order + "'");
  const std::string before = pay_dump();
  // Change on store credit is refused although 3 is within the 5 available.
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {payment("p-c", kStoreCredit, 3, 0.5)})),
            "Saldo a favor no admite vuelto");
  // 8 is more than the 5 deposited, and the sentence names what is left.
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {payment("p-c", kStoreCredit, 8)})),
            "Saldo a favor insuficiente: disponible 5.00");
  EXPECT_EQ(pay_dump(), before);

  // 3 from credit and 20 in cash make up the 23.00. The two refusals above used the same payment
  // id, p-c, which stays free because nothing was stored.
  ok("pay_restaurant_order", pay_args(order, {payment("p-c", kStoreCredit, 3), payment("p-d", kCash, 20)}));
  // Leaves the deposit out, so the text holds the consumption: the client charged, the 3.0 used
  // and the order it went to.
  EXPECT_EQ(text_of("SELECT entity_local_id || '|' || kind || '|' || amount || '|' || reference_local_id FROM "
                    "advance_transactions_local WHERE kind <> 'deposit'"),
            "cli-1|consumption|3.0|" + order);
}

// The client named by the till alone pays with its store credit, and the
// sale records that client: a sale never uses the credit of a client it
// does not name.
TEST_F(PayOrder, TheSaleRecordsTheClientWhoseStoreCreditItUsed) {
  add_client("cli-1", 55, "Ana", "0912345678");
  add_deposit("cli-1", 5);
  // The order itself names no client; only the request does.
  ok("pay_restaurant_order", pay_args(order, {payment("p-c", kStoreCredit, 3), payment("p-d", kCash, 20)},
                                      Json{{"client_local_id", "cli-1"}}));
  EXPECT_EQ(text_of("SELECT entity_local_id || '|' || amount FROM advance_transactions_local WHERE kind = "
                    "'consumption' AND reference_local_id = '" + order + "'"),
            "cli-1|3.0");
  // The 55 was never sent: it is the cloud id found through cli-1.
  EXPECT_EQ(text_of("SELECT client_id || '|' || client_local_id FROM sales WHERE local_id = '" + order + "'"),
            "55|cli-1");
}

// A method that does not exist, or is switched off, is refused as on every
// payment road.
TEST_F(PayOrder, AMethodThatDoesNotExistOrIsInactiveIsRefused) {
  // The last argument adds the method switched off, so it exists but may not be used.
  add_method(33, "Cheque viejo", "cheque", false);
  const std::string before = pay_dump();
  // 999 is in no table and 33 is there but inactive, and both get the same sentence.
  for (const std::int64_t method : {std::int64_t{999}, std::int64_t{33}}) {
    SCOPED_TRACE(method);
    // The bad method comes second, so the good cash payment before it must be dropped as well.
    EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {payment("p-ok", kCash, 3), payment("p-m", method, 20)})),
              fmt::format("Metodo de pago ID {} no existe o esta inactivo", method));
    EXPECT_EQ(pay_dump(), before);
  }
}

TEST_F(PayOrder, CreditTermsReceiptTypeAndClientFromTheTill) {
  add_client("cli-2", 77, "Luis", "0923456789");
  exec("UPDATE sales SET sri_state = 'PENDIENTE' WHERE local_id = '" + order + "'");
  struct Case {
    const char* label;
    const char* order_receipt;
    Json extra;
    const char* stored;  // receipt_type|sri_state|client_id|client_local_id
  };
  // With nothing sent, receipt type and state stay as they were. Receipt type "01" keeps
  // PENDIENTE, whether it comes from the order or from the till, while a client on a "00" order
  // turns the state to CREADA. A client_id is recorded as sent, 12 with no local id, and a
  // client_local_id alone brings its cloud id 77 with it.
  const Case cases[] = {
      {"nothing from the till", "00", Json::object(), "00|PENDIENTE|0|NULL"},
      {"a client local id alone is recorded", "00", Json{{"client_local_id", "cli-2"}}, "00|CREADA|77|cli-2"},
      {"a client id without a receipt type", "00", Json{{"client_id", 12}}, "00|CREADA|12|NULL"},
      {"an invoice order keeps its receipt type", "01", Json{{"client_local_id", "cli-2"}}, "01|PENDIENTE|77|cli-2"},
      {"the client's cloud id looked up", "00", Json{{"receipt_type", "00"}, {"client_local_id", "cli-2"}},
       "00|CREADA|77|cli-2"},
      {"an invoice", "00", Json{{"receipt_type", "01"}, {"client_id", 12}}, "01|PENDIENTE|12|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = create(order_request({dish(1)}));
    // Each order starts as PENDIENTE, so a payment that changes the state shows up as CREADA.
    exec(std::string("UPDATE sales SET sri_state = 'PENDIENTE', receipt_type = '") + c.order_receipt +
         "' WHERE local_id = '" + id + "'");
    ok("pay_restaurant_order", pay_args(id, {payment(("p-" + id).c_str(), kCash, 11.5)}, c.extra));
    EXPECT_EQ(text_of("SELECT receipt_type || '|' || sri_state || '|' || client_id || '|' || "
                      "COALESCE(client_local_id, 'NULL') FROM sales WHERE local_id = '" + id + "'"),
              c.stored);
  }

  // The period of the installments is not sent and must be stored as NULL, not as some default.
  // Only 5 of the 23.00 is paid, so the rest is left on these terms.
  const Json credit{{"credit_type", "cuotas"}, {"due_date", "2025-04-01"}, {"installments", 3}};
  ok("pay_restaurant_order", pay_args(order, {payment("p-cr", kCash, 5)}, Json{{"credit", credit}}));
  EXPECT_EQ(text_of("SELECT credit_type || '|' || due_date || '|' || installments || '|' || "
                    "COALESCE(installment_period, 'NULL') FROM sales WHERE local_id = '" + order + "'"),
            "cuotas|2025-04-01|3|NULL");
}

TEST_F(PayOrder, OnlyAnInvoiceTakesTheFiscalRoute) {
  // In this mode an invoice needs a fiscal series on the warehouse, and the test sets none up.
  exec("INSERT INTO fiscal_emission_settings_local (empresa_id, invoice_emission_mode, updated_at) "
       "VALUES (1, 'warehouse', 'x')");
  exec("UPDATE sales SET sri_state = 'PENDIENTE' WHERE local_id = '" + order + "'");
  const std::string before = pay_dump();
  // The payment covers the total exactly, so the missing series is the only ground for refusal.
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(order, {payment("p-f", kCash, 23)}, Json{{"receipt_type", "01"}})),
            "INVOICE_WAREHOUSE_CONFIGURATION_MISSING: El almacén no tiene una serie fiscal configurada.");
  EXPECT_EQ(pay_dump(), before);
  // "1" is no invoice: no route is looked up, and the state turns CREADA.
  ok("pay_restaurant_order", pay_args(order, {payment("p-f", kCash, 23)}, Json{{"receipt_type", "1"}}));
  // The receipt type is kept as sent, "1" and not "01". The emission mode is not the warehouse one
  // from the settings, which shows the route was not consulted.
  EXPECT_EQ(text_of("SELECT receipt_type || '|' || sri_state || '|' || invoice_emission_mode FROM sales "
                    "WHERE local_id = '" + order + "'"),
            "1|CREADA|ruc_selector");

  exec("UPDATE fiscal_emission_settings_local SET invoice_emission_mode = 'ruc_selector'");
  const std::string invoice = create(order_request({dish(1)}));
  // The "x" is a mark: it can only turn into ruc_selector if the payment writes the mode again.
  exec("UPDATE sales SET sri_state = 'PENDIENTE', invoice_emission_mode = 'x' WHERE local_id = '" + invoice + "'");
  ok("pay_restaurant_order", pay_args(invoice, {payment("p-i", kCash, 11.5)}, Json{{"receipt_type", "01"}}));
  EXPECT_EQ(text_of("SELECT receipt_type || '|' || sri_state || '|' || invoice_emission_mode FROM sales "
                    "WHERE local_id = '" + invoice + "'"),
            "01|PENDIENTE|ruc_selector");
}

TEST_F(PayOrder, APrepaidOrderKeepsItsKitchenAndTheTableIsFreed) {
  set_prepaid_switch(1);
  const std::string prepaid = create(order_request({dish(1)}));
  exec("UPDATE sales SET restaurant_payment_flow = 'prepaid', kitchen_status = 'pending', is_cooking = 1 "
       "WHERE local_id = '" + prepaid + "'");
  // Both orders now have the same kitchen state, so only the payment flow can explain why they end
  // differently.
  exec("UPDATE sales SET kitchen_status = 'pending', is_cooking = 1 WHERE local_id = '" + order + "'");
  // The order from SetUp and the prepaid one are both at the table.
  EXPECT_EQ(int_of("SELECT active_orders_count FROM tables_local WHERE remote_id = " + std::to_string(kTable)), 2);
  ok("pay_restaurant_order", pay_args(prepaid, {payment("p-pre", kCash, 11.5)}));
  ok("pay_restaurant_order", pay_args(order, {payment("p-post", kCash, 23)}));
  // Status and cooking flag are joined, so "pending1" means still pending and cooking, while the
  // postpaid order ends as "ready0".
  EXPECT_EQ(text_of("SELECT kitchen_status || is_cooking FROM sales WHERE local_id = '" + prepaid + "'"), "pending1");
  EXPECT_EQ(text_of("SELECT kitchen_status || is_cooking FROM sales WHERE local_id = '" + order + "'"), "ready0");
  EXPECT_EQ(sale_state(), "completed|paid|23.0");
  // The paid prepaid order still waits for its kitchen at the table.
  EXPECT_EQ(int_of("SELECT active_orders_count FROM tables_local WHERE remote_id = " + std::to_string(kTable)), 1);
}

}  // namespace
}  // namespace mq
