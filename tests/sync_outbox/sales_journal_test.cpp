// The accounting entry a pushed sale or payment carries, and the holds when
// the local accounting cannot be trusted.
#include <gtest/gtest.h>

#include "core/db/conn.hpp"
#include "core/json/writer.hpp"
#include "sync_outbox/outbox_queue_fixture.hpp"
#include "sync_outbox/sales_journal.hpp"

namespace mq::testing {
namespace {

// Every test starts with sale s-1 and its payment p-1, both of company 1. The company row is left
// out on purpose: a test adds it with company(), because its settings decide whether an event is
// sent or held.
class SalesJournalTest : public OutboxQueueTest {
 protected:
  void SetUp() override {
    OutboxQueueTest::SetUp();
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, created_at, "
         "updated_at) VALUES ('s-1', 1, 7, 2, 0, 10, 'x', 'x', 'x')");
    // The payment names its sale through sale_local_id, and both carry empresa_id 1, the company
    // that prepare() puts on the event.
    exec("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, "
         "created_at, updated_at) VALUES ('p-1', 's-1', 1, 7, 'x', 31, 10, 'x', 'x')");
  }
  // Replaces the company row, so there is one at most. Both texts are stored as given, which lets
  // a case store broken JSON; they must not contain a single quote, as that would end the SQL
  // literal.
  void company(const std::string& permissions, const std::string& types) {
    exec("DELETE FROM companies WHERE 1");
    exec("INSERT INTO companies (remote_id, global_permissions_json, type_company_json, updated_at) VALUES (1, '" +
         permissions + "', '" + types + "', 'x')");
  }
  // Writes only the header of an entry; its lines come from journal_line(). A null reason is
  // stored as SQL NULL. The creation time matters only when a transaction has several headers of
  // one type.
  void entry(const std::string& id, const std::string& tx, const std::string& type, const std::string& status,
             const std::string& created_at = "2026-05-01T09:00:00+00:00", const char* reason = nullptr) {
    exec("INSERT INTO journal_entries_local (local_id, transaction_local_id, transaction_type, date, status, "
         "error_reason, created_at) VALUES ('" + id + "', '" + tx + "', '" + type + "', '2026-05-01', '" + status +
         "', " + (reason ? "'" + std::string(reason) + "'" : "NULL") + ", '" + created_at + "')");
  }
  // Credit is fixed at 0, so cases vary only the debit. A null description is stored as SQL NULL,
  // which must reach the payload as an empty string.
  void journal_line(const std::string& entry_id, const std::string& id, int account, double debit,
                    const char* description) {
    exec("INSERT INTO journal_entry_details_local (local_id, journal_entry_local_id, account_id, debit, credit, "
         "description) VALUES ('" + id + "', '" + entry_id + "', " + std::to_string(account) + ", " +
         std::to_string(debit) + ", 0, " + (description ? "'" + std::string(description) + "'" : "NULL") + ")");
  }
  // Runs the preparation on a due row of the event: the decision, the
  // payload it leaves in memory and the row's error afterwards.
  struct Prepared {
    // Either "send" or "hold". A call that returns an error also ends up as "hold", but the
    // expectation in prepare() has then already failed the test.
    std::string decision;
    std::string payload;
    // Empty when the row has no error, "<no row>" when the event has disappeared from the queue.
    std::string stored_error;
  };
  // Rebuilds the queue with the single event j-1, so attempts and errors of an earlier call don't
  // leak into the next one. The payload is written to the table and also handed over in the row.
  Prepared prepare(const std::string& type, const std::string& entity, const std::string& payload) {
    exec("DELETE FROM sync_events WHERE 1");
    QueuedEvent e = ev("j-1", type, "pending", "2026-05-01T10:00:00+00:00", entity);
    queue({e});
    exec("UPDATE sync_events SET payload_json = '" + payload + "' WHERE event_id = 'j-1'");
    sync_outbox::OutboxRow row{"j-1", 1, kDesktop, entity, type, "h-j-1", payload};
    // The queue is written before the guard is taken. From here on the event is read through the
    // guard's own connection.
    auto guard = database().lock();
    auto decision = sync_outbox::build_sale_journal_payload(guard.conn(), row, kNow);
    EXPECT_TRUE(decision.ok()) << decision.error().message;
    Prepared p;
    p.decision = decision.ok() && *decision == sync_outbox::JournalDecision::Send ? "send" : "hold";
    // Taken from the row passed in, not from the table: the function under test adds the entry to
    // this copy.
    p.payload = row.payload_json;
    auto st = guard.conn().prepare("SELECT COALESCE(error_message, '') FROM sync_events WHERE event_id = 'j-1'");
    p.stored_error = st->step().value() ? st->text(0) : "<no row>";
    return p;
  }
};

// An empty held text means the event is sent. No journal entry exists for s-1, so a readable
// setting sends the payload unchanged whether accounting is on or off; a setting that can't be
// read holds the event with its own message.
TEST_F(SalesJournalTest, AccountingSwitchFromPermissionsAndTypes) {
  struct Case { const char* permissions; const char* types; std::string held; };
  // The switch must be a real boolean: 1 is refused, not read as true. Types may be a list or a
  // single text, while an object or broken JSON is refused. Settings that are valid JSON but not
  // an object, such as [1], get a different message from text that doesn't parse.
  const Case cases[] = {
      {"{\"accounting_enabled\":true}", "[]", ""},
      {"{\"accounting_enabled\":false}", "[\"CONTABILIDAD\"]", ""},
      {"{}", "\"  contabilidad \"", ""},
      {"{\"accounting_enabled\":1}", "[]", "Capacidad contable inválida; no se interpreta como desactivada."},
      {"{}", "{\"a\":1}", "Tipo de empresa inválido; no se interpreta como contabilidad desactivada."},
      {"{}", "no json", "Tipo de empresa ilegible; no se interpreta como contabilidad desactivada."},
      {"[1]", "[]", "Configuración de empresa inválida; se conserva el evento."},
      {"{x", "[]", "Configuración de empresa ilegible; no se puede omitir contabilidad."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.permissions) + " " + c.types);
    company(c.permissions, c.types);
    // Accounting on without a local entry: sent unchanged for the cloud to build.
    const Prepared p = prepare("sale.created", "s-1", R"({"sale":{"n":1}})");
    // The held text drives both checks, so a row can't expect a hold without also naming the
    // message stored for it.
    EXPECT_EQ(p.decision, c.held.empty() ? "send" : "hold");
    EXPECT_EQ(p.stored_error, c.held);
    EXPECT_EQ(p.payload, R"({"sale":{"n":1}})");
  }
  // A missing company row is not read as accounting switched off: the sale is held with a message
  // of its own.
  exec("DELETE FROM companies WHERE 1");
  EXPECT_EQ(prepare("sale.created", "s-1", R"({"sale":{}})").stored_error,
            "No está disponible la empresa del evento contable.");
  // The company row is still missing here, yet a client event goes out, since the accounting check
  // concerns sales and payments.
  EXPECT_EQ(prepare("client.created", "s-1", "{}").decision, "send");
}

