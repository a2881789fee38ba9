// delete_sales through the real command road: which sales may go, what each
// cancellation leaves, the restock, and a list changed all or nothing; and
// the reason an annulment keeps.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {
namespace {

// The SRI's module-11 check digit of 48 digits, written here apart from the
// program's own routine.
char sri_check_digit(const std::string& digits48) {
  // The weights run 2, 3, 4, 5, 6, 7 and again from 2, starting at the rightmost digit. For the
  // key built below with environment '1' the total is 654, 654 % 11 is 5, and the check digit is
  // 11 - 5 = 6. The input must hold digits only, since each character is turned into a number by
  // subtracting '0'.
  int total = 0;
  int factor = 2;
  for (auto it = digits48.rbegin(); it != digits48.rend(); ++it) {
    total += (*it - '0') * factor;
    factor = factor == 7 ? 2 : factor + 1;
  }
  const int remainder = total % 11;
  // 11 minus the remainder would give 11 for 0 and 10 for 1, neither of them a single digit, so
  // those two become 0 and 1.
  const int digit = remainder == 0 ? 0 : remainder == 1 ? 1 : 11 - remainder;
  return static_cast<char>('0' + digit);
}

std::string access_key(char environment, bool valid_check) {
  // The pieces add up to 8 + 2 + 13 + 1 + 6 + 9 + 8 + 1 = 48 digits, and the check digit makes 49.
  // Changing the length of a piece would shift the weights and the place of the environment digit.
  std::string key = std::string("01032025") + "01" + "0999999999001" + environment + "001001" + "000000123" +
                    "12345678" + "1";
  const char check = sri_check_digit(key);
  // Adding one modulo 10 gives a digit that is sure to differ from the right one: a 6 becomes 7
  // and a 9 becomes 0.
  key += valid_check ? check : static_cast<char>('0' + (check - '0' + 1) % 10);
  return key;
}

// Gives each test the permission to delete sales and a stopped clock, plus helpers that write
// payments, events and credit movements straight into the tables. Writing them directly lets a
// test set up states, such as an event already tried, without going through the command that would
// produce them.
class SaleCancelTest : public SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"Sales_delete"});
    // Deletion times and the end dates of billed work orders are compared with this exact text.
    set_clock("2025-03-05T10:00:00+00:00");
  }

  // The text of the tables a cancellation may touch. Taken before and after a refused command, two
  // equal dumps show that nothing was written. Tables outside this list are not covered, which is
  // why the test on returns dumps its own two as well.
  std::string cancel_dump() {
    return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local", "product_dates_local",
                 "sync_events", "work_orders_local", "quotations", "raffle_tickets_local",
                 "advance_transactions_local"});
  }
  // Asks the balance command instead of adding up rows, so a movement counts here just as the
  // program counts it.
  double credit_of(const char* client) {
    return ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", client}}).get<double>();
  }
  // Writes one credit movement of a client. The reference kind and id say what the movement
  // belongs to: a sale, or a single payment of a sale. The values go into the SQL unescaped, so
  // they must not contain a quote.
  void store_credit_move(const char* id, const char* client, const char* kind, double amount,
                         const char* reference_kind, const char* reference) {
    exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, "
                     "kind, amount, reference_kind, reference_local_id, date, created_at) "
                     "VALUES ('{}', 1, 'client', '{}', '{}', {}, '{}', '{}', 'x', 'x')",
                     id, client, kind, amount, reference_kind, reference));
  }
  // With no deletion time the column gets a bare NULL; otherwise the time is quoted, which leaves
  // a payment row marked as deleted but still present.
  void store_payment(const char* id, const char* sale, std::int64_t method, double amount,
                     const char* deleted_at = nullptr) {
    exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, "
                     "payment_method_id, montant, created_at, updated_at, deleted_at) "
                     "VALUES ('{}', '{}', 1, 7, 'x', {}, {}, 'x', 'x', {})",
                     id, sale, method, amount, deleted_at ? fmt::format("'{}'", deleted_at) : "NULL"));
  }
  // Attempts and the time of the last attempt are what set a tried event apart from an untried
  // one. The doubled braces are how fmt writes a literal {} payload.
  void store_event(const char* id, const char* entity, const char* type, const char* status, int attempts,
                   const char* last_attempt_at = nullptr) {
    exec(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, attempts, last_attempt_at, created_at, updated_at) "
                     "VALUES ('{}', 1, 'd', '{}', '{}', 'x', 'h', '{{}}', '{}', {}, {}, 'x', 'x')",
                     id, entity, type, status, attempts,
                     last_attempt_at ? fmt::format("'{}'", last_attempt_at) : "NULL"));
  }

  json::Json delete_args(std::vector<std::string> ids) { return json::Json{{"localIds", ids}}; }
};

