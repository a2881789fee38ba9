// Later payments on a sale: the balance and its tolerance, the payment state,
// the PedidosYa guard, the row written and a failed sale update.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/selling/sales/operations.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "core/db/database.hpp"
#include "core/version.hpp"

namespace mq::testing {
namespace {

// Exercises add_sale_payment on sales seeded straight into the database, then reads the sale, the
// payment row and the queued sync event back with SQL. sale_with sets the starting balance,
// pay_args builds the request, and paid and refusal run it for the accepted and refused outcomes.
// Refusals are checked by comparing money_dump from before and after the call, so a seed must be
// complete before the first dump is taken. Two tests go further: one pulls the sale while its
// payment is still pending, and the last sends missing sale ids through the other commands that
// take a sale.
class SalePaymentTest : public CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the seeding would carry on over a half-built fixture.
    if (HasFatalFailure()) return;
    // pay_args sends method 31 by default, and a method missing from the catalogue is refused, so
    // it has to exist before any payment here.
    add_method(31, "Efectivo", "efectivo");
  }
  // A sale of 100 with what was paid and withheld.
  void sale_with(const char* id, double paid, double retention, const char* origin = nullptr) {
    // The paid amount is written on the sale with no payment row behind it. The pending balance is
    // 100 less paid less retention: 40 paid and 10 withheld leave 50.
    add_sale(id, kUser, "2025-03-01T10:00:00+00:00", 100);
    // The origin brings its own quotes because a missing one must reach the SQL as a bare NULL,
    // not as the text 'NULL'.
    exec(fmt::format("UPDATE sales SET paid_amount = {}, retention_amount = {}, origin = {} WHERE local_id = '{}'", paid,
                     retention, origin ? fmt::format("'{}'", origin) : "NULL", id));
  }
  // Null notes leave the key out of the request altogether, which is how the no-notes case is
  // sent.
  static json::Json pay_args(const char* sale, double amount, json::Json notes = nullptr, double change = 0) {
    json::Json args{{"saleLocalId", sale}, {"paymentMethodId", 31}, {"amount", amount}, {"change", change}};
    if (!notes.is_null()) args["notes"] = notes;
    return args;
  }
  // The new payment's id.
  std::string paid(const char* sale, double amount, json::Json notes = nullptr, double change = 0) {
    // An answer that is not a string gives an empty id, so get is not asked for a string that is
    // not there and the caller's checks on the id fail instead.
    const json::Json id = ok("add_sale_payment", pay_args(sale, amount, std::move(notes), change));
    return id.is_string() ? id.get<std::string>() : "";
  }
  std::string refusal(const char* sale, double amount) { return refused("add_sale_payment", pay_args(sale, amount)); }
  // Covers the sale, its payments and the sync queue together, so an equal dump also rules out an
  // event queued for a payment that was refused.
  std::string money_dump() { return dump({"sales", "payment_sales", "sync_events"}); }
};