// Case is ignored but spaces are not: " contabilidad" doesn't match. An item that is not text,
// such as the 1 in the third list, is passed over and the search goes on to the next.
TEST(CompanyTypesAccounting, WordInAnyCaseUntrimmed) {
  EXPECT_TRUE(sync_outbox::company_types_include_accounting(json::Json::array({"CONTABILIDAD"})));
  EXPECT_FALSE(sync_outbox::company_types_include_accounting(json::Json::array({" contabilidad"})));
  EXPECT_TRUE(sync_outbox::company_types_include_accounting(json::Json::array({1, "Contabilidad"})));
  EXPECT_FALSE(sync_outbox::company_types_include_accounting(json::Json::array({"general"})));
}

// Each case arranges entries for a sale or a payment and states the decision, the payload
// afterwards and the stored error. A sale can have two entries, Ventas as principal and
// Ventas_Inventario for stock; a payment uses Pagos.
TEST_F(SalesJournalTest, TheEntryTravelsOrHoldsTheEvent) {
  company("{\"accounting_enabled\":true}", "[]");
  struct Case {
    const char* label;
    std::function<void()> arrange;
    const char* type;
    const char* entity;
    const char* payload;
    std::string decision;
    std::string payload_after;  // empty: unchanged
    std::string held;
  };
  // A transaction without any entry is sent as it is, but an inventory entry without its principal
  // is held. Entries marked "error" are sent with that status and need no lines; an "ok" entry
  // without lines is held. Status is compared exactly, so "OK" is invalid.
  const Case cases[] = {
      {"payment without entry", [] {}, "payment.created", "p-1", R"({"payment":{}})", "send", "", ""},
      {"inventory without principal", [&] { entry("e-inv", "s-1", "Ventas_Inventario", "ok"); journal_line("e-inv", "l-1", 5, 1, "x"); },
       "sale.created", "s-1", R"({"sale":{}})", "hold", "", "Asiento de inventario sin principal; se conserva el evento."},
      {"principal ok, inventory error",
       [&] {
         // Two headers become one asiento. The principal is ok, but the inventory error decides
         // the joint status and supplies the reason "sin costo", while the principal lines are
         // kept. The old asiento value 1 is replaced and the neighbour z stays 2.0.
         entry("e-p", "s-1", "Ventas", "ok");
         journal_line("e-p", "l-1", 11, 10, "Caja");
         // The NULL description becomes "" in the payload, and a debit of 0 is written as 0.0.
         journal_line("e-p", "l-2", 41, 0, nullptr);
         entry("e-i", "s-1", "Ventas_Inventario", "error", "2026-05-01T09:00:00+00:00", "sin costo");
       },
       "sale.created", "s-1", R"({"sale":{"asiento":1,"z":2.0}})", "send",
       R"({"sale":{"asiento":{"date":"2026-05-01","error_reason":"sin costo","inventario":[],"principal":[{"account_id":11,"credit":0.0,"debit":10.0,"description":"Caja"},{"account_id":41,"credit":0.0,"debit":0.0,"description":""}],"status":"error"},"z":2.0}})",
       ""},
      {"principal error without reason", [&] { entry("e-p", "p-1", "Pagos", "error"); }, "payment.created", "p-1",
       R"({"payment":{}})", "send",
       R"({"payment":{"asiento":{"date":"2026-05-01","error_reason":null,"inventario":[],"principal":[],"status":"error"}}})",
       ""},
      {"status in capitals", [&] { entry("e-p", "p-1", "Pagos", "OK"); }, "payment.created", "p-1",
       R"({"payment":{}})", "hold", "", "Estado de asiento local inválido; no se enviará como correcto."},
      {"ok entry without lines", [&] { entry("e-p", "p-1", "Pagos", "ok"); }, "payment.created", "p-1",
       R"({"payment":{}})", "hold", "", "Asiento local correcto sin líneas; requiere revisión, no un envío vacío."},
      {"newer header wins",
       [&] {
         // Two Pagos headers exist for p-1, made at 08:00 and 09:30. Only the later one counts, so
         // the payload has status ok and the single debit of 3.0, with no trace of the earlier
         // error.
         entry("e-old", "p-1", "Pagos", "error", "2026-05-01T08:00:00+00:00");
         entry("e-new", "p-1", "Pagos", "ok", "2026-05-01T09:30:00+00:00");
         journal_line("e-new", "l-9", 11, 3, "n");
       },
       "payment.created", "p-1", R"({"payment":{}})", "send",
       R"({"payment":{"asiento":{"date":"2026-05-01","error_reason":null,"inventario":[],"principal":[{"account_id":11,"credit":0.0,"debit":3.0,"description":"n"}],"status":"ok"}}})",
       ""},
      {"payload member not an object", [&] { entry("e-p", "s-1", "Ventas", "error"); }, "sale.created", "s-1",
       R"({"sale":"x"})", "hold", "", "Payload sin transacción contable válida."},
      {"payload not JSON", [&] { entry("e-p", "s-1", "Ventas", "error"); }, "sale.created", "s-1", "{nope", "hold", "",
       "Payload contable ilegible; no se enviará sin asiento."},
      {"another company's payment", [&] { exec("UPDATE payment_sales SET empresa_id = 2 WHERE local_id = 'p-1'"); },
       "payment.created", "p-1", R"({"payment":{}})", "hold", "",
       "La transacción del asiento no pertenece a la empresa del evento."},
  };
  // Cases share one database, so entries and the payment's company are reset before each one is
  // arranged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Lines are deleted before the headers they refer to, so none is left pointing at a missing
    // entry.
    exec("DELETE FROM journal_entry_details_local WHERE 1");
    exec("DELETE FROM journal_entries_local WHERE 1");
    // Undoes the case that moves p-1 to company 2; any case placed after it would otherwise be
    // held for the wrong company.
    exec("UPDATE payment_sales SET empresa_id = 1");
    // The rows are inserted here, after the reset, and not when the table of cases is built.
    c.arrange();
    const Prepared p = prepare(c.type, c.entity, c.payload);
    EXPECT_EQ(p.decision, c.decision);
    // Every held case leaves payload_after empty, so this also checks that a hold doesn't alter
    // the payload.
    EXPECT_EQ(p.payload, c.payload_after.empty() ? std::string(c.payload) : c.payload_after);
    EXPECT_EQ(p.stored_error, c.held);
    // A hold on a due row counts as one attempt but leaves the event pending, so it is neither
    // dropped nor marked as sent.
    if (c.decision == "hold") {
      EXPECT_EQ(column("j-1", "attempts"), "1");
      EXPECT_EQ(column("j-1", "status"), "pending");
    }
  }
}