// Stores each sale, asks for its deletion alone, and expects either a count of 1 or one exact
// message with the tables unchanged. The decision rests on the SRI state, the number, the access
// key, the uncertain flag and any attempt still open.
TEST_F(SaleCancelTest, DeletableDependsOnWhatTheSriMayHold) {
  const std::string kAuthorised =
      "Esta venta tiene un comprobante electrónico autorizado. Use \"Anular\" (requiere conexión con la nube); no "
      "puede eliminarse localmente.";
  const std::string kMaybe = "Puede que ya esté en el SRI. Consulta su estado antes de eliminarla.";
  const std::string kReached =
      "Esta factura pudo llegar al SRI. No la elimine ni la vuelva a emitir: use Enviar al SRI (conserva el mismo "
      "número). Si no se resuelve, contacte a soporte.";
  const std::string kSent =
      "Esta factura ya se envió al SRI y se está confirmando. No la elimine ni la vuelva a emitir; use Consultar SRI.";
  const std::string kCreditNote = "Esta factura tiene una nota de crédito en el SRI; ambas se declaran. No se elimina.";
  struct Case {
    const char* label;
    StoredSale sale;
    std::string refusal;  // empty: deletable
  };
  // Pairs of cases differ in one detail. With number 5, an uncertain flag of 0 lets the sale go,
  // while an unset flag or a 1 refuses it. An authorised sale goes only with a test key whose
  // check digit is right; with the digit off by one, or with a production key, it stays. An
  // annulled sale goes even with the flag at 1, but one annulled by credit note does not.
  const Case cases[] = {
      {"not sent", {.local_id = "k1", .sri_state = "PENDIENTE"}, ""},
      {"authorised", {.local_id = "k2", .sri_state = "AUTORIZADO"}, kAuthorised},
      {"authorised, feminine, blanks", {.local_id = "k3", .sri_state = " autorizada "}, kAuthorised},
      {"annulled", {.local_id = "k4", .sri_state = "ANULADA", .sri_transmit_uncertain = 1}, ""},
      {"not authorised", {.local_id = "k5", .sri_state = "NO AUTORIZADO"}, ""},
      {"test key, authorised", {.local_id = "k6", .sri_state = "AUTORIZADO", .clave_acceso = access_key('1', true)},
       ""},
      {"test key with a wrong check digit",
       {.local_id = "k7", .sri_state = "AUTORIZADO", .clave_acceso = access_key('1', false)}, kAuthorised},
      {"production key", {.local_id = "k8", .sri_state = "AUTORIZADO", .clave_acceso = access_key('2', true)},
       kAuthorised},
      {"numbered, uncertain unknown", {.local_id = "k9", .sri_state = "PENDIENTE", .sri_secuencial = 5}, kMaybe},
      {"numbered, known not sent", {.local_id = "k10", .sri_state = "PENDIENTE", .sri_secuencial = 5,
                                    .sri_transmit_uncertain = 0}, ""},
      {"numbered, uncertain", {.local_id = "k11", .sri_state = "PENDIENTE", .sri_secuencial = 5,
                               .sri_transmit_uncertain = 1}, kMaybe},
      {"error state with a key", {.local_id = "k12", .sri_state = "ERROR", .clave_acceso = "123",
                                  .sri_transmit_uncertain = 0}, kReached},
      {"credit note", {.local_id = "k13", .sri_state = "ANULADA NC"}, kCreditNote},
      {"received", {.local_id = "k14", .sri_state = "RECIBIDA"}, kSent},
      {"attempt in flight", {.local_id = "k15", .sri_state = "PENDIENTE"}, kMaybe},
  };
  // The key ends in the local id of the last case. Without this row k15 would look just like k1,
  // which can be deleted.
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:k15', 'x', 'x')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_sale(c.sale);
    // Taken after the sale is stored, so the later comparison covers that sale's own row too.
    const std::string before = cancel_dump();
    if (c.refusal.empty()) {
      EXPECT_EQ(ok("delete_sales", delete_args({c.sale.local_id})), 1);
    } else {
      EXPECT_EQ(refused("delete_sales", delete_args({c.sale.local_id})), c.refusal);
      EXPECT_EQ(cancel_dump(), before);
    }
  }
}

