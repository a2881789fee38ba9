/*
 * Checks the bookkeeping around automatic fiscal emission attempts against a real test database:
 * when a document may be sent, when it is due, and what an attempt leaves in its row and its
 * app_meta markers. An attempt is a pair of calls: begin counts it in advance and returns a
 * snapshot, then finish takes that snapshot with the outcome and either rolls the count back,
 * keeps it or clears it. Between attempts, the queue pass gives unscheduled documents a next time
 * and returns those already due. The tests share the fixture's clock and database, so expected
 * times are offsets from the current test time.
 */
#include <gtest/gtest.h>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/queue_bracket.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "core/db/database.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using fiscal_receipts::FiscalTable;
using fiscal_run::FiscalQueueSnapshot;

// The row is tied to the sale with local id d, so it affects only a test that queues its document
// under that id.
constexpr const char* kUnappliedAnswerSql =
    "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
    "response_json, response_hash, emission, received_at, sync_required) "
    "VALUES ('r', 1, 'sales', 'd', 'dev-here', '{}', 'h', 0, 'x', 0)";

// Each helper holds the database lock for its own call only, which leaves a test free to run SQL
// or move the clock between begin and finish.
class InvoiceQueueAttemptTest : public QueueFixture {
 protected:
  Result<FiscalQueueSnapshot> begin(FiscalTable table, const std::string& id) {
    auto g = database().lock();
    return fiscal_run::begin_fiscal_queue_attempt(RequestCtx::local(), g, table, id);
  }
  // The snapshot must be the one begin returned for the same document, since the attempt count and
  // times from before the attempt are restored from it.
  Result<void> finish(FiscalTable table, const std::string& id, const FiscalQueueSnapshot& s,
                      const Result<json::Json>& result, bool sent) {
    auto g = database().lock();
    return fiscal_run::finish_fiscal_queue_attempt(RequestCtx::local(), g, table, id, s, result, sent);
  }
  // This is not a plain read: the pass also writes a next time and a seed marker for eligible
  // documents that have none. On failure it records a test failure and returns an empty list, so a
  // test that expects the pass to fail has to call it directly.
  std::vector<invoice_queue::FiscalRetryItem> due(std::optional<std::string> device = std::nullopt) {
    auto g = database().lock();
    auto items = invoice_queue::due_fiscal_retries(RequestCtx::local(), g, device, time::now());
    EXPECT_TRUE(items.ok()) << (items.ok() ? "" : items.error().message);
    return items.ok() ? *items : std::vector<invoice_queue::FiscalRetryItem>{};
  }
  // Asks only about timing and blocking markers. A document can be due here and still be refused
  // by allowed(), for example after ten attempts.
  bool due_now(FiscalTable table, const std::string& id) {
    auto g = database().lock();
    return fiscal_run::next_fiscal_queue_due(RequestCtx::local(), g.conn(), table, id).value();
  }
  // Asks only whether automatic sending is permitted; the next time plays no part, so a document
  // scheduled for later still gives true.
  bool allowed(FiscalTable table, const std::string& id) {
    auto g = database().lock();
    return fiscal_run::automatic_emission_allowed(RequestCtx::local(), g.conn(), table, id).value();
  }
  static std::string ids_of(const std::vector<invoice_queue::FiscalRetryItem>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ",") + i.local_id;
    return out;
  }
};

struct Outcome {
  const char* label;
  bool ok;
  const char* text;  // the error text, or the JSON answer
  // Passed to finish separately from the result, because an error can come either before or after
  // the document went out.
  bool sent;
  bool authorised;   // the emission left the document "AUTORIZADO"
};

