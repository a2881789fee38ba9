// What an accepted event teaches its local record, what it leaves alone, and
// the acknowledgements that fail: each undone alone, the batch goes on.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {
namespace {

class PushAcknowledgementTest : public PushFixture {
 protected:
  // Builds one accepted answer. operation_version must be the integer 2: a revision such as
  // client.updated is refused without it, while a creation passes without the field, as k-6 shows
  // further down.
  static json::Json applied(const std::string& event_id, const json::Json& remote) {
    return {{"event_id", event_id}, {"status", "applied"}, {"operation_version", 2}, {"remote", remote}};
  }
};

// Each case sends one sale.created answer and compares two views: the sale row, which keeps its
// own values where the answer must not overwrite them, and the outcome given to the page.
TEST_F(PushAcknowledgementTest, AnAcceptedSaleKeepsWhatANewerRevisionWillSend) {
  struct Case {
    const char* label;
    // When true, a sale.sri_updated of the same sale is still queued. The local state and document
    // name then stay, because that revision has yet to send them, but the remote id and Ref are
    // taken.
    bool revision_open;
    json::Json remote;
    std::string local;  // sri_state doc_name remote_ref afterwards
    // A null outcome means the answer's value was set aside for the waiting revision. Blank values
    // are different: they reach the page as received ("" or two spaces) although the row ignores
    // them.
    json::Json outcome_sri;
    json::Json outcome_doc;
    json::Json outcome_ref;
  };
  const Case cases[] = {
      {"newer revision waits", true,
       {{"type", "sale"}, {"sale_id", 900}, {"SRI_state", "AUTORIZADO"}, {"doc_name", "FAC-1"}, {"Ref", "00042"}},
       "PENDIENTE DOC-L 00042", nullptr, nullptr, "00042"},
      {"empty state and blank names", false,
       {{"type", "sale"}, {"sale_id", 900}, {"SRI_state", ""}, {"doc_name", "  "}, {"Ref", "  "}},
       "PENDIENTE DOC-L L-1", "", "  ", "  "},
      {"everything new", false,
       {{"type", "sale"}, {"sale_id", 900}, {"SRI_state", "AUTORIZADO"}, {"doc_name", "FAC-9"}, {"Ref", "00077"},
        {"payment_statut", "paid"}},
       "AUTORIZADO FAC-9 00077", "AUTORIZADO", "FAC-9", "00077"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sync_events WHERE 1");
    // The final SELECT on sales has no WHERE, so exactly one sale may exist in each round.
    exec("DELETE FROM sales WHERE 1");
    add_sale("sale-a", kUser, "2026-05-01T09:00:00+00:00", 20.0);
    // These starting values differ from every remote value in the cases, so a kept value can be
    // told from an overwritten one.
    exec("UPDATE sales SET sri_state = 'PENDIENTE', doc_name = 'DOC-L', remote_ref = 'L-1' WHERE local_id = 'sale-a'");
    queue_row({.id = "sa-1", .type = "sale.created", .entity = "sale-a", .payload = R"({"sale":{}})"});
    if (c.revision_open) {
      queue_row({.id = "sa-2", .type = "sale.sri_updated", .entity = "sale-a", .payload = "{}",
                 .created_at = "2026-05-01T10:00:05+00:00"});
    }
    answer_once(json::Json::array({applied("sa-1", c.remote)}));
    const json::Json outcomes = pushed();
    // Also proves that sa-2 was not sent: an event sent without a matching result gets an outcome
    // of its own, which would make two.
    ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
    EXPECT_EQ(outcomes[0]["remote_sale_id"], 900);
    EXPECT_EQ(outcomes[0]["remote_sri_state"], c.outcome_sri);
    EXPECT_EQ(outcomes[0]["remote_doc_name"], c.outcome_doc);
    EXPECT_EQ(outcomes[0]["remote_ref"], c.outcome_ref);
    // In SQL, joining with a NULL gives NULL, so this one comparison also fails if any of the four
    // columns was left empty. The remote id 900 is learned in all three cases.
    EXPECT_EQ(text_of("SELECT sri_state || ' ' || doc_name || ' ' || remote_ref || ' ' || remote_id FROM sales"),
              c.local + " 900");
  }
  // The local sale counter moves past the number the cloud assigned: Ref "00077" is read as 77, so
  // the next sale takes 78.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_sale_ref'"), "78");
}

// One batch with several kinds of record; each answer may change only the columns its own type
// provides for.
TEST_F(PushAcknowledgementTest, RecordsLearnOnlyWhatTheirTypeSays) {
  add_client("cli-p", std::nullopt, "Pedro", "0911111111");
  add_expense("exp-a", 5.0, kCash, "efectivo", nullptr, "2026-05-01T09:00:00+00:00");
  add_expense("exp-b", 6.0, kCash, "efectivo", nullptr, "2026-05-01T09:00:00+00:00");
  add_sale("sale-b", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  queue_row({.id = "k-1", .type = "client.created", .entity = "cli-p"});
  // Shares its entity with k-1, so it stays out of this batch until the creation is confirmed.
  queue_row({.id = "k-2", .type = "client.updated", .entity = "cli-p", .created_at = "2026-05-01T10:00:01+00:00"});
  queue_row({.id = "k-3", .type = "category.created", .entity = "cat-x", .created_at = "2026-05-01T10:00:02+00:00"});
  queue_row({.id = "k-4", .type = "expense.created", .entity = "exp-a", .created_at = "2026-05-01T10:00:03+00:00"});
  queue_row({.id = "k-5", .type = "expense.created", .entity = "exp-b", .created_at = "2026-05-01T10:00:04+00:00"});
  // The rising created_at values set the order of the batch, and the outcomes follow it. With k-2
  // held back, k-6 is the fifth outcome, index 4 below.
  queue_row({.id = "k-6", .type = "sale.created", .entity = "sale-b", .payload = R"({"sale":{}})",
             .created_at = "2026-05-01T10:00:05+00:00"});
  // There is no answer for k-2 because it must not be sent. k-6 is written out by hand to carry
  // warnings and accounting, one of the warnings deliberately not a string.
  answer_once(json::Json::array({
      applied("k-1", {{"type", "client"}, {"client_id", 61}}),
      applied("k-3", {{"type", "category"}, {"category_id", 62}}),
      applied("k-4", {{"type", "purchase"}, {"id", 63}, {"Ref", ""}}),
      applied("k-5", {{"type", "purchase"}, {"id", 64}, {"Ref", "G-7"}}),
      {{"event_id", "k-6"}, {"status", "applied"}, {"remote", {{"type", "sale"}, {"sale_id", 65}}},
       {"warnings", json::Json::array({"costo estimado", 3})},
       {"accounting", {{"status", "pending"}, {"error_id", 7}}}},
  }));
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 5u) << outcomes.dump();  // the update waits for its creation
  // A revision still waiting keeps the client pending.
  EXPECT_EQ(text_of("SELECT remote_id || ' ' || sync_status FROM clients_local WHERE local_id = 'cli-p'"),
            "61 pending");
  // A category has no local record to update here, yet its event is still closed as applied; the
  // last check confirms that no mapping is written for it.
  EXPECT_EQ(event_column("k-3", "status"), "applied");
  // An empty Ref is stored as NULL, not as an empty string; COALESCE turns that NULL into readable
  // text for the comparison.
  EXPECT_EQ(text_of("SELECT COALESCE(ref, 'NULL') FROM expenses_local WHERE local_id = 'exp-a'"), "NULL");
  EXPECT_EQ(text_of("SELECT COALESCE(ref, 'NULL') FROM expenses_local WHERE local_id = 'exp-b'"), "G-7");
  // Only text warnings reach the page: the number 3 is dropped and the string stays.
  EXPECT_EQ(outcomes[4]["warnings"], json::Json::array({"costo estimado"}));
  // The accounting object always has the same four keys for the page; message and diagnostics,
  // absent from the answer, are filled with null.
  EXPECT_EQ(outcomes[4]["accounting"],
            json::Json::parse(R"({"status":"pending","error_id":7,"message":null,"diagnostics":null})"));
  // The accounting result is also stored by event id, so it outlives the outcome returned to the
  // page.
  EXPECT_EQ(text_of("SELECT status || ' ' || error_id FROM sync_accounting_receipts WHERE event_id = 'k-6'"),
            "pending 7");
  EXPECT_EQ(count("remote_mappings", "entity_type = 'category'"), 0);
}

// Each round pairs an answer that cannot be applied with a good one queued behind it. The command
// reports the failure, yet the good event must end confirmed.
TEST_F(PushAcknowledgementTest, AFailedAcknowledgementIsUndoneAloneAndTheRestIsConfirmed) {
  const std::string single = "No se encontró una única entidad local para confirmar el evento; se conserva pendiente.";
  struct Case {
    const char* label;
    const char* type;
    const char* entity;
    json::Json remote;
    std::string refusal;
  };
  // A bystander already linked to remote id 5. The answer naming client 77 is for cli-none, so
  // this row must still read "5 synced" after the rounds.
  add_client("cli-r", 5, "Rosa", "0922222222");
  add_sale("sale-r", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  add_payment({"pay-r", "sale-r", kCash, 20.0, nullptr, "2026-05-01T09:00:00+00:00", kUser});
  add_expense("exp-r", 5.0, kCash, "efectivo", nullptr, "2026-05-01T09:00:00+00:00");
  const Case cases[] = {
      {"edit of a client that is gone", "client.updated", "cli-none", {{"type", "client"}, {"client_id", 77}}, single},
      {"payment naming sale 0", "payment.created", "pay-r", {{"type", "payment"}, {"payment_id", 88}, {"sale_id", 0}},
       "ACK de pago con venta remota inválida."},
      {"record that does not exist", "movement.created", "mov-none", {{"type", "movement"}, {"movement_id", 9}},
       single},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sync_events WHERE 1");
    exec("DELETE FROM remote_mappings WHERE 1");
    // Without this reset, the 70 stored in the first round would satisfy the expense check in the
    // later ones even if nothing was confirmed there.
    exec("UPDATE expenses_local SET remote_id = NULL, sync_status = 'pending'");
    queue_row({.id = "bad", .type = c.type, .entity = c.entity, .payload = R"({"payment":{}})"});
    // Queued one second later so that the failing answer is handled first.
    queue_row({.id = "good", .type = "expense.created", .entity = "exp-r", .created_at = "2026-05-01T10:00:01+00:00"});
    answer_once(json::Json::array({applied("bad", c.remote), applied("good", {{"type", "purchase"}, {"id", 70}})}));
    // The push returns the refusal as its error even though one of its two events was applied.
    EXPECT_EQ(push_refused(), c.refusal);
    // The failed one is rescheduled with its text and changed nothing else...
    EXPECT_EQ(event_column("bad", "status"), "pending");
    EXPECT_EQ(event_column("bad", "attempts"), "1");
    EXPECT_EQ(event_column("bad", "error_message"), c.refusal);
    // The entity is a plain C string, so it has to become a std::string before it can be joined to
    // the literal.
    EXPECT_EQ(count("remote_mappings", "local_id = '" + std::string(c.entity) + "'"), 0);
    // ...and does not hold back the one behind it.
    EXPECT_EQ(event_column("good", "status"), "applied");
    EXPECT_EQ(text_of("SELECT remote_id FROM expenses_local WHERE local_id = 'exp-r'"), "70");
  }
  EXPECT_EQ(text_of("SELECT remote_id || ' ' || sync_status FROM clients_local WHERE local_id = 'cli-r'"),
            "5 synced");
  // The answer offered payment id 88 but named sale 0. The whole acknowledgement is refused, so
  // not even the payment's own id is kept.
  EXPECT_EQ(text_of("SELECT COALESCE(remote_id, 'NULL') FROM payment_sales WHERE local_id = 'pay-r'"), "NULL");
}

// A local write of the acknowledgement that fails names what it was
// confirming before the engine's text; the event stays pending with it.
TEST_F(PushAcknowledgementTest, AFailedLocalWriteNamesWhatItWasConfirming) {
  // The prefix comes from the push and "disco lleno" from the trigger below, so the checks cover
  // both halves of the text.
  const std::string ack = "No se pudo aplicar el ACK local: disco lleno";
  struct Case {
    const char* label;
    const char* type;
    const char* entity;
    json::Json remote;
    // The part of CREATE TRIGGER between its name and BEGIN: it selects which single write fails.
    const char* trigger;  // the failing write
    std::string refusal;
  };
  add_client("cli-w", std::nullopt, "Rosa", "0922222222");
  add_sale("sale-w", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  add_payment({"pay-w", "sale-w", kCash, 20.0, nullptr, "2026-05-01T09:00:00+00:00", kUser});
  // The first three cases break the same client acknowledgement at a different write and must end
  // alike. The status trigger needs its WHEN clause so that only the change to applied fails and
  // other status writes still pass. The last two break the link to the sale, which has its own
  // message.
  const Case cases[] = {
      {"the record's update", "client.created", "cli-w", {{"type", "client"}, {"client_id", 71}},
       "BEFORE UPDATE ON clients_local", ack},
      {"the mapping", "client.created", "cli-w", {{"type", "client"}, {"client_id", 71}},
       "BEFORE INSERT ON remote_mappings", ack},
      {"the event marked applied", "client.created", "cli-w", {{"type", "client"}, {"client_id", 71}},
       "BEFORE UPDATE OF status ON sync_events WHEN NEW.status = 'applied'", ack},
      {"the payment's sale", "payment.created", "pay-w",
       {{"type", "payment"}, {"payment_id", 72}, {"sale_id", 900}}, "BEFORE UPDATE OF remote_id ON sales",
       "No se pudo confirmar la venta del abono: disco lleno"},
      {"a fiscal review's sale", "sale.sri_updated", "sale-w", {{"type", "sale"}, {"sale_id", 901}},
       "BEFORE UPDATE OF remote_id ON sales", "No se pudo confirmar identidad de la revisión fiscal: disco lleno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sync_events WHERE 1");
    queue_row({.id = "bad", .type = c.type, .entity = c.entity, .payload = R"({"payment":{}})"});
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
    // open. Writes made earlier in the same acknowledgement disappear only if the push rolls them
    // back itself.
    exec(fmt::format("CREATE TRIGGER failing_write {} BEGIN SELECT RAISE(ABORT, 'disco lleno'); END", c.trigger));
    answer_once(json::Json::array({applied("bad", c.remote)}));
    EXPECT_EQ(push_refused(), c.refusal);
    // Dropped in every round, since the next one creates a trigger with the same name.
    exec("DROP TRIGGER failing_write");
    EXPECT_EQ(event_column("bad", "status"), "pending");
    EXPECT_EQ(event_column("bad", "error_message"), c.refusal);
    // The condition "1" matches every row, so no mapping at all may remain. That is also why the
    // rounds need no cleanup of mappings or remote ids between them.
    EXPECT_EQ(count("remote_mappings", "1"), 0);
    EXPECT_EQ(text_of("SELECT COALESCE(remote_id, 'NULL') FROM clients_local WHERE local_id = 'cli-w'"), "NULL");
    EXPECT_EQ(text_of("SELECT COALESCE(remote_id, 'NULL') FROM payment_sales WHERE local_id = 'pay-w'"), "NULL");
  }
}

// The retry note of an event whose answer failed is best effort: when it
// cannot be written the push still answers the failure, the rest stays
// confirmed, and the event comes back once its reservation ends.
TEST_F(PushAcknowledgementTest, AFailedRescheduleLeavesTheEventToItsReservation) {
  const std::string single = "No se encontró una única entidad local para confirmar el evento; se conserva pendiente.";
  add_expense("exp-r", 5.0, kCash, "efectivo", nullptr, "2026-05-01T09:00:00+00:00");
  queue_row({.id = "bad", .type = "client.updated", .entity = "cli-none"});
  queue_row({.id = "good", .type = "expense.created", .entity = "exp-r", .created_at = "2026-05-01T10:00:01+00:00"});
  const json::Json answers = json::Json::array(
      {applied("bad", {{"type", "client"}, {"client_id", 77}}), applied("good", {{"type", "purchase"}, {"id", 70}})});
  // Fires only for updates that set attempts on this event. The reservation, which does not set
  // that column, still goes through, while the retry note fails.
  exec(
      "CREATE TRIGGER no_retry_note BEFORE UPDATE OF attempts ON sync_events WHEN OLD.event_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  answer_once(answers);
  {
    // The failed note shows up only in the log; the command still answers with the reason the
    // acknowledgement failed.
    LogCapture log;
    EXPECT_EQ(push_refused(), single);
    EXPECT_THAT(log.messages(), ::testing::Contains(::testing::HasSubstr("No se pudo reprogramar el evento bad: ")));
  }
  EXPECT_EQ(event_column("bad", "status"), "pending");
  EXPECT_EQ(event_column("bad", "attempts"), "0");
  // This is the time written by the reservation. No retry delay replaced it, because the note was
  // lost together with its attempt count and message.
  EXPECT_EQ(event_column("bad", "next_retry_at"), "2026-05-01T12:02:00+00:00");
  EXPECT_EQ(event_column("good", "status"), "applied");

  exec("DROP TRIGGER no_retry_note");
  // One second past the end of the reservation, so the event can be picked up again.
  set_clock("2026-05-01T12:02:01+00:00");
  // Only the first answer is needed now: "good" is already applied and is not sent again.
  answer_once(json::Json::array({answers[0]}));
  EXPECT_EQ(push_refused(), single);
  // The count is 1 and not 2, since the first failure was never recorded.
  EXPECT_EQ(event_column("bad", "attempts"), "1");
  EXPECT_EQ(event_column("bad", "error_message"), single);
}

// A payload that cannot be parsed is set aside before the request is built, so it neither reaches
// the cloud nor blocks the row behind it.
TEST_F(PushAcknowledgementTest, AnUnreadablePayloadHoldsOnlyItsOwnRow) {
  queue_row({.id = "unreadable", .type = "sale.cancelled", .payload = "{not json"});
  queue_row({.id = "fine", .type = "sale.cancelled", .created_at = "2026-05-01T10:00:01+00:00"});
  serve_model();
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0]["event_id"], "fine");
  EXPECT_EQ(event_column("unreadable", "status"), "pending");
  // The attempt counts although nothing was sent for this row, and it gets no outcome either.
  EXPECT_EQ(event_column("unreadable", "attempts"), "1");
  // Only the start is compared, up to the column number, which is left open.
  EXPECT_TRUE(event_column("unreadable", "error_message").starts_with("el texto recibido no es JSON válido (línea 1, columna "))
      << event_column("unreadable", "error_message");
  EXPECT_EQ(event_column("unreadable", "payload_json"), "{not json");
  EXPECT_EQ(model.received().count("unreadable"), 0u);
}

}  // namespace
}  // namespace mq::testing