// Cancels four sales in one call, each with a line, a payment, an untried event and a raffle
// ticket, and then checks what remains of each. Two never reached the cloud, one of them already
// numbered; the other two are synced, with and without a known remote id.
TEST_F(SaleCancelTest, EachKindOfSaleEndsInItsOwnState) {
  add_product({.id = 41, .name = "Arroz", .stock = 10.0});
  store_sale({.local_id = "never-synced"});
  // The number makes the difference from the sale above: the row must stay and be marked as
  // deleted, while an unnumbered one disappears. The flag of 0 is needed as well, or the deletion
  // would be refused.
  store_sale({.local_id = "numbered", .sri_secuencial = 8, .sri_transmit_uncertain = 0});
  store_sale({.local_id = "synced-known", .sync_status = "synced", .remote_id = 77});
  store_sale({.local_id = "synced-unknown", .sync_status = "synced"});
  for (const char* id : {"never-synced", "numbered", "synced-known", "synced-unknown"}) {
    store_line(id, std::string(id) + "-l", 41, 1);
    exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, "
                     "payment_method_id, montant, created_at, updated_at) "
                     "VALUES ('{}-p', '{}', 1, 7, 'x', {}, 10, 'x', 'x')",
                     id, id, kCash));
    exec(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, "
                     "occurred_at, payload_hash, payload_json, status, attempts, created_at, updated_at) "
                     "VALUES ('ev-{}', 1, 'd', '{}', 'sale.created', 'x', 'h', '{{}}', 'pending', 0, 'x', 'x')",
                     id, id));
    // The count is read before the insert, so the tickets are numbered 1 to 4.
    exec(fmt::format("INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, "
                     "ticket_code, sale_local_id, issued_at) VALUES ('t-{}', 1, 'r1', {}, 'c', '{}', 'x')",
                     id, count("raffle_tickets_local") + 1, id));
  }
  EXPECT_EQ(ok("delete_sales", delete_args({"never-synced", "numbered", "synced-known", "synced-unknown"})), 4);

  EXPECT_EQ(count("sales", "local_id = 'never-synced'"), 0);
  EXPECT_EQ(text_of("SELECT deleted_at FROM sales WHERE local_id = 'numbered'"), "2025-03-05T10:00:00+00:00");
  // The numbered sale keeps its own row but loses the same dependent rows as the one that
  // vanished.
  for (const char* id : {"never-synced", "numbered"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(count("sale_details", fmt::format("sale_local_id = '{}'", id)), 0);
    EXPECT_EQ(count("payment_sales", fmt::format("sale_local_id = '{}'", id)), 0);
    EXPECT_EQ(count("sync_events", fmt::format("local_entity_id = '{}'", id)), 0);
  }
  // Synced sales are marked as deleted and keep their line, their payment and even the creation
  // event still pending.
  for (const char* id : {"synced-known", "synced-unknown"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(text_of(fmt::format("SELECT deleted_at FROM sales WHERE local_id = '{}'", id)), "2025-03-05T10:00:00+00:00");
    EXPECT_EQ(count("sale_details", fmt::format("sale_local_id = '{}'", id)), 1);
    EXPECT_EQ(count("payment_sales", fmt::format("sale_local_id = '{}'", id)), 1);
    EXPECT_EQ(count("sync_events", fmt::format("local_entity_id = '{}' AND type = 'sale.created'", id)), 1);
  }
  // Four cancellations give one event: it needs a remote id to name the sale to the cloud, and 77
  // is the only one known here.
  EXPECT_EQ(count("sync_events", "type = 'sale.cancelled'"), 1);
  const std::string payload =
      text_of("SELECT payload_json FROM sync_events WHERE type = 'sale.cancelled' AND local_entity_id = 'synced-known'");
  const json::Json event = json::Json::parse(payload);
  EXPECT_EQ(event["remote_id"], 77);
  EXPECT_EQ(event["local_id"], "synced-known");
  EXPECT_EQ(event["actor_user_id"], kUser);
  // The device named inside the payload must match the one in the event's own column.
  EXPECT_EQ(event["desktop_context"]["device_id"], text_of("SELECT device_id FROM sync_events WHERE type = 'sale.cancelled'"));
  // The hash covers the stored text byte for byte, so writing the payload again with other spacing
  // or key order would break the match.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events WHERE type = 'sale.cancelled'"), sha256sum_of(payload));
  EXPECT_EQ(text_of("SELECT status FROM sync_events WHERE type = 'sale.cancelled'"), "pending");
  // Tickets are voided and not deleted, even for the sale whose row is gone.
  EXPECT_EQ(count("raffle_tickets_local", "voided_at IS NOT NULL AND void_reason = 'venta anulada'"), 4);
  // The product starts at 10 and each of the four sales gives back 1.
  EXPECT_EQ(stock_of(41), 14);
}

// A never-synced sale takes along the events of its payments that were
// never tried: the cloud would get money received on a sale it never gets.
// One already tried may have reached it and stays, as do the events of a
// sale the cloud knows.
TEST_F(SaleCancelTest, ANeverSyncedSaleTakesTheUntriedEventsOfItsPayments) {
  store_sale({.local_id = "local-sale"});
  store_sale({.local_id = "synced-sale", .sync_status = "synced", .remote_id = 70});
  // Left out of the deletion, to show that the search for payment events stays within the
  // cancelled sales.
  store_sale({.local_id = "kept-sale"});
  store_payment("p-first", "local-sale", kCash, 5);
  // This payment was already deleted before its sale. Its event must still go, so the search for
  // payments cannot skip rows marked as deleted.
  store_payment("p-gone", "local-sale", kCash, 5, "2025-03-02T10:00:00+00:00");
  store_payment("p-synced", "synced-sale", kCash, 10);
  store_payment("p-kept", "kept-sale", kCash, 10);
  store_event("ev-sale", "local-sale", "sale.created", "pending", 0);
  struct Case {
    const char* event;
    const char* payment;
    const char* type;
    const char* status;
    int attempts;
    const char* last_attempt_at;
    bool stays;
  };
  // The event ev-tried hangs on the same payment as two that go, and stays because of its failed
  // status, its one attempt and its attempt time. The last two are untried but belong to a synced
  // sale and to a sale not being deleted.
  const Case cases[] = {
      {"ev-created", "p-first", "payment.created", "pending", 0, nullptr, false},
      {"ev-updated", "p-first", "payment.updated", "pending", 0, nullptr, false},
      {"ev-deleted", "p-gone", "payment.deleted", "pending", 0, nullptr, false},
      {"ev-tried", "p-first", "payment.updated", "failed", 1, "2025-03-03T10:00:00+00:00", true},
      {"ev-synced-sale", "p-synced", "payment.created", "pending", 0, nullptr, true},
      {"ev-other-sale", "p-kept", "payment.created", "pending", 0, nullptr, true},
  };
  for (const Case& c : cases) store_event(c.event, c.payment, c.type, c.status, c.attempts, c.last_attempt_at);
  // The local and the synced sale go in one call, so the rule has to be applied sale by sale and
  // not to the list as a whole.
  EXPECT_EQ(ok("delete_sales", delete_args({"local-sale", "synced-sale"})), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(count("sync_events", fmt::format("event_id = '{}'", c.event)), c.stays ? 1 : 0);
  }
  EXPECT_EQ(count("sync_events", "event_id = 'ev-sale'"), 0);
}

// The store credit a sale used goes back to its client when the sale is
// deleted, as one movement in the deletion's transaction; what a refund of
// the sale already put back is not given twice.
TEST_F(SaleCancelTest, ADeletedSaleGivesBackTheStoreCreditItUsed) {
  add_product({.id = 41, .name = "Arroz", .stock = 10.0});
  // The balance is checked on both sides of the deletion; the value before it proves that the sale
  // really had consumed credit.
  struct Case {
    const char* label;
    const char* client;
    double credit_before_deletion;
    double credit_after;
  };
  // Paid 4.00 with store credit and 6.00 in cash at the till.
  add_client("cli-till", 901, "Cliente Caja", "0102030405");
  add_deposit("cli-till", 10);
  json::Json till = sale_request("till-sale", {line("till-l", 41, 1, 10)},
                                 {payment("till-pc", kStoreCredit, 4), payment("till-pe", kCash, 6)});
  // The request helper takes no client here, so the client is added to the finished request; the
  // credit has to come from somebody's balance.
  till["request"]["sale"]["client_local_id"] = "cli-till";
  // Going through the real command makes it write the credit movement itself: 10 - 4 leaves 6.
  ok("create_sale", till);
  // Paid later, from the receivables, on a synced sale.
  add_client("cli-later", 902, "Cliente Abono", "0102030406");
  add_deposit("cli-later", 10);
  store_sale({.local_id = "later-sale", .sync_status = "synced", .client_local_id = "cli-later", .remote_id = 71});
  store_payment("later-p", "later-sale", kStoreCredit, 7);
  // This movement points at the payment and not at the sale, so the deletion must also look for
  // credit through the sale's payments. 10 - 7 leaves 3.
  store_credit_move("later-use", "cli-later", "consumption", 7, "sale_payment", "later-p");
  const Case cases[] = {
      {"paid at the till", "cli-till", 6, 10},
      {"paid later on a synced sale", "cli-later", 3, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(credit_of(c.client), c.credit_before_deletion);
  }
  EXPECT_EQ(ok("delete_sales", delete_args({"till-sale", "later-sale"})), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(credit_of(c.client), c.credit_after);
    // Both sales end with a single deposit that refers to the sale, whichever way the credit was
    // consumed. Empty payment method and box columns keep the movement apart from money taken at a
    // till.
    EXPECT_EQ(count("advance_transactions_local",
                    fmt::format("entity_local_id = '{}' AND kind = 'deposit' AND reference_kind = 'sale' "
                                "AND payment_method_id IS NULL AND box_id IS NULL",
                                c.client)),
              1);
  }
  // The till sale took 1 and gave it back; the later sale has no lines and so moves no stock.
  EXPECT_EQ(stock_of(41), 10);
  // Deleting a sale without store credit writes no movement.
  store_sale({.local_id = "cash-sale"});
  const std::int64_t moves = count("advance_transactions_local");
  EXPECT_EQ(ok("delete_sales", delete_args({"cash-sale"})), 1);
  EXPECT_EQ(count("advance_transactions_local"), moves);
}

// A sale with a return is not deleted: the return restocked its units and
// refunded money; deleting would restock them again and leave the return,
// its refund and its event on a sale that no longer exists.
TEST_F(SaleCancelTest, ASaleWithAReturnIsRefusedAndKeepsEverything) {
  add_product({.id = 41, .name = "Arroz", .stock = 100.0});
  add_client("cli-refund", 903, "Cliente Devolucion", "0102030407");
  add_deposit("cli-refund", 10);
  ok("create_sale", sale_request("ret-sale", {line("ret-l", 41, 5, 2)}, {payment("ret-pe", kCash, 10)}));
  // The return is written by hand: two of the five units at 2 each, so 4 in the return and 4 in
  // its refund.
  exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
       "grand_total, created_at, updated_at) VALUES ('ret-1', 1, 7, 2, 'ret-sale', 0, 'x', 4, 'x', 'x')");
  exec("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, user_id, warehouse_id, "
       "date, payment_method_id, montant, created_at, updated_at) "
       "VALUES ('ret-1-p', 'ret-1', 1, 7, 2, 'x', 31, 4, 'x', 'x')");
  // Stands in for the restock of those two units: 100 - 5 + 2 = 97.
  exec("UPDATE product_warehouses_local SET qte = qte + 2 WHERE product_id = 41");
  // The return and its refund are outside the usual dump, so they are added to show that they
  // survive as well.
  const std::string before = cancel_dump() + dump({"sale_returns_local", "payment_sale_returns_local"});
  EXPECT_EQ(refused("delete_sales", delete_args({"ret-sale"})),
            "La venta tiene devoluciones; elimina primero sus devoluciones para poder eliminarla.");
  EXPECT_EQ(cancel_dump() + dump({"sale_returns_local", "payment_sale_returns_local"}), before);
  // Had the deletion gone on to restock the whole line, this would read 102.
  EXPECT_EQ(stock_of(41), 97);
}

// Cancels one sale with four kinds of line, once for each inventory method. The lines are stored
// without a record of what they took, so each is worked out from its quantity, unit, product type
// and lots.
TEST_F(SaleCancelTest, RestockGivesBackWhatTheSaleTook) {
  add_unit(12, "*", 12);
  add_product({.id = 1, .name = "Caja", .unit_id = 1, .stock = 0.0});
  // Products with sin_lote at 0 keep their stock in lots, so their restock has to choose a lot.
  add_product({.id = 2, .name = "Lote", .stock = 0.0, .sin_lote = 0});
  add_product({.id = 3, .name = "A", .stock = 0.0});
  add_product({.id = 4, .name = "Servicio", .type = "6", .stock = 0.0});
  add_product({.id = 5, .name = "Combo", .type = "7", .stock = 0.0});
  add_product({.id = 6, .name = "Ajuste", .stock = 5.0, .sin_lote = 0});
  // One combo holds two of product 3 and one of the service, product 4.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES "
       "(5, 3, 2, 'x'), (5, 4, 1, 'x')");
  // The order of these inserts matters: lot-late goes in first, which makes it the oldest row
  // although it expires last.
  add_lot("lot-late", 2, "2026-01-01", 0);
  add_lot("lot-undated", 2, "", 0);
  add_lot("lot-early", 2, "2025-06-01", 0);
  add_lot("lot-6", 6, "2025-06-01", 0);

  struct Case {
    const char* label;
    const char* methodology;
  };
  for (const Case& c : {Case{"first to expire", "1"}, Case{"oldest row", "0"}}) {
    SCOPED_TRACE(c.label);
    exec(fmt::format("UPDATE settings_snapshot SET inventory_methodology = '{}' WHERE id = 1", c.methodology));
    // The first round leaves stock behind, so both rounds start again from zero. Product 6 starts
    // at 5 to leave room for its negative line.
    exec("UPDATE product_warehouses_local SET qte = 0 WHERE product_id != 6");
    exec("UPDATE product_dates_local SET qty = 0");
    exec("UPDATE product_warehouses_local SET qte = 5 WHERE product_id = 6");
    const std::string id = std::string("r-") + c.methodology;
    store_sale({.local_id = id});
    // Two boxes of twelve give back 24 single units.
    store_line(id, id + "-box", 1, 2, 12);
    store_line(id, id + "-lot", 2, 3);
    // Three combos give back 3 x 2 = 6 of product 3. The service and the combo itself keep no
    // stock and stay at 0.
    store_line(id, id + "-combo", 5, 3);
    // A negative quantity works in reverse: cancelling it takes 2 from the stock, and 5 becomes 3.
    store_line(id, id + "-neg", 6, -2);
    EXPECT_EQ(ok("delete_sales", delete_args({id})), 1);
    EXPECT_EQ(stock_of(1), 24);
    EXPECT_EQ(stock_of(2), 3);
    EXPECT_EQ(stock_of(3), 6);
    EXPECT_EQ(stock_of(4), 0);
    EXPECT_EQ(stock_of(5), 0);
    EXPECT_EQ(stock_of(6), 3);
    // Lots without a date sort first by expiry.
    const char* chosen = std::string(c.methodology) == "1" ? "lot-undated" : "lot-late";
    EXPECT_EQ(real_of(fmt::format("SELECT qty FROM product_dates_local WHERE local_id = '{}'", chosen)), 3);
    // With 3 in the chosen lot, a total of 3 means that the units were not split over other lots
    // and that the negative line left lot-6 alone.
    EXPECT_EQ(real_of("SELECT SUM(qty) FROM product_dates_local"), 3);
  }
}

