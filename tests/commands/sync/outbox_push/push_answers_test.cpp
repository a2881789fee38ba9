// The push through the command road against the fake cloud: how each kind
// of answer of one event is applied to its outbox row, and what the page
// receives for it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {
namespace {

class PushAnswersTest : public PushFixture {};

// When a rescheduled event is tried again: its delay by attempts already
// made, plus the spread its id's bytes fix.
std::string push_retry_at(const std::string& event_id, int delay_seconds) {
  // Bytes are read as unsigned, so a character above 127 adds a positive amount whatever the sign
  // of char on the platform.
  int sum = 0;
  for (unsigned char ch : event_id) sum += ch;
  // Evaluated left to right: the remainder, 0 to 20, is a percentage of the delay, rounded down.
  // For "ans-1" the bytes add up to 416, 416 % 21 is 17, and 17 * 30 / 100 gives 5, so the retry
  // comes 35 seconds after kPushNow.
  const int spread = sum % 21 * delay_seconds / 100;
  return time::to_rfc3339(*time::parse_rfc3339(kPushNow) + std::chrono::seconds(delay_seconds + spread));
}

// Each case queues one fresh event, answers it once and checks both the outcome for the page and
// the stored row. The two use different words: an outcome of "failed" leaves the row "pending"
// with a retry, while "failed_permanent" is the same in both and has no retry.
TEST_F(PushAnswersTest, EachAnswerLeavesItsRowAndOutcome) {
  std::string long_message;
  // 90 times 7 characters is 630, and the "LATER: " prefix makes 637, well over the 500 that the
  // row keeps.
  for (int i = 0; i < 90; ++i) long_message += "demora ";
  struct Case {
    const char* label;
    const char* type;
    json::Json result;  // null: the answer holds no result for the event
    const char* outcome_status;
    // Differs from the stored text only in the long message case: the page gets all of it, the row
    // the first 500 characters.
    std::string error;       // the outcome's error
    const char* row_status;  // the row afterwards
    const char* attempts;
    bool retry_scheduled;
    std::string stored;  // error_message
  };
  // Used where the cloud says applied but names no usable entity for a return or a payment. Those
  // rows stop for good with attempts still at 0, unlike refusals, which count one.
  const std::string entityless =
      "La nube descartó el evento sin crear una entidad. Se conserva para revisión; no se reintenta automáticamente.";
  // A listed code such as INVALID_PAYLOAD wins over retryable true; for an unlisted code,
  // retryable false makes it permanent and a missing flag allows a retry. A technical conflict is
  // permanent whatever the code. An expense answered as type "expense" with id 4 yields no remote
  // id, since accepted expenses come back as "purchase", and it is retried rather than stopped.
  const Case cases[] = {
      {"no result", "client.created", nullptr, "failed", "Evento sin resultado del servidor", "pending", "1", true,
       "Evento sin resultado del servidor"},
      {"unknown status", "client.created", {{"status", "queued"}}, "failed", "Estado de respuesta desconocido",
       "pending", "1", true, "Estado de respuesta desconocido"},
      {"listed code stays permanent though retryable",
       "expense.created",
       {{"status", "failed"}, {"error", {{"code", "INVALID_PAYLOAD"}, {"message", "Datos"}, {"retryable", true}}}},
       "failed_permanent", "INVALID_PAYLOAD: Datos", "failed_permanent", "1", false, "INVALID_PAYLOAD: Datos"},
      {"retryable false makes any code permanent",
       "expense.created",
       {{"status", "failed"}, {"error", {{"code", "OTHER"}, {"message", "No"}, {"retryable", false}}}},
       "failed_permanent", "OTHER: No", "failed_permanent", "1", false, "OTHER: No"},
      {"unlisted code without retryable is tried again",
       "expense.created",
       {{"status", "failed"}, {"error", {{"code", "OTHER"}, {"message", "Luego"}}}},
       "failed", "OTHER: Luego", "pending", "1", true, "OTHER: Luego"},
      {"technical conflict whatever its code",
       "expense.created",
       {{"status", "technical_conflict"}, {"error", {{"code", "OTHER"}, {"message", "Choque"}}}},
       "failed_permanent", "OTHER: Choque", "failed_permanent", "1", false, "OTHER: Choque"},
      {"failure without error object", "expense.created", {{"status", "failed"}}, "failed",
       "UNKNOWN: Error desconocido", "pending", "1", true, "UNKNOWN: Error desconocido"},
      {"PedidosYa collection",
       "sale.cancelled",
       {{"status", "failed"}, {"error", {{"code", "SALE_PLATFORM_COLLECTION_REQUIRES_WEB"}, {"message", "web"}}}},
       "failed_permanent", "SALE_PLATFORM_COLLECTION_REQUIRES_WEB: Esta venta la cobró PedidosYa y no se puede anular aquí.",
       "failed_permanent", "1", false,
       "SALE_PLATFORM_COLLECTION_REQUIRES_WEB: Esta venta la cobró PedidosYa y no se puede anular aquí."},
      {"fiscal cancellation required",
       "sale.cancelled",
       {{"status", "failed"}, {"error", {{"code", "SALE_FISCAL_CANCELLATION_REQUIRED"}, {"message", "SRI"}}}},
       "failed_permanent", "SALE_FISCAL_CANCELLATION_REQUIRED: SRI", "failed_permanent", "1", false,
       "SALE_FISCAL_CANCELLATION_REQUIRED: SRI"},
      {"revision without version 2",
       "client.updated",
       {{"status", "applied"}, {"remote", {{"type", "client"}, {"client_id", 77}}}},
       "failed", "La nube no confirmó soporte de revisión v2; se conserva pendiente.", "pending", "1", true,
       "La nube no confirmó soporte de revisión v2; se conserva pendiente."},
      {"revision with version 2.0 is not version 2",
       "client.updated",
       {{"status", "applied"}, {"operation_version", 2.0}, {"remote", {{"type", "client"}, {"client_id", 77}}}},
       "failed", "La nube no confirmó soporte de revisión v2; se conserva pendiente.", "pending", "1", true,
       "La nube no confirmó soporte de revisión v2; se conserva pendiente."},
      {"applied without remote id",
       "expense.created",
       {{"status", "applied"}, {"remote", {{"type", "expense"}, {"id", 4}}}},
       "failed", "applied sin remote_id válido del servidor", "pending", "1", true,
       "applied sin remote_id válido del servidor"},
      {"return kept with warnings only", "sale_return.created",
       {{"status", "applied"}, {"warnings", json::Json::array({"sin entidad"})}}, "failed_permanent", entityless,
       "failed_permanent", "0", false, entityless},
      {"payment created without an id",
       "payment.created",
       {{"status", "applied"}, {"remote", {{"type", "payment"}, {"id", 0}}}},
       "failed_permanent", entityless, "failed_permanent", "0", false, entityless},
      {"message longer than 500 characters",
       "expense.created",
       {{"status", "failed"}, {"error", {{"code", "LATER"}, {"message", long_message}}}},
       "failed", "LATER: " + long_message, "pending", "1", true, ("LATER: " + long_message).substr(0, 500)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The id feeds the retry spread, so each case also checks a different retry time.
    const std::string id = "ans-" + std::to_string(++n);
    exec("DELETE FROM sync_events WHERE 1");
    PushRow row;
    row.id = id;
    row.type = c.type;
    row.entity = "entity-" + std::to_string(n);
    queue_row(row);
    json::Json results = json::Json::array();
    // A null result leaves the array empty: the cloud answers the request but says nothing about
    // this event.
    if (!c.result.is_null()) {
      json::Json result = c.result;
      // The cases leave the event id out because it is only known inside the loop; without it the
      // result would match no event.
      result["event_id"] = id;
      results.push_back(result);
    }
    answer_once(results);
    const json::Json outcomes = pushed();
    ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
    const json::Json& outcome = outcomes[0];
    EXPECT_EQ(outcome["event_id"], id);
    EXPECT_EQ(outcome["status"], c.outcome_status);
    EXPECT_EQ(outcome["error"], c.error);
    // Holds even for the return whose answer carried the warning "sin entidad": a result that is
    // not accepted passes no warnings on to the page.
    EXPECT_EQ(outcome["warnings"], json::Json::array());
    EXPECT_EQ(outcome["remote_sale_id"], nullptr);
    EXPECT_EQ(outcome["push_url"], cloud.base_url() + "/push");
    EXPECT_EQ(event_column(id, "status"), c.row_status);
    EXPECT_EQ(event_column(id, "attempts"), c.attempts);
    EXPECT_EQ(event_column(id, "error_message"), c.stored);
    // Every case starts with no attempts made, hence the base delay of 30 seconds. Permanent rows
    // must have no retry time at all, which is read here as the text NULL.
    EXPECT_EQ(event_column(id, "next_retry_at"), c.retry_scheduled ? push_retry_at(id, 30) : "NULL");
  }
}

// Here the whole request fails rather than one event, and the row is rescheduled by the same rule.
TEST_F(PushAnswersTest, RetriesWaitLongerWithEachAttempt) {
  struct Case { std::int64_t attempts; int delay; };
  // Attempts before the push, then the base delay in seconds. The delay stops growing at 3600 from
  // the fourth attempt on; the row with 9 shows that larger counts stay at that limit.
  const Case cases[] = {{0, 30}, {1, 120}, {2, 600}, {3, 1800}, {4, 3600}, {9, 3600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempts);
    exec("DELETE FROM sync_events WHERE 1");
    PushRow row;
    row.id = "retry-" + std::to_string(c.attempts);
    row.attempts = c.attempts;
    queue_row(row);
    cloud.script("POST", "/push", FakeReply::status(503).times(1));
    (void)push_refused();
    // The delay follows the count before this failure: a row with 1 attempt waits 120 seconds plus
    // its spread, 10 for "retry-1", and is then stored with 2.
    EXPECT_EQ(event_column(row.id, "next_retry_at"), push_retry_at(row.id, c.delay));
    EXPECT_EQ(event_column(row.id, "attempts"), std::to_string(c.attempts + 1));
    EXPECT_EQ(event_column(row.id, "error_message"), "HTTP 503");
  }
}

// Two results for one id are ambiguous, so neither is used, even when they are identical as here.
TEST_F(PushAnswersTest, AnIdAnsweredTwiceCountsAsUnanswered) {
  queue_row({.id = "twice", .type = "client.created"});
  queue_row({.id = "once", .type = "expense.created", .created_at = "2026-05-01T10:00:01+00:00"});
  const json::Json rejected = {{"status", "failed"}, {"error", {{"code", "INVALID_PAYLOAD"}, {"message", "m"}}}};
  json::Json first = rejected;
  first["event_id"] = "twice";
  json::Json other = rejected;
  other["event_id"] = "once";
  // The last result has a number as its event id; it matches no event and must not disturb the
  // others.
  answer_once(json::Json::array({first, first, other, {{"event_id", 7}}}));
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 2u);
  // Had either copy been used, this would be a permanent INVALID_PAYLOAD; instead the event gets
  // the error of one that received no result.
  EXPECT_EQ(outcomes[0]["error"], "Evento sin resultado del servidor");
  EXPECT_EQ(outcomes[1]["status"], "failed_permanent");
}

// A payment was deleted locally and the cloud refuses the deletion, so the payment, the sale's
// totals and the journal entry must all return to their earlier state.
TEST_F(PushAnswersTest, ARefusedPaymentCorrectionIsUndoneHere) {
  add_sale("sale-c", kUser, "2026-05-01T09:00:00+00:00", 100.0);
  // The state after the deletion: 100 was paid, and removing the payment of 30 left 70 and a
  // partial sale.
  exec("UPDATE sales SET paid_amount = 70, payment_statut = 'partial' WHERE local_id = 'sale-c'");
  add_payment({"pay-c", "sale-c", kCash, 30.0, nullptr, "2026-05-01T09:00:00+00:00", kUser,
               "2026-05-01T11:00:00+00:00"});
  // The journal entry as it was before the deletion, kept as JSON under the payment's id; the undo
  // rebuilds the header and its lines from it.
  exec("INSERT INTO payment_correction_restore (payment_local_id, empresa_id, pagos_json, created_at) VALUES "
       "('pay-c', 1, '{\"header\":{\"local_id\":\"je-1\",\"date\":\"2026-05-01\",\"status\":\"ok\",\"error_reason\":"
       "null,\"created_at\":\"2026-05-01T09:00:00+00:00\"},\"lines\":[{\"local_id\":\"jl-1\",\"account_id\":11,"
       "\"debit\":30,\"credit\":0,\"description\":\"Caja\"}]}', 'x')");
  // "before" carries the payment's earlier values. The note "n" appears nowhere else in the
  // set-up, so finding it in the row later proves that they were written back.
  const std::string payload =
      R"({"payment":{"before":{"change_amount":0,"montant":30,"notes":"n","payment_method_id":31},"local_id":"pay-c","sale_local_id":"sale-c"}})";
  queue_row({.id = "corr", .type = "payment.deleted", .entity = "pay-c", .payload = payload});
  answer_once(json::Json::array(
      {{{"event_id", "corr"}, {"status", "failed"}, {"error", {{"code", "PAYMENT_STALE"}, {"message", "cambió"}}}}}));
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 1u);
  // The prefix tells the page that the local change was reverted, not just refused.
  EXPECT_EQ(outcomes[0]["error"], "REVERTIDO PAYMENT_STALE: cambió");
  EXPECT_EQ(event_column("corr", "status"), "failed_permanent");
  EXPECT_EQ(text_of("SELECT COALESCE(deleted_at, 'live') || ' ' || notes FROM payment_sales WHERE local_id = 'pay-c'"),
            "live n");
  // 70 plus the restored 30 is 100, the full total, so the sale is paid again.
  EXPECT_EQ(text_of("SELECT paid_amount || ' ' || payment_statut FROM sales WHERE local_id = 'sale-c'"),
            "100.0 paid");
  // The saved header does not name its payment, so the link to pay-c has to be supplied when the
  // entry is rebuilt.
  EXPECT_EQ(text_of("SELECT transaction_local_id || ' ' || status FROM journal_entries_local WHERE local_id = 'je-1'"),
            "pay-c ok");
  EXPECT_EQ(count("journal_entry_details_local", "journal_entry_local_id = 'je-1' AND description = 'Caja'"), 1);
  // The saved copy is removed once it has been used.
  EXPECT_EQ(count("payment_correction_restore"), 0);
}

}  // namespace
}  // namespace mq::testing