// What the row and the markers hold after begin and finish, per outcome and
// earlier attempt count.
TEST_F(InvoiceQueueAttemptTest, BeginAndFinishOverOutcomesAndAttemptCounts) {
  const Outcome outcomes[] = {
      {"offline", false, "Sin conexión con el servicio", true, false},
      {"not sent", false, "No se pudo firmar", false, false},
      {"definitive", false, "DATE_TOO_OLD::fecha antigua", true, false},
      {"sent, not final", true, R"({"sri_state":"PENDIENTE"})", true, false},
      {"authorised", true, R"({"sri_state":"AUTORIZADO"})", true, true},
  };
  const std::string old_next = "2025-02-01T00:00:00+00:00";
  int n = 0;
  for (const auto& o : outcomes) {
    // Zero is a first attempt, 8 leads to the longest delay checked here, and 9 makes begin count
    // the tenth attempt, which is the limit.
    for (std::int64_t attempts : {0, 8, 9}) {
      SCOPED_TRACE(fmt::format("{} after {} attempts", o.label, attempts));
      // The counter gives each of the fifteen combinations its own sale, so markers left by one
      // cannot satisfy the checks of another.
      const std::string id = fmt::format("s{}", ++n);
      queue_sale(id, {.next_attempt = old_next, .attempts = attempts});
      exec("UPDATE sales SET sri_first_attempt_at = " +
           std::string(attempts == 0 ? "NULL" : "'2025-02-01T00:00:00+00:00'") + " WHERE local_id = '" + id + "'");
      auto snapshot = begin(FiscalTable::Sales, id);
      ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
      EXPECT_EQ(snapshot->attempts, attempts);
      EXPECT_EQ(snapshot->next_attempt_at, old_next);
      // The count goes up in begin, before anything is sent, so an attempt cut short by a crash is
      // still counted.
      EXPECT_EQ(int_of("SELECT sri_attempts FROM sales WHERE local_id = '" + id + "'"), attempts + 1);
      EXPECT_EQ(meta(marker("fiscal_queue_phase", "sales", id)), "1");
      EXPECT_EQ(meta(marker("fiscal_auto_stop", "sales", id)), attempts == 9 ? "attempt_limit" : "<absent>");
      // The delay depends on the earlier attempts: 0 gives 30 minutes, 8 gives a day, and 9 gives
      // no next time at all because the attempt_limit stop is written instead.
      const std::string begun_next = attempts == 0 ? at(1800) : attempts == 8 ? at(86400) : "NULL";
      EXPECT_EQ(column("sales", id, "sri_next_attempt_at"), begun_next);
      // The first attempt time is filled in only when it was NULL; later attempts keep the old
      // one.
      EXPECT_EQ(column("sales", id, "sri_first_attempt_at"), attempts == 0 ? kNowText : "2025-02-01T00:00:00+00:00");

      // Stands in for the emission itself, which writes the authorised state to the row before
      // finish runs.
      if (o.authorised) exec("UPDATE sales SET sri_state = 'AUTORIZADO', infofactura = 'ok' WHERE local_id = '" + id + "'");
      Result<json::Json> result = o.ok ? Result<json::Json>(json::parse(o.text).value()) : Result<json::Json>(Error{o.text});
      ASSERT_TRUE(finish(FiscalTable::Sales, id, *snapshot, result, o.sent).ok());

      const std::string restored_first = attempts == 0 ? "NULL" : "2025-02-01T00:00:00+00:00";
      const std::string label = o.label;
      if (label == "offline" || label == "not sent" || label == "definitive") {
        // These three failures do not use up an attempt: with 9 earlier attempts, begin writes 10
        // and finish puts 9 back.
        EXPECT_EQ(int_of("SELECT sri_attempts FROM sales WHERE local_id = '" + id + "'"), attempts);
        EXPECT_EQ(column("sales", id, "sri_first_attempt_at"), restored_first);
        EXPECT_EQ(column("sales", id, "infofactura"), "antes");
        // Offline goes back to the next time held before begin, an unsent document waits 30
        // minutes whatever its count, and a definitive error clears the time so that nothing
        // retries it.
        const std::string next = label == "offline" ? old_next : label == "not sent" ? at(1800) : "NULL";
        EXPECT_EQ(column("sales", id, "sri_next_attempt_at"), next);
        // With 9 earlier attempts begin has already written attempt_limit. Finish must remove it
        // for the retryable failures, as the count is back under the limit, and replace it with 1
        // for a definitive error.
        EXPECT_EQ(meta(marker("fiscal_auto_stop", "sales", id)), label == "definitive" ? "1" : "<absent>");
        EXPECT_EQ(meta(marker("fiscal_queue_phase", "sales", id)), "1");
      } else if (label == "sent, not final") {
        // An answer that is not final means the attempt really took place, so the count, next time
        // and any limit stop from begin all stand.
        EXPECT_EQ(int_of("SELECT sri_attempts FROM sales WHERE local_id = '" + id + "'"), attempts + 1);
        EXPECT_EQ(column("sales", id, "sri_next_attempt_at"), begun_next);
        EXPECT_EQ(meta(marker("fiscal_auto_stop", "sales", id)), attempts == 9 ? "attempt_limit" : "<absent>");
      } else {
        // Authorisation ends the queue's interest in the document: the counters and both markers
        // go, while the infofactura written by the emission is kept rather than overwritten.
        EXPECT_EQ(int_of("SELECT sri_attempts FROM sales WHERE local_id = '" + id + "'"), 0);
        EXPECT_EQ(column("sales", id, "sri_first_attempt_at"), "NULL");
        EXPECT_EQ(column("sales", id, "sri_next_attempt_at"), "NULL");
        EXPECT_EQ(column("sales", id, "infofactura"), "ok");
        EXPECT_EQ(meta(marker("fiscal_queue_phase", "sales", id)), "<absent>");
        EXPECT_EQ(meta(marker("fiscal_auto_stop", "sales", id)), "<absent>");
      }
    }
  }
}