// The setting 1 would hold a due event, store an error and raise its attempts. On a row whose
// retry time has not come, the answer is still Hold, but nothing may be written.
TEST_F(SalesJournalTest, ARowNotDueIsHeldWithoutAnyChange) {
  company("{\"accounting_enabled\":1}", "[]");
  exec("DELETE FROM sync_events WHERE 1");
  QueuedEvent e = ev("j-1", "sale.created", "pending", "2026-05-01T10:00:00+00:00", "s-1");
  e.next_retry_at = "2026-05-01T13:00:00+00:00";
  queue({e});
  // Built by hand because prepare() queues its own event without a retry time.
  sync_outbox::OutboxRow row{"j-1", 1, kDesktop, "s-1", "sale.created", "h-j-1", "{}"};
  auto guard = database().lock();
  auto decision = sync_outbox::build_sale_journal_payload(guard.conn(), row, kNow);
  ASSERT_TRUE(decision.ok());
  EXPECT_EQ(*decision, sync_outbox::JournalDecision::Hold);
  // Joining both columns lets one comparison show that attempts stayed 0 and that the retry time
  // was not moved.
  auto st = guard.conn().prepare("SELECT attempts || ' ' || next_retry_at FROM sync_events WHERE event_id = 'j-1'");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->text(0), "0 2026-05-01T13:00:00+00:00");
}

}  // namespace
}  // namespace mq::testing