// Two sales tied to other documents are cancelled together. The work order's sale has a line of 4
// that must not come back to stock, and both documents must drop their link to the sale.
TEST_F(SaleCancelTest, WorkOrderSaleMovesNoStockAndQuotationReturnsToPending) {
  add_product({.id = 3, .name = "A", .stock = 0.0});
  add_work_order("wo-1", "s-wo");
  store_sale({.local_id = "s-wo", .work_order_local_id = "wo-1"});
  // An ordinary sale with this line would raise the stock from 0 to 4.
  store_line("s-wo", "s-wo-l", 3, 4);
  exec("INSERT INTO quotations (local_id, empresa_id, user_id, warehouse_id, client_id, statut, sale_local_id, date, "
       "created_at, updated_at) VALUES ('q-1', 1, 7, 2, 0, 'billed', 's-q', 'x', 'x', 'x')");
  store_sale({.local_id = "s-q", .quotation_local_id = "q-1"});
  EXPECT_EQ(ok("delete_sales", delete_args({"s-wo", "s-q"})), 2);
  EXPECT_EQ(stock_of(3), 0);
  EXPECT_EQ(text_of("SELECT sale_local_id FROM work_orders_local WHERE local_id = 'wo-1'"), "NULL");
  // In SQL, joining text with NULL gives NULL, so COALESCE keeps the status readable once the link
  // is cleared.
  EXPECT_EQ(text_of("SELECT statut || '/' || COALESCE(sale_local_id, 'NULL') FROM quotations"), "pending/NULL");
}