TEST_F(InvoiceQueueAttemptTest, OtherTableNamesNeverReachTheQueue) {
  // A table reaches the queue as a FiscalTable; a name from outside becomes
  // one only as one of the two fiscal tables.
  for (const char* name : {"sales; DROP TABLE sales", "users", "Sales", "x"}) {
    // The match is exact, including case, so "Sales" is refused as well.
    EXPECT_FALSE(fiscal_receipts::fiscal_table_named(name).has_value()) << name;
  }
  queue_sale("s1", {});
  const std::string before = dump({"sales", "app_meta"});
  {
    auto g = database().lock();
    const auto ctx = RequestCtx::local();
    const auto returns = FiscalTable::SaleReturns;
    // The id exists only among the sales. Asked for as a return, it gives an empty list and a
    // plain false rather than an error, and the dump below shows that neither query writes
    // anything.
    EXPECT_TRUE(fiscal_run::list_fiscal_queue(ctx, g.conn(), std::nullopt, {returns, "s1"})->empty());
    EXPECT_FALSE(fiscal_run::automatic_emission_allowed(ctx, g.conn(), returns, "s1").value());
  }
  EXPECT_EQ(dump({"sales", "app_meta"}), before);
}

TEST_F(InvoiceQueueAttemptTest, TwelveEligibleDocumentsAreSeededTenAtATime) {
  for (int i = 1; i <= 12; ++i) queue_sale(fmt::format("s{:02}", i), {.date = fmt::format("2025-01-{:02}", i)});
  // The pass returns nothing because the documents it seeds are scheduled ahead, not due at once.
  EXPECT_TRUE(due().empty());
  for (int i = 1; i <= 10; ++i) {
    const std::string id = fmt::format("s{:02}", i);
    // The slots are a minute apart and start at 30 minutes: s01 gets 1800 seconds and s10 gets
    // 2340.
    EXPECT_EQ(column("sales", id, "sri_next_attempt_at"), at(1740 + 60 * i)) << id;
    EXPECT_EQ(meta(marker("fiscal_queue_seed", "sales", id)), at(1740 + 60 * i)) << id;
  }
  EXPECT_EQ(column("sales", "s11", "sri_next_attempt_at"), "NULL");
  // Both are computed before the clock moves, so they count from the first pass.
  const std::string first_now_plus_40 = at(2400), first_now_plus_41 = at(2460);
  time::for_test_set_now(time::now() + std::chrono::minutes(5));
  EXPECT_TRUE(due().empty());
  // The second pass continues after the last slot taken. Starting afresh 30 minutes from its own
  // time would give minute 35 and land among the slots already handed out; s11 gets minute 40
  // instead.
  EXPECT_EQ(column("sales", "s11", "sri_next_attempt_at"), first_now_plus_40);
  EXPECT_EQ(column("sales", "s12", "sri_next_attempt_at"), first_now_plus_41);
}

