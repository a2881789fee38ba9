// Editing and deleting a sale payment: the sale's paid amount and state, what
// an edit stores for each method kind, the refusals, the journal entry kept
// aside and removed on a delete, the correction's event and its undo, and
// failing writes that must leave every table as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "commands/accounts/receivables/receivables_fixture.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"

namespace mq::testing {
namespace {

class CorrectionWritesTest : public ReceivablesFixture {
 protected:
  void SetUp() override {
    ReceivablesFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"payment_sales_edit", "payment_sales_delete"});
    add_method(31, "Efectivo", "efectivo");
    add_method(34, "Tarjeta", "tarjeta");
    add_method(36, "Transferencia", "Transferencia");
    add_method(37, "Viejo", "cheque", false);
    add_method(38, "PedidosYa", "plataforma");
    add_method(39, "Payphone", "tarjeta");
    exec("UPDATE payment_methods_local SET is_payphone = 1 WHERE remote_id = 39");
    add_method(40, "Saldo", "saldo_favor");
    // A sale of 100 paid by 60 and 40.
    add_owing_sale({.id = "v-1", .total = 100, .paid = 100, .state = "paid"});
    exec("UPDATE sales SET sri_state = 'AUTORIZADO', remote_id = 800 WHERE local_id = 'v-1'");
    add_payment({"p-60", "v-1", 34, 60, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    add_payment({"p-40", "v-1", 31, 40, nullptr, "2025-03-01T09:30:00+00:00", kUser});
  }
  static json::Json edit(const char* payment, std::int64_t method, double amount, json::Json extra = nullptr) {
    json::Json request{{"payment_local_id", payment}, {"payment_method_id", method}, {"amount", amount}};
    if (extra.is_object()) request.update(extra);
    return json::Json{{"request", request}};
  }
  std::string payment_row(const char* id) {
    return text_of(fmt::format(
        "SELECT payment_method_id || '|' || COALESCE(bank_account_id, 'NULL') || '|' || montant || '|' || "
        "change_amount || '|' || COALESCE(notes, 'NULL') || '|' || COALESCE(nota_pago, 'NULL') || '|' || "
        "COALESCE(deleted_at, 'NULL') FROM payment_sales WHERE local_id = '{}'",
        id));
  }
  std::string sale_row() { return text_of("SELECT paid_amount || '|' || payment_statut FROM sales WHERE local_id = 'v-1'"); }
  void add_journal_entry(const char* id, const char* payment, const char* created_at) {
    exec(fmt::format("INSERT INTO journal_entries_local (local_id, transaction_local_id, transaction_type, date, "
                     "status, error_reason, created_at) VALUES ('{}', '{}', 'Pagos', '2025-03-01', 'posted', NULL, "
                     "'{}')",
                     id, payment, created_at));
    exec(fmt::format("INSERT INTO journal_entry_details_local (local_id, journal_entry_local_id, account_id, debit, "
                     "credit, description) VALUES ('{0}-d', '{0}', 11, 60, 0, NULL), ('{0}-c', '{0}', 12, 0, 60, "
                     "'Cobro')",
                     id));
  }
  std::string everything() {
    return dump({"sales", "payment_sales", "journal_entries_local", "journal_entry_details_local",
                 "payment_correction_restore", "sync_events"});
  }
};

TEST_F(CorrectionWritesTest, DeletingMovesTheSaleAndWritesItsEvent) {
  const json::Json answer = ok("delete_sale_payment", {{"paymentLocalId", "p-60"}});
  EXPECT_EQ(answer.dump(), R"({"payment_local_id":"p-60","sale_local_id":"v-1","new_paid":40.0,"new_statut":"partial"})");
  EXPECT_EQ(payment_row("p-60"), std::string("34|NULL|60.0|0.0|NULL|NULL|") + kNowText);
  EXPECT_EQ(text_of("SELECT updated_at FROM payment_sales WHERE local_id = 'p-60'"), kNowText);
  EXPECT_EQ(text_of("SELECT local_entity_id || '|' || type || '|' || status FROM sync_events"),
            "p-60|payment.deleted|pending");
  const auto payload = json::parse(text_of("SELECT payload_json FROM sync_events"));
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(payload->at("payment").dump(),
            R"({"before":{"bank_account_id":null,"change_amount":0.0,"montant":60.0,"nota_pago":null,"notes":null,)"
            R"("payment_method_id":34},"local_id":"p-60","remote_id":null,"sale_local_id":"v-1","sale_remote_id":800})");
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(text_of("SELECT payload_json FROM sync_events")));