// A quotation is billed by one live sale at a time: a second sale is refused
// naming the first, and a cancelled sale reopens only the quotation it bills.
TEST_F(SaleCancelTest, AQuotationIsBilledByOneLiveSaleAndReopensOnlyWithIt) {
  add_product({.id = 10, .name = "Arroz", .stock = 100});
  exec("INSERT INTO quotations (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
       "updated_at) VALUES ('q-1', 1, 7, 2, 0, 'x', 'x', 'x')");
  // Builds the same sale of 3 under different ids. The line and payment ids derive from the sale
  // id, so two sales never clash on them and a refusal can only come from the quotation.
  const auto quoted_sale = [&](const char* id) {
    json::Json args = sale_request(id, {line((std::string(id) + "-d").c_str(), 10, 1, 3)},
                                   {payment((std::string(id) + "-p").c_str(), kCash, 3)});
    args["request"]["sale"]["quotation_local_id"] = "q-1";
    return args;
  };
  const auto quotation = [&] {
    return text_of("SELECT statut || '/' || COALESCE(sale_local_id, 'NULL') FROM quotations");
  };
  ok("create_sale", quoted_sale("s-a"));
  // The refusal must name the first sale by this number, so it is read from the table and not
  // assumed.
  const std::string number = text_of("SELECT remote_ref FROM sales WHERE local_id = 's-a'");
  EXPECT_EQ(refused("create_sale", quoted_sale("s-b")),
            "Esta cotización ya está facturada en la venta " + number + ".");
  EXPECT_EQ(count("sales", "local_id = 's-b'"), 0);
  EXPECT_EQ(quotation(), "facturado/s-a");

  EXPECT_EQ(ok("delete_sales", delete_args({"s-a"})), 1);
  EXPECT_EQ(quotation(), "pending/NULL");
  // The id refused above is used again, which works because the refusal left no row behind.
  ok("create_sale", quoted_sale("s-b"));
  EXPECT_EQ(quotation(), "facturado/s-b");
  // A sale that names the quotation it no longer bills leaves it to the one that does.
  store_sale({.local_id = "s-old", .quotation_local_id = "q-1"});
  // The link has two ends. This sale points at the quotation, but the quotation points at s-b, and
  // the second is what decides whether it reopens.
  EXPECT_EQ(ok("delete_sales", delete_args({"s-old"})), 1);
  EXPECT_EQ(quotation(), "facturado/s-b");
}