namespace mq::testing {
namespace {

// The ids are inserted as z, a, m with accounts 41, 11, 12. Sorting by id or by account would put
// another line first, so only insertion order gives the expected list.
TEST_F(SalesJournalTest, LinesComeInInsertionOrderAndOneDamagedLineFailsTheEntry) {
  entry("e-p", "s-1", "Ventas", "ok");
  // Deletes and inserts all three lines again, so the damage done by one case is gone before the
  // next.
  const auto lines_stored = [&] {
    exec("DELETE FROM journal_entry_details_local WHERE 1");
    exec("INSERT INTO journal_entry_details_local (local_id, journal_entry_local_id, account_id, debit, credit, "
         "description) VALUES ('z', 'e-p', 41, 0, 12.5, 'Ventas'), ('a', 'e-p', 11, 10, 0, NULL), "
         "('m', 'e-p', 12, 2.5, 0, 'IVA')");
  };
  lines_stored();
  // The guard lives only inside the lambda, so the lock is released before the next case changes
  // the lines.
  const auto read = [&] {
    auto g = database().lock();
    return sync_outbox::read_local_journal_entry(g.conn(), "s-1", "Ventas", 1);
  };
  const auto whole = read();
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  // The result has two layers: a failed read is an error, while a read that finds no entry gives
  // an empty optional.
  ASSERT_TRUE(whole->has_value());
  const auto& lines = (*whole)->lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].account_id, 41);
  EXPECT_EQ(lines[0].credit, 12.5);
  EXPECT_EQ(lines[1].description, "");
  EXPECT_EQ(lines[1].debit, 10.0);
  EXPECT_EQ(lines[2].description, "IVA");
  struct Case {
    const char* label;
    const char* damage;
  };
  // SQLite keeps a value that doesn't fit the declared type of an ordinary column, so the reader
  // has to check each one. In the first case two good lines come before the bad one, and the read
  // must still fail instead of returning a partial entry.
  const Case cases[] = {
      {"account as text on the last line", "UPDATE journal_entry_details_local SET account_id = 'x' WHERE local_id = 'm'"},
      {"account as real", "UPDATE journal_entry_details_local SET account_id = 11.5 WHERE local_id = 'a'"},
      {"debit as text", "UPDATE journal_entry_details_local SET debit = 'diez' WHERE local_id = 'a'"},
      {"credit as text", "UPDATE journal_entry_details_local SET credit = 'doce' WHERE local_id = 'z'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lines_stored();
    exec(c.damage);
    const auto failed = read();
    ASSERT_FALSE(failed.ok());
    // rfind with position 0 tests for a prefix; the detail after the colon is left open.
    EXPECT_EQ(failed.error().message.rfind("No se pudo leer una línea del asiento: ", 0), 0u) << failed.error().message;
  }
}

}  // namespace
}  // namespace mq::testing