  EXPECT_EQ(refused("delete_sale_payment", {{"paymentLocalId", "p-60"}}), "El pago ya fue eliminado.");
  EXPECT_EQ(ok("delete_sale_payment", {{"paymentLocalId", "p-40"}}).at("new_statut"), "unpaid");
  EXPECT_EQ(sale_row(), "0.0|unpaid");
  EXPECT_EQ(count("payment_correction_restore"), 0);
}

TEST_F(CorrectionWritesTest, DeletingKeepsTheNewestJournalEntryAsideAndTheUndoPutsItBack) {
  add_journal_entry("je-old", "p-60", "2025-03-01T09:00:00+00:00");
  add_journal_entry("je-new", "p-60", "2025-03-01T10:00:00+00:00");
  add_journal_entry("je-other", "p-40", "2025-03-01T10:00:00+00:00");
  ok("delete_sale_payment", {{"paymentLocalId", "p-60"}});
  EXPECT_EQ(count("journal_entries_local", "transaction_local_id = 'p-60'"), 0);
  EXPECT_EQ(count("journal_entry_details_local", "journal_entry_local_id LIKE 'je-old%' OR journal_entry_local_id "
                                                 "LIKE 'je-new%'"),
            0);
  EXPECT_EQ(count("journal_entries_local", "local_id = 'je-other'"), 1);
  const auto copy = json::parse(text_of("SELECT pagos_json FROM payment_correction_restore WHERE payment_local_id = "
                                        "'p-60' AND empresa_id = 1"));
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy->at("header").at("local_id"), "je-new");
  EXPECT_EQ(copy->at("lines").dump(),
            R"([{"account_id":11,"credit":0.0,"debit":60.0,"description":"","local_id":"je-new-d"},)"
            R"({"account_id":12,"credit":60.0,"debit":0.0,"description":"Cobro","local_id":"je-new-c"}])");

  // The cloud refuses the delete: row, paid amount and journal come back
  // under the same ids.
  const std::string payload = text_of("SELECT payload_json FROM sync_events");
  {
    auto g = database().lock();
    ASSERT_TRUE(payment_corrections::revert_payment_correction(g.conn(), kCompany, payload, "2025-03-02T00:00:00+00:00").ok());
  }
  EXPECT_EQ(payment_row("p-60"), "34|NULL|60.0|0.0|NULL|NULL|NULL");
  EXPECT_EQ(sale_row(), "100.0|paid");
  EXPECT_EQ(text_of("SELECT group_concat(local_id) FROM journal_entries_local WHERE transaction_local_id = 'p-60'"),
            "je-new");
  EXPECT_EQ(text_of("SELECT group_concat(local_id || ':' || description, ',') FROM (SELECT * FROM "
                    "journal_entry_details_local WHERE journal_entry_local_id = 'je-new' ORDER BY rowid)"),
            "je-new-d:,je-new-c:Cobro");
  EXPECT_EQ(count("payment_correction_restore"), 0);
}