// A billed work order whose sale is cancelled goes back to the status and end
// date it had before billing, free to be billed again.
TEST_F(SaleCancelTest, ABilledWorkOrderGoesBackToItsStateWhenItsSaleIsCancelled) {
  add_product({.id = 10, .name = "Arroz", .stock = 100});
  exec("INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, is_default, "
       "is_protected, created_at, updated_at) VALUES ('estado-1', 1, 'En taller', '#000000', 1, 1, 0, 'x', 'x')");
  grant({"work_orders_view"});
  add_work_order("wo-1");
  // Set to a day before the stopped clock, so that a restored date can be told apart from the
  // billing date and from a cleared one.
  exec("UPDATE work_orders_local SET end_date = '2025-03-04' WHERE local_id = 'wo-1'");
  json::Json args = sale_request("s-wo", {line("s-wo-d", 10, 1, 3)}, {payment("s-wo-p", kCash, 3)});
  args["request"]["sale"]["work_order_local_id"] = "wo-1";
  ok("create_sale", args);
  // Reads status, end date and linked sale as one text, so each check covers all three at once.
  const auto order = [&] {
    return text_of("SELECT s.name || '/' || COALESCE(w.end_date, 'NULL') || '/' || COALESCE(w.sale_local_id, 'NULL') "
                   "FROM work_orders_local w LEFT JOIN work_order_statuses_local s "
                   "ON s.local_id = w.status_local_id WHERE w.local_id = 'wo-1'");
  };
  // Billing changes all three: the status, the end date, which becomes the current time, and the
  // sale.
  EXPECT_EQ(order(), "Facturado/2025-03-05T10:00:00+00:00/s-wo");
  EXPECT_EQ(ok("delete_sales", delete_args({"s-wo"})), 1);
  // The earlier status and date must have been kept at billing time, since billing overwrote them
  // in the order.
  EXPECT_EQ(order(), "En taller/2025-03-04/NULL");
  json::Json again = sale_request("s-wo2", {line("s-wo2-d", 10, 1, 3)}, {payment("s-wo2-p", kCash, 3)});
  again["request"]["sale"]["work_order_local_id"] = "wo-1";
  ok("create_sale", again);
  // Billing again proves that the cancelled sale left nothing that blocks the order.
  EXPECT_EQ(order(), "Facturado/2025-03-05T10:00:00+00:00/s-wo2");
}