TEST_F(SalePaymentTest, AmountsAgainstTheBalance) {
  struct Case {
    const char* label;
    double paid, retention, amount;
    const char* error;  // nullptr: accepted
    // Read for accepted cases only, like state; refused cases fill both with 0 and an empty text.
    double new_paid;
    const char* state;
    std::optional<double> stored = std::nullopt;  // the amount as rounded once; none: as sent
  };
  // With 40 paid and 10 withheld, 50.01 is one cent over the balance of 50 and passes, while 50.02
  // does not. The state counts the withheld part: 99 withheld and 1 paid make 100, so the sale is
  // paid with a paid amount of 1. An overpaid sale reports a balance of 0.00, not -20, and still
  // takes the one cent. Rounding comes before the checks: 49.995 becomes 50 and settles the sale,
  // and 0.004 becomes 0 and is refused as zero.
  const Case cases[] = {
      {"balance and a cent over", 40, 10, 50.01, nullptr, 90.01, "paid"},
      {"two cents over", 40, 10, 50.02, "El monto excede el saldo pendiente: 50.00", 0, ""},
      {"part of it", 40, 10, 20, nullptr, 60, "partial"},
      {"a cent on an overpaid sale", 120, 0, 0.01, nullptr, 120.01, "paid"},
      {"two cents on an overpaid sale", 120, 0, 0.02, "El monto excede el saldo pendiente: 0.00", 0, ""},
      {"withholding covers the rest", 0, 99, 1, nullptr, 1, "paid"},
      {"zero", 0, 0, 0, "El monto del pago debe ser mayor a 0", 0, ""},
      {"negative", 0, 0, -5, "El monto del pago debe ser mayor a 0", 0, ""},
      {"half a cent, rounded once", 40, 10, 2.675, nullptr, 42.68, "partial", 2.68},
      {"the balance once rounded", 40, 10, 49.995, nullptr, 90, "paid", 50},
      {"less than half a cent", 0, 0, 0.004, "El monto del pago debe ser mayor a 0", 0, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("v-{}", ++n);
    // Each case has its own sale, so a payment accepted earlier in the table cannot change the
    // balance of a later one.
    sale_with(id.c_str(), c.paid, c.retention);
    // Taken after the seed, so any difference can only come from the command.
    const std::string before = money_dump();
    if (c.error) {
      EXPECT_EQ(refusal(id.c_str(), c.amount), c.error);
      EXPECT_EQ(money_dump(), before);
      continue;
    }
    const std::string payment_id = paid(id.c_str(), c.amount);
    EXPECT_EQ(payment_id.size(), 36u);
    // The comparison of doubles is exact: 40 plus 2.68 must be stored as the very double written
    // 42.68, with no residue from the addition.
    EXPECT_EQ(real_of("SELECT paid_amount FROM sales WHERE local_id = '" + id + "'"), c.new_paid);
    EXPECT_EQ(text_of("SELECT payment_statut FROM sales WHERE local_id = '" + id + "'"), c.state);
    EXPECT_EQ(text_of("SELECT updated_at FROM sales WHERE local_id = '" + id + "'"), kNowText);
    EXPECT_EQ(text_of("SELECT sale_local_id || '|' || sync_status || '|' || created_at FROM payment_sales "
                      "WHERE local_id = '" + payment_id + "'"),
              fmt::format("{}|local|{}", id, kNowText));
    // The payment row holds the rounded amount, not the one sent: 2.675 is stored as 2.68, the
    // same figure that was added to the sale.
    EXPECT_EQ(real_of("SELECT montant FROM payment_sales WHERE local_id = '" + payment_id + "'"),
              c.stored.value_or(c.amount));
  }
}

TEST_F(SalePaymentTest, RowKeepsWhatWasSentAndTheOpenBox) {
  sale_with("v-1", 0, 0);
  insert_box("caja-7", kUser, "2025-03-01T08:00:00+00:00");
  // No notes, and change larger than the amount: stored as sent.
  const std::string first_id = paid("v-1", 10, nullptr, 25);
  // In SQLite one NULL operand turns a whole || chain into NULL, so each column that may be empty
  // goes through COALESCE to keep the others visible.
  EXPECT_EQ(text_of("SELECT user_id || '|' || empresa_id || '|' || payment_method_id || '|' || change_amount || '|' "
                    "|| COALESCE(notes, 'NULL') || '|' || COALESCE(bank_account_id, 'NULL') || '|' || box_id FROM "
                    "payment_sales WHERE local_id = '" + first_id + "'"),
            "7|1|31|25.0|NULL|NULL|caja-7");

  // Closes every box. Cash control is not switched on in this test, so the next payment is still
  // accepted and its box_id stays NULL.
  exec("UPDATE boxes_local SET status = 1");
  const std::string second_id = paid("v-1", 5, "abono");
  EXPECT_NE(second_id, first_id);
  EXPECT_EQ(text_of("SELECT notes || '|' || COALESCE(box_id, 'NULL') FROM payment_sales WHERE local_id = '" +
                    second_id + "'"),
            "abono|NULL");
}

// Under cash control a later payment needs the user's open box, as every
// other payment road does; without the control it goes unstamped.
TEST_F(SalePaymentTest, WithCashControlOnAPaymentNeedsAnOpenBox) {
  sale_with("v-1", 0, 0);
  set_cash_control(1);
  // The last argument stores the box as closed. The user does have a box, then, but a closed one
  // does not meet the requirement.
  insert_box("caja-cerrada", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
  const std::string before = money_dump();
  EXPECT_EQ(refusal("v-1", 10), "Debe abrir la caja antes de registrar un pago");
  EXPECT_EQ(money_dump(), before);

  // The same payment now passes, and it must carry the open box even though the closed one belongs
  // to the same user.
  insert_box("caja-7", kUser, "2025-03-01T09:00:00+00:00");
  const std::string id = paid("v-1", 10);
  EXPECT_EQ(text_of("SELECT box_id FROM payment_sales WHERE local_id = '" + id + "'"), "caja-7");
}

// The box figures sort a payment by its method: one the catalogue does not
// hold, or one switched off, is refused as on every payment road.
TEST_F(SalePaymentTest, AMethodOutsideTheCatalogueOrSwitchedOffIsRefusedAndWritesNothing) {
  // This method is in the catalogue but inactive, which must be refused with the same sentence as
  // an id that is not there at all.
  add_method(33, "Cheque", "cheque", false);
  sale_with("v-1", 0, 0);
  struct Case {
    const char* label;
    std::int64_t method;
    const char* error;
  };
  const Case cases[] = {
      {"unknown id", 99, "Metodo de pago ID 99 no existe o esta inactivo"},
      {"id 0", 0, "Metodo de pago ID 0 no existe o esta inactivo"},
      {"switched off", 33, "Metodo de pago ID 33 no existe o esta inactivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json::Json args = pay_args("v-1", 10);
    args["paymentMethodId"] = c.method;
    // Retaken on every pass, just before the call, so each refusal is measured against its own
    // starting state.
    const std::string before = money_dump();
    EXPECT_EQ(refused("add_sale_payment", args), c.error);
    EXPECT_EQ(money_dump(), before);
  }
}

TEST_F(SalePaymentTest, PedidosYaGuardComesFirst) {
  struct Case {
    const char* label;
    const char* sale;
    const char* origin;
    const char* error;  // nullptr: paid
  };
  // Outer blanks and letter case are ignored when the origin is matched, but a blank inside the
  // word makes it a different origin, and that sale is paid like any other.
  const Case cases[] = {
      {"blanks around", "v-a", "  pedidosya ", "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."},
      {"capitals", "v-b", "PEDIDOSYA", "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."},
      {"blank inside", "v-c", "pedidos ya", nullptr},
      {"no origin", "v-d", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sale_with(c.sale, 0, 0, c.origin);
    // An amount that would be refused shows the guard answers before it.
    EXPECT_EQ(refusal(c.sale, 0), c.error ? c.error : "El monto del pago debe ser mayor a 0");
    // With a valid amount the outcome rests on the origin alone: the two guarded sales are refused
    // again and the other two take a payment of 1.
    EXPECT_EQ(call("add_sale_payment", pay_args(c.sale, 1)).ok, c.error == nullptr);
  }
  sale_with("v-other", 0, 0);
  exec("UPDATE sales SET empresa_id = 2 WHERE local_id = 'v-other'");
  sale_with("v-gone", 0, 0);
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'v-gone'");
  // A sale of another company and a deleted one get the same answer as an id that does not exist,
  // so the reply does not reveal that the row is there.
  for (const char* sale : {"v-unknown", "v-other", "v-gone"}) {
    SCOPED_TRACE(sale);
    EXPECT_EQ(refusal(sale, 1), "Venta no encontrada");
  }
  // v-c and v-d are left out because each of them took a payment above.
  EXPECT_EQ(count("payment_sales", "sale_local_id IN ('v-a', 'v-b', 'v-other', 'v-gone')"), 0);
}

TEST_F(SalePaymentTest, NoSessionAndAFailedSaleUpdateWriteNothing) {
  sale_with("v-1", 0, 0);
  const std::string before = money_dump();
  // RAISE(ABORT) undoes just the statement that fired the trigger. The equal dump below therefore
  // also shows that no payment row or event from the same call outlives the failed sale update.
  exec("CREATE TRIGGER fail_sale_update BEFORE UPDATE ON sales BEGIN SELECT RAISE(ABORT, 'venta bloqueada'); END");
  EXPECT_EQ(refusal("v-1", 10), "Error actualizando venta: venta bloqueada");
  EXPECT_EQ(money_dump(), before);
  // The trigger has to go first, since it would also abort the UPDATE that moves the sale to
  // company 0.
  exec("DROP TRIGGER fail_sale_update");

  // A sale of company 0 passes the guard of a request without a company; the
  // payment itself still needs the session row's company, and a company
  // stored as text is a damaged row, refused.
  exec("UPDATE sales SET empresa_id = 0");
  // A new baseline is needed because the company change has altered the sales table since the
  // first dump.
  const std::string company_zero = money_dump();
  struct Case { const char* session; const char* refusal; };
  for (const Case c : {Case{"none", "Sin sesion activa"},
                       Case{"text company", "Error leyendo la sesión: la empresa guardada no es un número entero"}}) {
    SCOPED_TRACE(c.session);
    sign_out();
    // SQLite keeps a text such as 'uno' even in an integer column, because it cannot be converted,
    // so a damaged session row like this one can really be stored.
    if (std::string(c.session) == "text company") {
      exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
           "VALUES (1, 7, 'uno', 't', 'x', 'Ana', 'a')");
    }
    EXPECT_EQ(refusal("v-1", 10), c.refusal);
    EXPECT_EQ(money_dump(), company_zero);
  }
}

// Money taken at this desk reaches the cloud as any collection does, and
// until it has, a pull of its sale keeps the payment and counts it.
TEST_F(SalePaymentTest, APaymentIsSentAndAPullOfItsSaleKeepsIt) {
  sale_with("v-1", 0, 0);
  // The remote id ties the two halves of the test together: the payload must carry it as
  // sale_remote_id, and the pulled record names the sale by it.
  exec("UPDATE sales SET remote_id = 900, sync_status = 'synced' WHERE local_id = 'v-1'");
  // The final 70 is the box's remote id, expected below as box_remote_id beside the local id.
  insert_box("caja-7", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, 70);
  const std::string id = paid("v-1", 30, "abono", 5);
  EXPECT_EQ(text_of("SELECT type || '|' || empresa_id || '|' || device_id || '|' || status FROM sync_events "
                    "WHERE local_entity_id = '" + id + "'"),
            std::string("payment.created|1|") + kDeviceId + "|pending");
  // The query has no filter, so it counts on the payment's event being the one in the queue;
  // seeding the sale and the box must not add others.
  const json::Json payload = json::parse(text_of("SELECT payload_json FROM sync_events")).value();
  // The whole object is compared, so an added, renamed or dropped key fails the test. Fields
  // without a value must be present as null, not left out.
  EXPECT_EQ(payload, (json::Json{{"desktop_context", {{"app_version", kRunningVersion}, {"device_id", kDeviceId}}},
                                 {"payment",
                                  {{"bank_account_id", nullptr},
                                   {"box_local_id", "caja-7"},
                                   {"box_remote_id", 70},
                                   {"change_amount", 5.0},
                                   {"date", kNowText},
                                   {"local_id", id},
                                   {"montant", 30.0},
                                   {"nota_pago", nullptr},
                                   {"notes", "abono"},
                                   {"payment_group", nullptr},
                                   {"payment_method_id", 31},
                                   {"payphone_client_transaction_id", nullptr},
                                   {"sale_local_id", "v-1"},
                                   {"sale_remote_id", 900},
                                   {"user_id", kUser}}}}));

  // The cloud's copy of the sale does not know the payment yet.
  {
    // The block releases the lock before the checks further down query the database again.
    auto guard = database().lock();
    // The record says 0 paid and lists no payments, so the 30 checked afterwards can only come
    // from the pending local payment: 0 plus 30 of 100 is partial.
    const auto pulled = pull_sales_page::apply_single_sale(
        guard.conn(),
        json::Json{{"remote_id", 900}, {"grand_total", 100}, {"paid_amount", 0}, {"payment_statut", "unpaid"},
                   {"payments", json::Json::array()}},
        kCompany, kNowText);
    ASSERT_EQ(pulled.kind, pull_sync::PulledSaleKind::Ready) << pulled.message;
  }
  EXPECT_EQ(count("payment_sales", "local_id = '" + id + "'"), 1);
  EXPECT_EQ(text_of("SELECT paid_amount || '|' || payment_statut FROM sales WHERE local_id = 'v-1'"), "30.0|partial");
}

TEST(PedidosYaPlatform, TrimmedAndWithoutCaseButOneWord) {
  // The trailing tab shows that trimming covers more than spaces.
  for (const char* yes : {"PedidosYa", "  pedidosya\t", "PEDIDOSYA"}) {
    EXPECT_TRUE(sales::is_pedidosya_platform(yes)) << yes;
  }
  // "pedidosyaa" shows that the whole word must match and not just its beginning.
  for (const char* no : {"pedidos ya", "pedidosyaa", "", "rappi"}) EXPECT_FALSE(sales::is_pedidosya_platform(no)) << no;
}

// A command given an empty or unknown sale answers a cashier's sentence,
// never the database layer's wording of a missing row.
TEST_F(SalePaymentTest, EverySaleCommandRefusesAnUnknownSaleInSpanish) {
  using json::Json;
  grant({"Sales_delete"});
  struct Case {
    const char* command;
    // A plain function pointer is enough because none of the lambdas captures anything; one that
    // captured would not convert to it.
    Json (*args)(const std::string& sale);
    const char* refusal;  // nullptr: accepted, as an empty answer
  };
  const auto by_key = [](const std::string& sale) { return Json{{"saleLocalId", sale}}; };
  const Case cases[] = {
      {"add_sale_payment",
       [](const std::string& sale) {
         // The other arguments are valid, with an existing method and an amount above 0, so the
         // sale is the one thing left to refuse.
         return Json{{"saleLocalId", sale}, {"paymentMethodId", 31}, {"amount", 1}, {"change", 0}};
       },
       "Venta no encontrada"},
      {"register_receivable_payment",
       [](const std::string& sale) {
         return Json{{"request", {{"sale_local_id", sale}, {"payment_method_id", 31}, {"amount", 1}, {"change", 0},
                                  {"date", "2025-03-01"}, {"device_id", "any"}}}};
       },
       "Venta no encontrada"},
      {"delete_sales", [](const std::string& sale) { return Json{{"localIds", Json::array({sale})}}; },
       "Venta no encontrada"},
      {"get_sale_for_return", by_key, "Venta no encontrada"},
      {"get_sale_detail", [](const std::string& sale) { return Json{{"localId", sale}}; }, "Venta no encontrada"},
      {"build_sale_ticket_html", by_key, "Venta no encontrada"},
      {"build_sale_a4_html", by_key, "Venta no encontrada"},
      {"check_can_annul", by_key, "Venta no encontrada"},
      {"get_sale_cloud_context", by_key, "Venta no encontrada"},
      {"get_sale_retention_context", by_key, "Venta no encontrada"},
      {"cancel_restaurant_order", by_key, "Venta no encontrada"},
      {"load_restaurant_order", by_key, "Orden no encontrada"},
      {"move_restaurant_order_table", [](const std::string& sale) { return Json{{"saleLocalId", sale}, {"tableId", 5}}; },
       "Orden no encontrada."},
      {"pay_restaurant_order",
       [](const std::string& sale) {
         return Json{{"request", {{"sale_local_id", sale}, {"device_id", ""},
                                  {"payments", Json::array({{{"local_id", "p"}, {"date", "2025-03-01T14:05:09+00:00"},
                                                             {"payment_method_id", 31}, {"amount", 1},
                                                             {"change", 0}}})}}}};
       },
       "Orden no encontrada"},
      {"list_pedidosya_comanda_printers", by_key, "Orden de PedidosYa no disponible en esta empresa."},
      {"get_sale_payments", by_key, "Venta no encontrada"},
      {"issue_raffle_tickets", by_key, "Venta no encontrada"},
      {"void_raffle_tickets_for_sale", [](const std::string& sale) { return Json{{"saleLocalId", sale}, {"reason", "x"}}; },
       "Venta no encontrada"},
  };
  for (const Case& c : cases) {
    // This test stores no sale, so "nadie" matches nothing; the empty id covers a caller that
    // sends the key without a value.
    for (const std::string sale : {"", "nadie"}) {
      SCOPED_TRACE(fmt::format("{} '{}'", c.command, sale));
      const command::Answer answer = call(c.command, c.args(sale));
      EXPECT_EQ(answer.ok, c.refusal == nullptr) << answer.json;
      // A refusal arrives as a JSON string, so the expected text is dumped to gain the same quotes
      // and escapes. The match is exact down to the final full stop, which some of these sentences
      // have and others do not.
      if (c.refusal != nullptr) EXPECT_EQ(answer.json, Json(c.refusal).dump());
    }
  }
}

}  // namespace
}  // namespace mq::testing