// A payment by store credit takes the client's credit on every road that
// takes one, refusing what the credit does not cover; its edit, its delete
// and the undo of either move the credit with the payment.
TEST_F(CorrectionWritesTest, AStoreCreditPaymentMovesTheClientsCreditOnEveryRoad) {
  add_client("cli-s", 950, "Cliente Saldo", "0102030405");
  exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "date, created_at) VALUES ('dep', 1, 'client', 'cli-s', 'deposit', 20, 'x', 'x')");
  const auto credit = [this] {
    return ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cli-s"}}).get<double>();
  };
  const auto undo_last = [this] {
    const std::string payload = text_of("SELECT payload_json FROM sync_events ORDER BY rowid DESC LIMIT 1");
    auto g = database().lock();
    return payment_corrections::revert_payment_correction(g.conn(), kCompany, payload, kNowText).ok();
  };
  struct Road {
    const char* label;
    const char* command;
    json::Json (*args)(const char* sale, double amount);
  };
  const Road roads[] = {
      {"a later payment", "add_sale_payment",
       [](const char* sale, double amount) {
         return json::Json{{"saleLocalId", sale}, {"paymentMethodId", 40}, {"amount", amount}, {"change", 0}};
       }},
      {"a receivable payment", "register_receivable_payment",
       [](const char* sale, double amount) {
         return json::Json{{"request",
                            {{"sale_local_id", sale}, {"payment_method_id", 40}, {"amount", amount},
                             {"change", 0}, {"date", "2025-03-01"}, {"device_id", "any"}}}};
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.label);
    const std::string sale = std::string("v-") + road.command;
    add_owing_sale({.id = sale.c_str(), .total = 50, .client_local_id = "cli-s"});
    const std::string before = everything();
    EXPECT_EQ(refused(road.command, road.args(sale.c_str(), 20.02)), "Saldo a favor insuficiente: disponible 20.00");
    EXPECT_EQ(everything(), before);
    const json::Json answer = ok(road.command, road.args(sale.c_str(), 6));
    const std::string payment =
        (answer.is_string() ? answer : answer.at("payment_local_id")).get<std::string>();
    EXPECT_EQ(credit(), 14);
    ok("update_sale_payment", edit(payment.c_str(), 40, 8));
    EXPECT_EQ(credit(), 12);
    ok("update_sale_payment", edit(payment.c_str(), 40, 5));
    EXPECT_EQ(credit(), 15);
    ASSERT_TRUE(undo_last());
    EXPECT_EQ(credit(), 12);
    ok("update_sale_payment", edit(payment.c_str(), 31, 8));
    EXPECT_EQ(credit(), 20);
    ASSERT_TRUE(undo_last());
    EXPECT_EQ(credit(), 12);
    ok("delete_sale_payment", {{"paymentLocalId", payment}});
    EXPECT_EQ(credit(), 20);
    ASSERT_TRUE(undo_last());
    EXPECT_EQ(credit(), 12);
    ok("delete_sale_payment", {{"paymentLocalId", payment}});
    EXPECT_EQ(credit(), 20);
    EXPECT_EQ(text_of(fmt::format("SELECT paid_amount FROM sales WHERE local_id = '{}'", sale)), "0.0");
  }
  // A store-credit payment stored before payments took credit gives none back.
  add_owing_sale({.id = "v-old", .total = 50, .paid = 6, .state = "partial", .client_local_id = "cli-s"});
  add_payment({"p-old", "v-old", 40, 6, nullptr, "2025-03-01T09:00:00+00:00", kUser});
  ok("delete_sale_payment", {{"paymentLocalId", "p-old"}});
  EXPECT_EQ(credit(), 20);
}

TEST_F(CorrectionWritesTest, AFailingWriteLeavesEveryTableAsItWas) {
  add_journal_entry("je-1", "p-60", "2025-03-01T10:00:00+00:00");
  struct Case {
    const char* label;
    const char* trigger;
    const char* command;
    json::Json args;
    const char* error;
  };
  const Case cases[] = {
      {"event of a delete", "BEFORE INSERT ON sync_events", "delete_sale_payment", {{"paymentLocalId", "p-60"}},
       "No se pudo registrar la corrección para la nube: sin espacio"},
      {"journal removal", "BEFORE DELETE ON journal_entries_local", "delete_sale_payment",
       {{"paymentLocalId", "p-60"}}, "No se pudo quitar el asiento del abono: sin espacio"},
      {"journal copy", "BEFORE INSERT ON payment_correction_restore", "delete_sale_payment",
       {{"paymentLocalId", "p-60"}}, "No se pudo guardar el respaldo del asiento del abono: sin espacio"},
      {"sale update of a delete", "BEFORE UPDATE ON sales", "delete_sale_payment", {{"paymentLocalId", "p-60"}},
       "No se pudo actualizar el saldo de la venta: sin espacio"},
      {"event of an edit", "BEFORE INSERT ON sync_events", "update_sale_payment", edit("p-60", 34, 50),
       "No se pudo registrar la corrección para la nube: sin espacio"},
      {"sale update of an edit", "BEFORE UPDATE ON sales", "update_sale_payment", edit("p-60", 34, 50),
       "No se pudo actualizar el saldo de la venta: sin espacio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec(fmt::format("CREATE TRIGGER correction_write_fails {} BEGIN SELECT RAISE(ABORT, 'sin espacio'); END",
                     c.trigger));
    const std::string before = everything();
    EXPECT_EQ(refused(c.command, c.args), c.error);
    EXPECT_EQ(everything(), before);
    exec("DROP TRIGGER correction_write_fails");
  }
}