// Selling without a stock check takes stock down to 0 at most; the
// cancellation gives back what the sale took, so the stock ends where it was
// before that sale.
TEST_F(SaleCancelTest, CancellingGivesBackWhatTheSaleTookFromTheStock) {
  add_unit(12, "*", 12);
  add_product({.id = 3, .name = "A", .unit_id = 1, .stock = 0.0});
  add_product({.id = 4, .name = "B", .stock = 0.0});
  add_product({.id = 5, .name = "Combo", .type = "7"});
  add_product({.id = 6, .name = "Sin fila"});
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES "
       "(5, 3, 2, 'x'), (5, 4, 1, 'x')");
  // Lets a sale go beyond the stock; the cases below depend on it.
  exec("UPDATE settings_snapshot SET show_all_products = 1 WHERE id = 1");
  struct Case {
    const char* label;
    std::int64_t product;
    double quantity;
    std::optional<std::int64_t> unit;
    // a is the stock of product 3 and b that of product 4.
    double a_before, b_before;
    double a_sold, b_sold;  // the stock left by the sale
  };
  // In the first case 5 are sold from a stock of 1, so the sale takes 1 and the cancellation gives
  // back 1, not 5. Three boxes are 36 units against 30 and give back 30. Two combos ask for 4 of
  // product 3, which has 3, and 2 of product 4, which has 10: they leave 0 and 8 and give back 3
  // and 2.
  const Case cases[] = {
      {"beyond the stock", 3, 5, std::nullopt, 1, 0, 0, 0},
      {"within the stock", 3, 4, std::nullopt, 10, 0, 6, 0},
      {"boxes beyond the stock", 3, 3, 12, 30, 0, 0, 0},
      {"a combo beyond one component", 5, 2, std::nullopt, 3, 10, 0, 8},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set anew for each case, so a wrong result in one does not carry over into the next.
    exec(fmt::format("UPDATE product_warehouses_local SET qte = {} WHERE product_id = 3", c.a_before));
    exec(fmt::format("UPDATE product_warehouses_local SET qte = {} WHERE product_id = 4", c.b_before));
    const std::string id = "taken-" + std::to_string(++n);
    json::Json sold = line((id + "-l").c_str(), c.product, c.quantity, 1);
    if (c.unit) sold["sale_unit_id"] = *c.unit;
    // The unit price is 1, so paying the quantity settles the sale in full, boxes included.
    ok("create_sale", sale_request(id.c_str(), {sold}, {payment((id + "-p").c_str(), kCash, c.quantity)}));
    EXPECT_EQ(stock_of(3), c.a_sold);
    EXPECT_EQ(stock_of(4), c.b_sold);
    EXPECT_EQ(ok("delete_sales", delete_args({id})), 1);
    EXPECT_EQ(stock_of(3), c.a_before);
    EXPECT_EQ(stock_of(4), c.b_before);
  }

  // A product sold without a stock row took nothing, so a row added since
  // gets nothing back.
  ok("create_sale", sale_request("no-row", {line("no-row-l", 6, 2, 1)}, {payment("no-row-p", kCash, 2)}));
  // The record keeps the product with a quantity of 0. That differs from having no record, which
  // would give back the whole line.
  EXPECT_EQ(text_of("SELECT stock_taken_json FROM sale_details WHERE local_id = 'no-row-l'"),
            R"([{"product_id":6,"quantity":0.0}])");
  exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
       "VALUES (6, 2, 1, 7, 'x')");
  EXPECT_EQ(ok("delete_sales", delete_args({"no-row"})), 1);
  // Giving back the line's 2 units would make this 9.
  EXPECT_EQ(stock_of(6), 7);

  // A line stored before sales recorded what they took cannot tell: it gives
  // back the whole line.
  exec("UPDATE product_warehouses_local SET qte = 0 WHERE product_id = 3");
  store_sale({.local_id = "older"});
  store_line("older", "older-l", 3, 5);
  EXPECT_EQ(ok("delete_sales", delete_args({"older"})), 1);
  EXPECT_EQ(stock_of(3), 5);
}