TEST_F(InvoiceQueueAttemptTest, UnreadableNextTimesAreUnscheduled) {
  // An empty or unparsable time counts as no time: the document is not due, and the next pass
  // overwrites the value with a regular slot.
  queue_sale("blank", {.next_attempt = ""});
  queue_sale("word", {.next_attempt = "mañana", .date = "2025-01-02"});
  EXPECT_FALSE(due_now(FiscalTable::Sales, "blank"));
  EXPECT_TRUE(due().empty());
  EXPECT_EQ(column("sales", "blank", "sri_next_attempt_at"), at(1800));
  EXPECT_EQ(column("sales", "word", "sri_next_attempt_at"), at(1860));

  queue_sale("again", {.next_attempt = "mañana"});
  {
    auto g = database().lock();
    ASSERT_TRUE(fiscal_run::schedule_fiscal_retry(RequestCtx::local(), g.conn(), FiscalTable::Sales, "again").ok());
  }
  // Scheduling a single document uses the plain 30 minute delay and does not look for a free slot,
  // so it shares its time with "blank".
  EXPECT_EQ(column("sales", "again", "sri_next_attempt_at"), at(1800));
}

TEST_F(InvoiceQueueAttemptTest, ElevenDueDocumentsGiveTheFirstTenInListOrder) {
  for (int i = 1; i <= 9; ++i) {
    // The dates run backwards against the ids, s9 being the oldest, so the expected order can come
    // only from the dates and not from the ids or the order of insertion.
    queue_sale(fmt::format("s{}", i), {.next_attempt = at(-60), .date = fmt::format("2025-01-{:02}", 10 - i)});
  }
  queue_sale("base", {.number = std::nullopt});
  queue_credit_note("nc1", "base", {.next_attempt = at(-60)});
  queue_credit_note("nc2", "base", {.next_attempt = at(-60), .date = "2025-01-02"});
  // Sales come before credit notes even when a note is older: nc2 is dated before s1 yet falls
  // outside the ten.
  EXPECT_EQ(ids_of(due()), "s9,s8,s7,s6,s5,s4,s3,s2,s1,nc1");
}