// The rules read the sale's returns before any write: when they cannot be
// read, the correction fails with the cause, not let through as if there
// were none.
TEST_F(CorrectionWritesTest, UnreadableReturnsRefuseTheCorrection) {
  exec("ALTER TABLE sale_returns_local RENAME TO sale_returns_hidden");
  const std::string before = everything();
  const std::string error = "Error leyendo las devoluciones de la venta: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.";
  EXPECT_EQ(refused("delete_sale_payment", {{"paymentLocalId", "p-60"}}), error);
  EXPECT_EQ(refused("update_sale_payment", edit("p-60", 34, 50)), error);
  EXPECT_EQ(everything(), before);
  exec("ALTER TABLE sale_returns_hidden RENAME TO sale_returns_local");
}

TEST_F(CorrectionWritesTest, WhatAnEditStores) {
  struct Case {
    const char* label;
    const char* payment;  // of the case's own sale of 140: card 60, cash 40, inactive method 40
    std::int64_t method;
    double amount;
    json::Json extra;
    const char* row;
    const char* sale;
  };
  const Case cases[] = {
      {"amount rounded to cents", "card", 34, 10.004, nullptr, "34|NULL|10.0|0.0|NULL|NULL|NULL", "90.0|partial"},
      {"up to the balance and a cent", "card", 34, 60.01, nullptr, "34|NULL|60.01|0.0|NULL|NULL|NULL",
       "140.01|paid"},
      {"card to cash keeps the change, drops the bank", "card", 31, 60,
       {{"bank_account_id", 5}, {"change", 2.5}, {"notes", "n"}, {"nota_pago", "np"}}, "31|NULL|60.0|2.5|n|np|NULL",
       "140.0|paid"},
      {"cash to transfer keeps the bank, drops the change", "cash", 36, 40, {{"bank_account_id", 5}, {"change", 3}},
       "36|5|40.0|0.0|NULL|NULL|NULL", "140.0|paid"},
      {"negative change on cash", "cash", 31, 40, {{"change", -3}}, "31|NULL|40.0|0.0|NULL|NULL|NULL", "140.0|paid"},
      {"an inactive method the payment already has", "old", 37, 40, {{"notes", "solo nota"}},
       "37|NULL|40.0|0.0|solo nota|NULL|NULL", "140.0|paid"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sale = fmt::format("w-{}", ++n);
    add_owing_sale({.id = sale.c_str(), .total = 140, .paid = 140, .state = "paid"});
    exec("UPDATE sales SET sri_state = 'AUTORIZADO' WHERE local_id = '" + sale + "'");
    const auto id = [&](const char* role) { return sale + "-" + role; };
    add_payment({id("card").c_str(), sale.c_str(), 34, 60, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    add_payment({id("cash").c_str(), sale.c_str(), 31, 40, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    add_payment({id("old").c_str(), sale.c_str(), 37, 40, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    const std::string payment = id(c.payment);
    const json::Json answer = ok("update_sale_payment", edit(payment.c_str(), c.method, c.amount, c.extra));
    EXPECT_EQ(answer.at("payment_local_id"), payment);
    EXPECT_EQ(payment_row(payment.c_str()), c.row);
    EXPECT_EQ(text_of("SELECT paid_amount || '|' || payment_statut FROM sales WHERE local_id = '" + sale + "'"),
              c.sale);
  }
}

TEST_F(CorrectionWritesTest, TheSaleFollowsTheEdit) {
  EXPECT_EQ(ok("update_sale_payment", edit("p-60", 34, 10.004)).dump(),
            R"({"payment_local_id":"p-60","sale_local_id":"v-1","new_paid":50.0,"new_statut":"partial"})");
  const auto payload = json::parse(text_of("SELECT payload_json FROM sync_events"));
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(text_of("SELECT type FROM sync_events"), "payment.updated");
  EXPECT_EQ(payload->at("payment").at("before").at("montant"), 60.0);
  EXPECT_EQ(payload->at("payment").at("changes").dump(),
            R"({"bank_account_id":null,"change_amount":0.0,"montant":10.0,"nota_pago":null,"notes":null,)"
            R"("payment_method_id":34})");
  // A withheld sale covered by its payments stays paid when the amount stays.
  exec("UPDATE sales SET retention_amount = 5, paid_amount = 95 WHERE local_id = 'v-1'");
  exec("UPDATE payment_sales SET montant = 55 WHERE local_id = 'p-60'");
  EXPECT_EQ(ok("update_sale_payment", edit("p-60", 34, 55)).at("new_statut"), "paid");
}

TEST_F(CorrectionWritesTest, RefusedEditsWriteNothing) {
  struct Case {
    const char* label;
    json::Json args;
    const char* error;
  };
  const Case cases[] = {
      {"zero", edit("p-60", 34, 0), "El monto del pago debe ser mayor a 0."},
      {"negative", edit("p-60", 34, -1), "El monto del pago debe ser mayor a 0."},
      {"over the balance", edit("p-60", 34, 60.02), "El monto supera el saldo de la venta (60.00)."},
      {"unknown method", edit("p-60", 99, 10), "El método de pago no existe o está inactivo."},
      {"another inactive method", edit("p-60", 37, 10), "El método de pago no existe o está inactivo."},
      {"to store credit", edit("p-60", 40, 10), "No se puede cambiar un pago a saldo a favor."},
      {"to the platform", edit("p-60", 38, 10), "No se puede cambiar un cobro a un método de plataforma o pasarela."},
      {"to the gateway", edit("p-60", 39, 10), "No se puede cambiar un cobro a un método de plataforma o pasarela."},
      {"another company's payment", edit("p-9", 34, 10), "El pago no existe en esta empresa."},
  };
  add_payment({"p-9", "v-1", 34, 1, nullptr, "2025-03-01T08:00:00+00:00", kUser});
  exec("UPDATE payment_sales SET empresa_id = 2 WHERE local_id = 'p-9'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = everything();
    EXPECT_EQ(refused("update_sale_payment", c.args), c.error);
    EXPECT_EQ(everything(), before);
  }
  exec("DELETE FROM permissions WHERE name = 'payment_sales_edit'");
  EXPECT_EQ(refused("update_sale_payment", edit("p-60", 34, 10)), "No tienes permiso para corregir pagos.");
  exec("UPDATE payment_sales SET user_id = 9 WHERE local_id = 'p-60'");
  // Another user's payment is out of view, as the payments list leaves it out.
  EXPECT_EQ(refused("delete_sale_payment", {{"paymentLocalId", "p-60"}}), "Pago no encontrado");
  exec("UPDATE sales SET origin = 'PedidosYa' WHERE local_id = 'v-1'");
  EXPECT_EQ(refused("delete_sale_payment", {{"paymentLocalId", "p-40"}}),
            "Esta venta la cobró PedidosYa y no se puede anular aquí.");
  sign_out();
  EXPECT_EQ(refused("delete_sale_payment", {{"paymentLocalId", "p-40"}}), "Sin sesión activa");
}

// Whose company the payment is of and who corrects it are read honestly: a
// failed read refuses the correction and writes nothing.
TEST_F(CorrectionWritesTest, AnUnreadableSessionRefusesTheCorrection) {
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
  };
  for (const UnreadableColumn& read : reads) {
    expect_refused_while_unreadable(read, "delete_sale_payment", {{"paymentLocalId", "p-60"}},
                                    {"sales", "payment_sales", "journal_entries_local", "journal_entry_details_local",
                                     "payment_correction_restore", "sync_events"});
  }
}

}  // namespace
}  // namespace mq::testing