TEST_F(SaleCancelTest, AListIsCancelledWholeOrNotAtAll) {
  add_product({.id = 3, .name = "A", .stock = 0.0});
  // This sale can be cancelled and stands first in the lists below, so a refusal further on has
  // something to leave untouched.
  store_sale({.local_id = "ok-1", .sync_status = "synced", .remote_id = 10});
  store_sale({.local_id = "ok-2"});
  store_sale({.local_id = "sent", .sri_state = "RECIBIDA", .doc_name = "001-001-000000050"});
  store_sale({.local_id = "pedidos", .origin = " PedidosYa "});
  store_sale({.local_id = "other-co", .empresa_id = 2});
  for (const char* id : {"ok-1", "ok-2"}) store_line(id, std::string(id) + "-l", 3, 2);
  struct Case {
    const char* label;
    std::vector<std::string> ids;
    std::string refusal;
  };
  // The bad sale comes last in each longer list. The blanks around the PedidosYa origin do not
  // hide it, and a sale of another company gets the same answer as one that does not exist.
  const Case cases[] = {
      {"a sale the SRI is confirming", {"ok-1", "ok-2", "sent"},
       "001-001-000000050: Esta factura ya se envió al SRI y se está confirmando. No la elimine ni la vuelva a "
       "emitir; use Consultar SRI."},
      {"an order PedidosYa collected", {"ok-1", "pedidos"}, "Esta venta la cobró PedidosYa y no se puede anular aquí."},
      {"an unknown sale", {"ok-1", "nadie"}, "Venta no encontrada"},
      {"another company's sale", {"other-co"}, "Venta no encontrada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = cancel_dump();
    EXPECT_EQ(refused("delete_sales", delete_args(c.ids)), c.refusal);
    EXPECT_EQ(cancel_dump(), before);
  }

  // A write that fails after the first sale was cancelled undoes it too.
  exec("CREATE TRIGGER fail_second_delete BEFORE DELETE ON sales WHEN OLD.local_id = 'ok-2' "
       "BEGIN SELECT RAISE(ABORT, 'borrado bloqueado'); END");
  const std::string before = cancel_dump();
  EXPECT_EQ(refused("delete_sales", delete_args({"ok-1", "ok-2"})),
            "Error eliminando venta local: borrado bloqueado");
  EXPECT_EQ(cancel_dump(), before);
  // Dropped before the next step, so that each refusal comes from one trigger alone.
  exec("DROP TRIGGER fail_second_delete");

  // A restock that cannot be written is not skipped.
  exec("CREATE TRIGGER fail_restock BEFORE UPDATE ON product_warehouses_local "
       "BEGIN SELECT RAISE(ABORT, 'stock bloqueado'); END");
  EXPECT_EQ(refused("delete_sales", delete_args({"ok-1"})), "Error actualizando inventario: stock bloqueado");
  // The earlier dump still serves, since each refused command so far left the tables as they were.
  EXPECT_EQ(cancel_dump(), before);
  exec("DROP TRIGGER fail_restock");

  // Nor the store credit given back, nor the payment events withdrawn.
  add_client("cli-ok", 904, "Cliente Ok", "0102030408");
  // Gives ok-2 a client, a credit payment and an untried payment event, so that deleting it has to
  // write a refund and remove that event.
  exec("UPDATE sales SET client_local_id = 'cli-ok' WHERE local_id = 'ok-2'");
  store_payment("ok-2-p", "ok-2", kStoreCredit, 10);
  store_credit_move("ok-2-use", "cli-ok", "consumption", 10, "sale", "ok-2");
  store_event("ok-2-ev", "ok-2-p", "payment.created", "pending", 0);
  struct Write {
    const char* trigger;
    std::string refusal;
  };
  // The condition on the second trigger lets the sale's own events be deleted and stops at the
  // payment's. Each failure has its own message, which shows the step that was reached.
  const Write writes[] = {
      {"BEFORE INSERT ON advance_transactions_local", "Error devolviendo saldo a favor: bloqueado"},
      {"BEFORE DELETE ON sync_events WHEN OLD.type = 'payment.created'", "Error eliminando evento sync: bloqueado"},
  };
  // A new starting point is needed, because the rows added above are part of the state to be kept.
  const std::string with_credit = cancel_dump();
  for (const Write& w : writes) {
    SCOPED_TRACE(w.trigger);
    exec(std::string("CREATE TRIGGER fail_write ") + w.trigger + " BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    EXPECT_EQ(refused("delete_sales", delete_args({"ok-1", "ok-2"})), w.refusal);
    EXPECT_EQ(cancel_dump(), with_credit);
    // Both rounds use the same trigger name, so it must be gone before the next one creates it.
    exec("DROP TRIGGER fail_write");
  }
}

TEST_F(SaleCancelTest, PermissionAndEmptyList) {
  store_sale({.local_id = "v1"});
  // An empty list succeeds with a count of 0 when the permission is held.
  EXPECT_EQ(ok("delete_sales", delete_args({})), 0);
  exec("DELETE FROM permissions WHERE 1");
  const std::string before = cancel_dump();
  EXPECT_EQ(refused("delete_sales", delete_args({"v1"})), "No tienes permiso para eliminar ventas.");
  // The permission is checked before the empty list is accepted, so the call that gave 0 above is
  // now refused.
  EXPECT_EQ(refused("delete_sales", delete_args({})), "No tienes permiso para eliminar ventas.");
  EXPECT_EQ(cancel_dump(), before);
}

TEST(AnnulmentReason, ABlankReasonIsNoneAndAnyOtherIsKeptAsSent) {
  EXPECT_EQ(sales::annulment_reason_text(std::string("   ")), std::nullopt);
  // Blanks matter only for deciding whether there is a reason at all; the leading one here is kept
  // and not trimmed.
  EXPECT_EQ(sales::annulment_reason_text(std::string(" error de precio")), " error de precio");
  EXPECT_EQ(sales::annulment_reason_text(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mq::testing