TEST_F(InvoiceQueueAttemptTest, WhatKeepsADocumentFromBeingDueOrEligible) {
  struct Case {
    const char* label;
    QueuedDoc doc;
    const char* extra_sql;
    bool eligible;
    bool due;
  };
  // The two flags are independent, and the rows cover all four combinations. The time limit is
  // inclusive, since a next time equal to now is due, while a last attempt 299 seconds ago still
  // blocks and one 301 seconds ago does not.
  const Case cases[] = {
      {"due", {.next_attempt = at(-1)}, "", true, true},
      {"due exactly now", {.next_attempt = at(0)}, "", true, true},
      {"next time ahead", {.next_attempt = at(60)}, "", true, false},
      {"no next time", {}, "", true, false},
      {"recent attempt", {.last_attempt = at(-299), .next_attempt = at(-1)}, "", true, false},
      {"older attempt", {.last_attempt = at(-301), .next_attempt = at(-1)}, "", true, true},
      {"ten attempts", {.next_attempt = at(-1), .attempts = 10}, "", false, true},
      {"never sent", {.uncertain = std::nullopt, .next_attempt = at(-1)}, "", false, true},
      {"not numbered", {.number = std::nullopt, .next_attempt = at(-1)}, "", false, true},
      {"not an invoice", {.next_attempt = at(-1), .receipt_type = "00"}, "", false, false},
      {"authorised", {.state = "AUTORIZADO", .next_attempt = at(-1)}, "", false, false},
      {"stopped", {.next_attempt = at(-1)},
       "INSERT INTO app_meta(key, value, updated_at) VALUES ('fiscal_auto_stop:1:sales:d', '1', 'x')", false, true},
      {"attempt marker", {.next_attempt = at(-1)},
       "INSERT INTO app_meta(key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:d', 'x', 'x')", true, false},
      {"unapplied answer", {.next_attempt = at(-1)},
       kUnappliedAnswerSql, false, false},
      {"deleted", {.next_attempt = at(-1)}, "UPDATE sales SET deleted_at = 'x' WHERE local_id = 'd'", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sales WHERE local_id = 'd'");
    // Every case reuses id d, so markers and stored answers from the previous case must go first
    // or they would block this one. Other app_meta keys are left in place.
    exec("DELETE FROM app_meta WHERE key LIKE 'fiscal_%'");
    exec("DELETE FROM fiscal_response_receipts WHERE 1");
    queue_sale("d", c.doc);
    // An empty string means the case needs no further SQL.
    if (*c.extra_sql) exec(c.extra_sql);
    EXPECT_EQ(allowed(FiscalTable::Sales, "d"), c.eligible);
    EXPECT_EQ(due_now(FiscalTable::Sales, "d"), c.due);
  }
}

TEST_F(InvoiceQueueAttemptTest, CloudModeKeepsOtherDevicesDocumentsOut) {
  set_meta("sync_mode", "cloud");
  queue_sale("mine", {.next_attempt = at(-60), .device = "dev-here"});
  queue_sale("theirs", {.next_attempt = at(-60), .device = "dev-other"});
  queue_credit_note("nc-mine", "mine", {.next_attempt = at(-60)});
  // The two credit notes differ only in id and in the sale they refer to, so it is the sale that
  // decides which device may send them.
  queue_credit_note("nc-theirs", "theirs", {.next_attempt = at(-60)});
  EXPECT_TRUE(allowed(FiscalTable::Sales, "mine"));
  EXPECT_FALSE(allowed(FiscalTable::Sales, "theirs"));
  EXPECT_TRUE(allowed(FiscalTable::SaleReturns, "nc-mine"));
  EXPECT_FALSE(allowed(FiscalTable::SaleReturns, "nc-theirs"));
  EXPECT_EQ(ids_of(due("dev-here")), "mine,nc-mine");
  set_meta("sync_mode", "standalone");
  // Outside cloud mode the device no longer matters, and the same note becomes allowed without any
  // change to its row.
  EXPECT_TRUE(allowed(FiscalTable::SaleReturns, "nc-theirs"));
}

TEST_F(InvoiceQueueAttemptTest, DefinitiveErrorCodes) {
  // A definitive error is either a known code at the very start followed by a double colon, with
  // or without text after it, or a JSON object whose error_code is a string holding such a code. A
  // bare code, a single colon, leading text or an array does not count.
  const std::pair<const char*, bool> cases[] = {
      {"SEQUENTIAL_CONFLICT::otro número", true},
      {"DATE_TOO_OLD::", true},
      {R"({"error_code":"DATE_IN_FUTURE","message":"x"})", true},
      {R"({"error_code":"INVALID_INVOICE_DATE"})", true},
      {"DATE_TOO_OLD", false},
      {"DATE_TOO_OLD: x", false},
      {"x SEQUENTIAL_CONFLICT::", false},
      {R"({"error_code":"CONNECT_FAILED"})", false},
      {R"({"error_code":["DATE_IN_FUTURE"]})", false},
      {"", false},
  };
  for (const auto& [text, definitive] : cases) {
    EXPECT_EQ(fiscal_run::is_definitive_fiscal_error(text), definitive) << text;
  }
}

TEST_F(InvoiceQueueAttemptTest, ABeginWithoutFinishStandsAndAnAttemptMarkerKeepsTheDocumentWaiting) {
  queue_sale("s1", {.next_attempt = at(-60), .attempts = 2});
  ASSERT_TRUE(begin(FiscalTable::Sales, "s1").ok());
  // The program stops here; nothing is undone later.
  exec("INSERT INTO app_meta(key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:s1', 'x', 'x')");
  EXPECT_EQ(int_of("SELECT sri_attempts FROM sales WHERE local_id = 's1'"), 3);
  EXPECT_EQ(meta(marker("fiscal_queue_phase", "sales", "s1")), "1");
  // Two days take the clock past the next time set by begin, so the attempt marker alone keeps the
  // document from being due; removing it below makes the document due with no other change.
  time::for_test_set_now(time::now() + std::chrono::hours(48));
  EXPECT_FALSE(due_now(FiscalTable::Sales, "s1"));
  EXPECT_TRUE(due().empty());
  exec("DELETE FROM app_meta WHERE key = 'fiscal_invoice_attempt:1:s1'");
  EXPECT_TRUE(due_now(FiscalTable::Sales, "s1"));
}

TEST_F(InvoiceQueueAttemptTest, AFailedWriteLeavesNothingBehind) {
  // Nine earlier attempts force begin to write the stop marker, which is the insert made to fail.
  // The new count must then be rolled back with it.
  queue_sale("s1", {.next_attempt = at(-60), .attempts = 9});
  // This sale has no next time, so the queue pass has to seed it, which the second part of the
  // test relies on.
  queue_sale("s2", {.date = "2025-01-02"});
  const std::string before = dump({"sales", "app_meta"});
  fail_inserts("app_meta", "NEW.key LIKE 'fiscal_auto_stop:%'");
  EXPECT_FALSE(begin(FiscalTable::Sales, "s1").ok());
  {
    auto g = database().lock();
    EXPECT_FALSE(fiscal_run::stop_automatic_emission(RequestCtx::local(), g, FiscalTable::Sales, "s1").ok());
  }
  EXPECT_EQ(dump({"sales", "app_meta"}), before);

  // The trigger has to go before the next one is set up, and before any step that needs the insert
  // to succeed.
  exec("DROP TRIGGER fail_insert_app_meta");
  fail_inserts("app_meta", "NEW.key LIKE 'fiscal_queue_seed:%'");
  {
    auto g = database().lock();
    // Seeding writes both the sale and its marker; when the marker fails, the sale must not keep a
    // next time.
    EXPECT_FALSE(invoice_queue::due_fiscal_retries(RequestCtx::local(), g, std::nullopt, time::now()).ok());
  }
  EXPECT_EQ(dump({"sales", "app_meta"}), before);

  exec("DROP TRIGGER fail_insert_app_meta");
  auto snapshot = begin(FiscalTable::Sales, "s1");
  ASSERT_TRUE(snapshot.ok());
  const std::string begun = dump({"sales", "app_meta"});
  fail_inserts("app_meta", "NEW.key LIKE 'fiscal_auto_stop:%'");
  // A definitive error makes finish write the stop marker. Its failure must leave the row exactly
  // as begin left it, with the attempt still counted.
  EXPECT_FALSE(finish(FiscalTable::Sales, "s1", *snapshot, Error{"SEQUENTIAL_CONFLICT::x"}, true).ok());
  EXPECT_EQ(dump({"sales", "app_meta"}), begun);
  exec("DROP TRIGGER fail_insert_app_meta");
  exec("UPDATE sales SET sri_state = 'AUTORIZADO' WHERE local_id = 's1'");
  const std::string authorised = dump({"sales", "app_meta"});
  // Clearing the counters of an authorised sale needs an update of the row, so blocking updates
  // makes finish fail and the markers must survive too.
  fail_updates("sales");
  EXPECT_FALSE(finish(FiscalTable::Sales, "s1", *snapshot, json::Json::object(), true).ok());
  EXPECT_EQ(dump({"sales", "app_meta"}), authorised);
}

TEST_F(InvoiceQueueAttemptTest, SkipAfterJoiningSchedulesARetry) {
  queue_sale("s1", {});
  auto g = database().lock();
  const auto ctx = RequestCtx::local();
  const auto sales = FiscalTable::Sales;
  // The flag tells whether this call ran the emission itself. If it did, the answer passes through
  // unchanged.
  auto ran = fiscal_run::skip_automatic_emission(ctx, g.conn(), sales, "s1", true, json::Json{{"a", 1}});
  EXPECT_EQ(ran->dump(), R"({"a":1})");
  // An error is passed on even when the emission was not run here; only a successful answer is
  // replaced by the auto_skipped one, as the next call shows.
  auto failed = fiscal_run::skip_automatic_emission(ctx, g.conn(), sales, "s1", false, Error{"x"});
  EXPECT_EQ(failed.error().message, "x");
  auto joined = fiscal_run::skip_automatic_emission(ctx, g.conn(), sales, "s1", false, json::Json{{"a", 1}});
  EXPECT_EQ(joined->dump(), R"({"auto_skipped":true})");
}

}  // namespace
}  // namespace mq::testing
