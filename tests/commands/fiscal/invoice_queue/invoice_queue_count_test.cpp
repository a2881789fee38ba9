/*
 * Seeds one company's queue with documents in every condition the count separates, plus some it
 * must ignore, and compares the whole answer of invoice_queue_count. The same seed is counted in
 * the default mode, in cloud mode and with a table it needs renamed away. The expected numbers
 * hang together, so a document added to the seed changes several of them at once.
 */
#include <gtest/gtest.h>

#include "commands/fiscal/invoice_queue/queue_fixture.hpp"

namespace mq::testing {
namespace {

class InvoiceQueueCountTest : public QueueFixture {
 protected:
  // One document in each condition the count tells apart, and some it must leave out.
  void seed_every_condition() {
    queue_sale("never-sent", {.uncertain = std::nullopt});
    queue_sale("stopped", {.attempts = 10, .date = "2025-01-02"});
    queue_sale("marker-no-number", {.number = std::nullopt, .uncertain = std::nullopt, .date = "2025-01-03"});
    // An attempt marker on a sale without a number, written directly because no real attempt leads
    // here in this test.
    exec("INSERT INTO app_meta(key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:marker-no-number', 'x', 'x')");
    queue_sale("in-doubt", {.date = "2025-01-04"});
    queue_sale("settled-send", {.uncertain = 0, .last_attempt = "2025-01-01T00:00:00+00:00", .date = "2025-01-05"});
    queue_sale("received", {.state = "RECIBIDA", .date = "2025-01-06"});
    queue_credit_note("nc-processing", "received", {.state = "EN PROCESO"});
    queue_credit_note("nc-stopped", "received", {.date = "2025-01-02"});
    exec("INSERT INTO app_meta(key, value, updated_at) VALUES ('fiscal_auto_stop:1:sale_returns_local:nc-stopped', '1', 'x')");
    // Left out: an unapplied answer, another company, a receipt that is no invoice, deleted.
    queue_sale("answered", {.state = "RECIBIDA"});
    // applied_at is not set, which is what makes this answer an unapplied one.
    exec("INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
         "response_json, response_hash, emission, received_at, sync_required) "
         "VALUES ('r', 1, 'sales', 'answered', 'dev-here', '{}', 'h', 0, 'x', 0)");
    queue_sale("not-invoice", {.receipt_type = "00"});
    queue_sale("deleted", {});
    exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'deleted'");
    add_sale("other-company", {.empresa_id = 2});
    // State and type are those of a document that counts, so the company alone keeps it out.
    exec("UPDATE sales SET sri_state = 'PENDIENTE', receipt_type = '01' WHERE local_id = 'other-company'");
  }
};

TEST_F(InvoiceQueueCountTest, CountsEveryConditionOnce) {
  seed_every_condition();
  const auto answer = call("invoice_queue_count");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The six pending and two in process are the eight seeded documents; unsent 2, confirming 3 and
  // review 3 add up to the same eight, so none is counted twice.
  EXPECT_EQ(answer.json, R"({"confirming":3,"in_process":2,"pending":6,"review":3,"unmatched":0,"unsent":2})");
}

TEST_F(InvoiceQueueCountTest, CloudModeCountsThisDevicesDocumentsOnly) {
  seed_every_condition();
  set_meta("sync_mode", "cloud");
  // The other sales keep no matching origin and drop out, while both credit notes belong to the
  // sale "received".
  exec("UPDATE sales SET origin_device_id = 'dev-here' WHERE local_id IN ('in-doubt', 'received')");
  const auto answer = call("invoice_queue_count");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Credit notes go with their sale in the queue list, but every one in process counts.
  EXPECT_EQ(answer.json, R"({"confirming":3,"in_process":2,"pending":2,"review":1,"unmatched":0,"unsent":0})");
}

TEST_F(InvoiceQueueCountTest, AnUnreadableQueueFailsTheCount) {
  seed_every_condition();
  // With the table renamed the query itself fails, and the command must answer an error, not a
  // count of zero.
  exec("ALTER TABLE fiscal_response_receipts RENAME TO fiscal_response_receipts_gone");
  const auto answer = call("invoice_queue_count");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Error leyendo la cola de comprobantes: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
}

}  // namespace
}  // namespace mq::testing
