// The invoice queue pass through the page's command: what it selects, the
// poll schedule it writes, the 60-day limit and two passes at once. The
// clock is fixed; the fake cloud answers every status check "EN PROCESO",
// so every poll leaves its document in process.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "core/json/writer.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_ride_renderer.hpp"
#include "fakes/fake_sri.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

// The instant at which the clock stands still; the expected schedule times are written as seconds
// from it.
constexpr const char* kQueuePassNow = "2026-03-10T15:00:00Z";
constexpr const char* kNothingDone = R"({"authorized":0,"failed":0,"offline":false,"processed":0})";
using fiscal_receipts::FiscalTable;

class ProcessInvoiceQueueTest : public QueueFixture {
 protected:
  void SetUp() override {
    QueueFixture::SetUp();
    // A fatal assertion in the base set-up returns only from that function, so without this check
    // the rest would run on a half-built fixture.
    if (HasFatalFailure()) return;
    add_company_issuers();
    time::for_test_set_now(*time::parse_rfc3339(kQueuePassNow));
    // Invoicing has to be switched on for a pass to do anything; the first test removes this key
    // to show it.
    set_meta("fe_enabled", "1");
    set_meta("cloud_access_token", "header.payload.sig");
    set_meta("cloud_base_url", m_cloud.base_url());
    m_cloud.script("POST", "/invoice/status",
                   FakeReply::json(200, {{"success", true}, {"data", {{"estado_autorizacion", "EN PROCESO"}}}}));
  }
  void TearDown() override {
    // The fixed time lives outside the fixture, so it is given back here or later tests would
    // inherit it.
    time::for_test_set_now(std::nullopt);
    QueueFixture::TearDown();
  }

  // Moves on from the present fixed time, not from the starting one, so successive steps add up.
  void advance(std::int64_t seconds) { time::for_test_set_now(time::now() + std::chrono::seconds(seconds)); }

  // An invoice the SRI is processing, with an access key of its own number.
  void polled_sale(const std::string& local_id, QueuedDoc d) {
    // PENDIENTE would make it an invoice to emit and not one to poll. Any other state the caller
    // chose is kept.
    if (d.state == "PENDIENTE") d.state = "RECIBIDA";
    queue_sale(local_id, d);
    // The number is raised before use, so the first key is made from 101. Each sale gets a key of
    // its own, by which a request seen by the fake cloud can be traced back to its sale.
    const std::string key =
        FakeSri::access_key("10032026", "01", "0990000000001", 2, "001", "001", ++m_next_number);
    exec("UPDATE sales SET clave_acceso = " + sql_of(std::optional<std::string>(key)) +
         " WHERE local_id = " + sql_of(std::optional<std::string>(local_id)));
  }

  void add_unapplied_answer(const std::string& table, const std::string& local_id) {
    // The answer stays unapplied because applied_at is not set. Its next try, '9999', sorts after
    // any time used here, which keeps it from coming due during a test.
    exec("INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
         "response_json, response_hash, emission, received_at, sync_required, next_attempt_at) VALUES ('r-" +
         local_id + "', 1, '" + table + "', '" + local_id + "', 'dev-here', '{}', 'h', 0, 'x', 0, '9999')");
  }

  command::Answer pass() { return call("process_invoice_queue"); }

  std::int64_t pass_count(const command::Answer& answer, const char* member) {
    auto parsed = json::parse(answer.json);
    // An answer that cannot be read, or lacks the member, gives -1, which cannot be mistaken for a
    // true count of zero.
    return parsed.ok() && parsed->is_object() ? parsed->value(member, std::int64_t{-1}) : -1;
  }

  // Each document's attempts and next poll, to see which ones a pass touched.
  std::string schedule_of(const std::string& table, const std::string& local_id) {
    // "0 NULL" is a document no poll has touched; after a first poll it reads 1 and a time 300
    // seconds on.
    return column(table, local_id, "sri_attempts") + " " + column(table, local_id, "sri_next_attempt_at");
  }

  template <class F>
  auto with_conn(F&& f) {
    // The guard is held for as long as f runs, so f must hand back values and not keep the
    // connection.
    auto g = database().lock();
    return f(g.conn());
  }

  FakeCloud m_cloud;
  std::int64_t m_next_number = 100;
};

TEST_F(ProcessInvoiceQueueTest, AnswersZerosAndTouchesNothingWhenInvoicingIsOff) {
  exec("DELETE FROM app_meta WHERE key = 'fe_enabled'");
  polled_sale("due", {});
  // Both kinds of work are due, a poll and an emission, so the zeros below come from the switch
  // and not from an empty queue.
  queue_sale("retry", {.next_attempt = at(-60)});
  const auto answer = pass();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, kNothingDone);
  EXPECT_EQ(schedule_of("sales", "due"), "0 NULL");
  EXPECT_EQ(schedule_of("sales", "retry"), "0 " + at(-60));
  EXPECT_TRUE(m_cloud.requests().empty());
}

TEST_F(ProcessInvoiceQueueTest, PollsTheTenOldestDueInvoicesAndSchedulesEachOnce) {
  // Inserted newest first, so the pass must order them itself.
  for (int day = 11; day >= 1; --day) {
    polled_sale(fmt::format("day-{:02}", day), {.date = fmt::format("2025-01-{:02}", day)});
  }
  // It has the oldest date of all but is due one second from now, so it shows that the schedule is
  // checked before the date order counts.
  polled_sale("not-yet", {.next_attempt = at(1), .date = "2024-12-01"});
  // Due at this very second: a next attempt equal to the present time is already due.
  polled_sale("due-now", {.next_attempt = at(0), .date = "2024-12-02"});
  const auto answer = pass();
  ASSERT_TRUE(answer.ok) << answer.json;
  // Twelve invoices are due, due-now and eleven days, and one pass takes ten of them: due-now with
  // its date in 2024, then day-01 to day-09.
  EXPECT_EQ(pass_count(answer, "processed"), 10);
  EXPECT_EQ(pass_count(answer, "authorized"), 0);
  EXPECT_EQ(pass_count(answer, "failed"), 0);
  EXPECT_EQ(schedule_of("sales", "due-now"), "1 " + at(300));
  for (int day = 1; day <= 9; ++day) {
    SCOPED_TRACE(day);
    EXPECT_EQ(schedule_of("sales", fmt::format("day-{:02}", day)), "1 " + at(300));
    EXPECT_EQ(column("sales", fmt::format("day-{:02}", day), "sri_first_attempt_at"), at(0));
  }
  // Asked in date order.
  std::vector<std::string> asked, expected = {column("sales", "due-now", "clave_acceso")};
  // Keys stand in for the ids here, because the access key is what the status request carries.
  for (int day = 1; day <= 9; ++day) expected.push_back(column("sales", fmt::format("day-{:02}", day), "clave_acceso"));
  for (const auto& request : m_cloud.requests("POST", "/invoice/status")) {
    asked.push_back(request.json().value("clave_acceso", ""));
  }
  EXPECT_EQ(asked, expected);
  // Day-10 and day-11 fall beyond the ten and stay exactly as they were, still due for a later
  // pass.
  EXPECT_EQ(schedule_of("sales", "day-10"), "0 NULL");
  EXPECT_EQ(schedule_of("sales", "day-11"), "0 NULL");
  EXPECT_EQ(schedule_of("sales", "not-yet"), "0 " + at(1));
}

TEST_F(ProcessInvoiceQueueTest, APollOlderThanSixtyDaysEndsInErrorWithoutARequest) {
  polled_sale("too-old", {.attempts = 7, .date = "2025-01-01"});
  // Sixty days are 60 x 86,400 = 5,184,000 seconds. This first attempt is one second older than
  // that and the next sale's is exactly that old, so the pair pins the limit from both sides.
  exec("UPDATE sales SET sri_first_attempt_at = '" + at(-5'184'001) + "' WHERE local_id = 'too-old'");
  polled_sale("just-sixty", {.attempts = 7, .date = "2025-01-02"});
  exec("UPDATE sales SET sri_first_attempt_at = '" + at(-5'184'000) + "' WHERE local_id = 'just-sixty'");
  const std::string old_key = column("sales", "too-old", "clave_acceso");

  const auto answer = pass();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(pass_count(answer, "processed"), 2);
  EXPECT_GE(pass_count(answer, "failed"), 1);
  EXPECT_EQ(column("sales", "too-old", "sri_state"), "ERROR");
  // The text tells the user how to go on, since the queue itself will not poll this invoice again.
  EXPECT_EQ(column("sales", "too-old", "infofactura"),
            "Tiempo máximo de espera (60 días) excedido. Usa Reprocesar para reintentar manualmente.");
  // Giving up is no poll: the attempts stay at 7, and the empty next time takes the invoice out of
  // the schedule.
  EXPECT_EQ(schedule_of("sales", "too-old"), "7 NULL");
  // Looks through every request, not just the status checks, so the old key may not have gone out
  // by any path.
  for (const auto& request : m_cloud.requests()) {
    EXPECT_EQ(request.body.find(old_key), std::string::npos) << request.path;
  }
  // Exactly sixty days is still polled, a day apart.
  EXPECT_EQ(column("sales", "just-sixty", "sri_state"), "EN PROCESO");
  EXPECT_EQ(m_cloud.requests("POST", "/invoice/status").size(), 1u);
  EXPECT_EQ(schedule_of("sales", "just-sixty"), "8 " + at(86'400));
  // A poll adds to the attempts but leaves the first attempt's time alone; the limit is measured
  // from it and would never be reached if each poll renewed it.
  EXPECT_EQ(column("sales", "just-sixty", "sri_first_attempt_at"), at(-5'184'000));
}

TEST_F(ProcessInvoiceQueueTest, PollsBackOffFiveMinutesHalfAnHourAnHourThenADay) {
  polled_sale("slow", {});
  const std::string first = at(0);
  struct Step {
    const char* label;
    std::int64_t advance;
    std::int64_t processed;
    std::string schedule_after;  // attempts and seconds to the next poll
  };
  // The polls fall at 0, 300, 2,100 and 5,700 seconds, and the last advance of 80,701 brings the
  // clock to 86,401. The first attempt is then more than a day old, so the wait grows from an hour
  // to a day. At 299 seconds nothing is due, and the schedule still shows one attempt with one
  // second left.
  const Step steps[] = {
      {"first poll", 0, 1, "1 300"},
      {"one second early", 299, 0, "1 1"},
      {"second poll", 1, 1, "2 1800"},
      {"third poll", 1800, 1, "3 3600"},
      {"fourth poll", 3600, 1, "4 3600"},
      {"first attempt a day old", 86'400 - 300 - 1800 - 3600 + 1, 1, "5 86400"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    advance(s.advance);
    const auto answer = pass();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(pass_count(answer, "processed"), s.processed);
    const std::string next = column("sales", "slow", "sri_next_attempt_at");
    // Turns the stored time back into seconds from the present clock, so the steps can state waits
    // and need no absolute times.
    const auto wait = *time::parse_rfc3339(next) - time::now();
    EXPECT_EQ(fmt::format("{} {}", column("sales", "slow", "sri_attempts"),
                          std::chrono::duration_cast<std::chrono::seconds>(wait).count()),
              s.schedule_after);
    EXPECT_EQ(column("sales", "slow", "sri_first_attempt_at"), first);
  }
}

// A credit note in process is polled like an invoice: a poll that cannot
// ask the SRI (no key yet) counts as failed and waits its back-off.
TEST_F(ProcessInvoiceQueueTest, CreditNotePollsAreCountedAndScheduled) {
  // The sale is not due for another minute, so the single document counted below is the credit
  // note.
  polled_sale("sale", {.next_attempt = at(60)});
  queue_credit_note("note", "sale", {.state = "EN PROCESO"});
  const auto answer = pass();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"authorized":0,"failed":1,"offline":false,"processed":1})");
  EXPECT_EQ(schedule_of("sale_returns_local", "note"), "1 " + time::to_rfc3339(time::now() + std::chrono::seconds(300)));
  EXPECT_EQ(column("sale_returns_local", "note", "infofactura"), "antes");
}

TEST_F(ProcessInvoiceQueueTest, CloudModeLimitsInvoicePollsToThisDevice) {
  set_meta("sync_mode", "cloud");
  polled_sale("mine", {.device = "dev-here"});
  // The oldest date of the three, so it would be asked first if the device did not matter.
  polled_sale("theirs", {.date = "2024-01-01", .device = "dev-other"});
  // A sale that names no device is not taken for this device's own: it is left out as well.
  polled_sale("no-origin", {.date = "2024-01-02"});
  queue_credit_note("note-of-theirs", "theirs", {.state = "PROCESANDOSE"});

  // Asks the selection directly, so that its choice and order can be seen before the whole pass is
  // run on the same rows.
  const auto polls = with_conn([&](db::Conn& c) {
    return invoice_queue::due_queue_polls(RequestCtx::local(), c, std::string("dev-here"), time::now());
  });
  ASSERT_TRUE(polls.ok()) << polls.error().message;
  std::vector<std::string> selected;
  for (const auto& item : *polls) {
    selected.push_back(std::string(fiscal_receipts::fiscal_table_sql(item.table)) + ":" + item.local_id + ":" +
                       item.sri_state);
  }
  // The credit note is selected although its sale belongs to another device; the limit applies to
  // invoices only.
  EXPECT_EQ(selected,
            (std::vector<std::string>{"sales:mine:RECIBIDA", "sale_returns_local:note-of-theirs:PROCESANDOSE"}));

  const auto answer = pass();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(schedule_of("sales", "mine"), "1 " + at(300));
  EXPECT_EQ(schedule_of("sales", "theirs"), "0 NULL");
  EXPECT_EQ(schedule_of("sales", "no-origin"), "0 NULL");
}

TEST_F(ProcessInvoiceQueueTest, SelectionsLeaveOutDocumentsWithAnUnappliedAnswerAndOthersNotTheirs) {
  polled_sale("listed", {});
  polled_sale("answered", {});
  add_unapplied_answer("sales", "answered");
  polled_sale("deleted", {});
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'deleted'");
  polled_sale("no-invoice", {.receipt_type = "00"});
  add_sale("other-company", {.empresa_id = 2});
  exec("UPDATE sales SET sri_state = 'RECIBIDA', receipt_type = '01' WHERE local_id = 'other-company'");
  queue_credit_note("note-answered", "listed", {.state = "EN PROCESO"});
  add_unapplied_answer("sale_returns_local", "note-answered");
  // Authorised a minute ago and with its RIDE stored, it would be due for its e-mail but for the
  // unapplied answer added below.
  queue_sale("mailed-answered", {.state = "AUTORIZADO"});
  exec("UPDATE sales SET fecha_autorizacion = '" + at(-60) + "' WHERE local_id = 'mailed-answered';"
       "INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('mailed-answered', 'JVBERi0=')");
  add_unapplied_answer("sales", "mailed-answered");

  const auto polls = with_conn([&](db::Conn& c) {
    // No device is given, so the selection is not limited to one and the device cannot be the
    // reason a document is left out.
    return invoice_queue::due_queue_polls(RequestCtx::local(), c, std::nullopt, time::now());
  });
  ASSERT_TRUE(polls.ok()) << polls.error().message;
  ASSERT_EQ(polls->size(), 1u);
  EXPECT_EQ(polls->front().local_id, "listed");
  const auto mails = with_conn(
      [&](db::Conn& c) { return invoice_queue::due_auto_emails(RequestCtx::local(), c, time::now()); });
  ASSERT_TRUE(mails.ok()) << mails.error().message;
  EXPECT_TRUE(mails->empty());
}

TEST_F(ProcessInvoiceQueueTest, AutomaticEmailsAreDueForADayAfterTheAuthorisationComparedAsText) {
  struct Mail {
    const char* local_id;
    std::string authorised_at;
    std::string ride = "JVBERi0=";
    int sent = 0;
    const char* state = "AUTORIZADO";
  };
  // The present is 2026-03-10T15:00:00, so the day begins at 2026-03-09T15:00:00+00:00, a bound
  // that is still included; one second earlier is too late. A time ending in Z passes because the
  // comparison is settled by its seconds before the ending is reached. The state must match in
  // capitals.
  const Mail mails[] = {
      {"a-day-ago", "2026-03-09T15:00:00+00:00"},
      {"a-day-and-a-second", "2026-03-09T14:59:59+00:00"},
      {"zulu-form", "2026-03-09T15:00:01Z"},
      {"recent", "2026-03-10T14:00:00.5+00:00"},
      {"already-sent", "2026-03-10T14:00:00+00:00", "JVBERi0=", 1},
      {"no-ride", "2026-03-10T14:00:00+00:00", ""},
      {"lower-case-state", "2026-03-10T14:00:00+00:00", "JVBERi0=", 0, "autorizado"},
  };
  for (const Mail& m : mails) {
    queue_sale(m.local_id, {.state = m.state});
    exec(fmt::format("UPDATE sales SET fecha_autorizacion = '{}', email_auto_sent = {} WHERE local_id = '{}';"
                     "INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('{}', '{}')",
                     m.authorised_at, m.sent, m.local_id, m.local_id, m.ride));
  }
  // Without an authorisation time there is no day to measure, so it is not due.
  queue_sale("no-date", {.state = "AUTORIZADO"});
  exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('no-date', 'JVBERi0=')");
  queue_sale("null-ride", {.state = "AUTORIZADO"});
  exec("UPDATE sales SET fecha_autorizacion = '2026-03-10T14:00:00+00:00' WHERE local_id = 'null-ride'");

  // With or without a kept RIDE: the queue's e-mail makes a missing one.
  const auto due = with_conn(
      [&](db::Conn& c) { return invoice_queue::due_auto_emails(RequestCtx::local(), c, time::now()); });
  ASSERT_TRUE(due.ok()) << due.error().message;
  // The order is that of the text: at the same second "+" sorts before ".", so the two sales at
  // 14:00:00+00:00 come before "recent" at 14:00:00.5.
  EXPECT_EQ(*due, (std::vector<std::string>{"a-day-ago", "zulu-form", "no-ride", "null-ride", "recent"}));

  // Ten a pass, oldest authorisation first.
  for (int i = 0; i < 9; ++i) {
    // Nine more at 14:30:00 to 14:30:08 make fourteen due. The five above come first, which leaves
    // room for later-0 to later-4.
    const std::string id = fmt::format("later-{}", i);
    queue_sale(id, {.state = "AUTORIZADO"});
    exec(fmt::format("UPDATE sales SET fecha_autorizacion = '2026-03-10T14:30:0{0}+00:00' WHERE local_id = '{1}';"
                     "INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('{1}', 'x')",
                     i, id));
  }
  const auto ten = with_conn(
      [&](db::Conn& c) { return invoice_queue::due_auto_emails(RequestCtx::local(), c, time::now()); });
  ASSERT_TRUE(ten.ok()) << ten.error().message;
  ASSERT_EQ(ten->size(), 10u);
  EXPECT_EQ(ten->front(), "a-day-ago");
  EXPECT_EQ(ten->back(), "later-4");
}

TEST_F(ProcessInvoiceQueueTest, AScheduleThatCannotBeWrittenLeavesTheDocumentDueAndThePassGoesOn) {
  polled_sale("stuck", {});
  polled_sale("expired", {.date = "2024-01-01"});
  exec("UPDATE sales SET sri_first_attempt_at = '" + at(-6'000'000) + "' WHERE local_id = 'expired'");
  // Turned on only after the sales are prepared, since the preparation itself updates that table.
  fail_updates("sales");
  const auto answer = pass();
  ASSERT_TRUE(answer.ok) << answer.json;
  // Both still count as processed: neither the poll whose schedule cannot be kept nor the expiry
  // that cannot be written stops the pass.
  EXPECT_EQ(pass_count(answer, "processed"), 2);
  EXPECT_EQ(schedule_of("sales", "stuck"), "0 NULL");
  // Its sixty days are over, but the change to ERROR was refused with the rest, so it keeps its
  // state for a later pass to end.
  EXPECT_EQ(column("sales", "expired", "sri_state"), "RECIBIDA");

  const auto recorded =
      with_conn([](db::Conn& c) { return invoice_queue::record_sri_attempt(c, FiscalTable::Sales, "stuck"); });
  ASSERT_FALSE(recorded.ok());
  EXPECT_EQ(recorded.error().message, "Error registrando la consulta de estado SRI: x");
}

TEST_F(ProcessInvoiceQueueTest, TheScheduleOperationTouchesOnlyItsOwnTable) {
  polled_sale("sale", {.next_attempt = at(60)});
  const auto returns = FiscalTable::SaleReturns;
  // No credit note has this id, so the update matches no row; that is still a success, and the
  // sale of the same id must not move.
  EXPECT_TRUE(with_conn([&](db::Conn& c) { return invoice_queue::record_sri_attempt(c, returns, "sale"); }).ok());
  EXPECT_EQ(schedule_of("sales", "sale"), "0 " + at(60));
  ASSERT_TRUE(
      with_conn([](db::Conn& c) { return invoice_queue::record_sri_attempt(c, FiscalTable::Sales, "sale"); }).ok());
  EXPECT_EQ(schedule_of("sales", "sale"), "1 " + at(300));
}

TEST_F(ProcessInvoiceQueueTest, TwoPassesAtOnceHandleEachDueDocumentOnce) {
  polled_sale("one", {});
  polled_sale("two", {.date = "2025-01-02"});
  polled_sale("three", {.date = "2025-01-03"});
  auto& gate = sync_run::invoice_queue_gate();
  // Held in an optional so that it can be let go in the middle of the test. While it is held the
  // first pass cannot get on with its work.
  std::optional<db::Guard> held(database().lock());
  // The first pass waits for the database inside the gate; the second comes
  // in behind it.
  auto first = start_call(app().dispatcher(), app().shell(), "process_invoice_queue");
  // Waiting for the count makes the order certain: the second call is started only when the first
  // is known to be in the gate.
  gate.for_test_wait_until_queued(1);
  auto second = start_call(app().dispatcher(), app().shell(), "process_invoice_queue");
  gate.for_test_wait_until_queued(2);
  // Must come before the answers are awaited, as both calls need the database this guard is
  // holding.
  held.reset();
  const auto first_answer = first.get();
  const auto second_answer = second.get();
  ASSERT_TRUE(first_answer.ok) << first_answer.json;
  ASSERT_TRUE(second_answer.ok) << second_answer.json;
  EXPECT_EQ(pass_count(first_answer, "processed"), 3);
  // The second call either came in before the first pass began, and shares
  // it, or ran the one pass after it, which found nothing due.
  if (second_answer.json != first_answer.json) {
    EXPECT_EQ(second_answer.json, kNothingDone);
  }
  // One attempt each is the real proof, whichever way the second call went: a second poll would
  // show 2.
  for (const char* id : {"one", "two", "three"}) EXPECT_EQ(schedule_of("sales", id), "1 " + at(300)) << id;
}

}  // namespace
}  // namespace mq::testing

namespace mq::testing {
namespace {

// Pending invoices the queue emits again, against the fake cloud's SRI.
class QueuePassEmissionTest : public SignInvoiceFixture {
 protected:
  // Sent once before under its own number, with no answer kept: due again.
  void due_retry(const std::string& id, int number, const std::string& date = kSaleDate) {
    invoice_sale(id);
    // The number is already spent (reserved 0), one attempt is on record and the next try was due
    // a minute ago. For number 41 the document name becomes 001-001-000000041.
    exec(fmt::format("UPDATE sales SET sri_state = 'PENDIENTE', receipt_type = '01', sri_secuencial = {0}, "
                     "sri_secuencial_reserved = 0, doc_name = '001-001-{0:09}', sri_attempts = 1, date = '{1}', "
                     "sri_last_attempt_at = '{2}', sri_next_attempt_at = '{3}' WHERE local_id = '{4}'",
                     number, date, moved(-3600), moved(-60), id));
  }
  static std::string moved(std::int64_t seconds) {
    return time::to_rfc3339(time::now() + std::chrono::seconds(seconds));
  }
  json::Json pass_answer_of(const command::Answer& answer) {
    auto parsed = json::parse(answer.json);
    // An unreadable answer becomes an empty value, which matches none of the counts a test
    // expects.
    return parsed.ok() ? *parsed : json::Json();
  }
  std::size_t emails() { return cloud.requests("POST", "/invoice/send-email").size(); }
  void buyer_has_an_address() {
    exec("UPDATE clients_local SET email = 'jose@example.com' WHERE local_id = 'c-1'");
    cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "Correo enviado."}}));
  }
  // Authorised an hour ago with its RIDE stored; its e-mail is still due.
  void authorised_unmailed(const std::string& id) {
    invoice_sale(id);
    exec(fmt::format("UPDATE sales SET sri_state = 'AUTORIZADO', receipt_type = '01', sri_secuencial = 80, "
                     "doc_name = '001-001-000000080', clave_acceso = '{0}', numero_autorizacion = 'n', "
                     "fecha_autorizacion = '{1}' WHERE local_id = '{2}';"
                     "INSERT INTO sale_documents (local_id, xml_autorizado, ride_pdf) "
                     "VALUES ('{2}', '<x/>', 'JVBERi0=')",
                     std::string(49, '1'), moved(-3600), id));
  }
};

// Polls of invoices the SRI has received and now answers authorised, the
// RIDE rendered by the queue.
class QueuePassAuthorisationTest : public QueuePassEmissionTest {
 protected:
  void SetUp() override {
    QueuePassEmissionTest::SetUp();
    if (HasFatalFailure()) return;
    buyer_has_an_address();
    cloud.script("POST", "/invoice/status",
                 FakeReply::json(200, {{"success", true},
                                       {"data", {{"estado_recepcion", "RECIBIDA"},
                                                 {"estado_autorizacion", "AUTORIZADO"},
                                                 {"numero_autorizacion", "AUT-1"},
                                                 {"fecha_autorizacion", "2026-03-10T14:59:00+00:00"}}}}));
  }
  // Received under its own number, its poll due since a minute ago.
  void received(const std::string& id, int number) {
    invoice_sale(id);
    // The key is 48 equal digits and the last digit of the number, 49 in all, so sales used
    // together need numbers that differ in that digit.
    exec(fmt::format("UPDATE sales SET sri_state = 'RECIBIDA', receipt_type = '01', sri_secuencial = {0}, "
                     "doc_name = '001-001-{0:09}', clave_acceso = '{1}', sri_next_attempt_at = '{2}' "
                     "WHERE local_id = '{3}'",
                     number, std::string(48, '2') + std::to_string(number % 10), moved(-60), id));
  }
  // One pass; `failing`, when given, is the first write holding that text,
  // made to fail.
  std::string pass(const char* failing = nullptr) {
    // The connection keeps a pointer to this object while the faults are armed, so they are
    // disarmed before it goes out of scope.
    db::WriteFaults faults;
    if (failing != nullptr) faults.fail_matching = failing;
    {
      // The inner block releases the lock again, because the pass takes the database for itself.
      auto g = database().lock();
      db::arm_write_faults(&g.conn(), &faults);
    }
    // Runs the pass directly and not through the command, so that the counting fake engine does
    // the rendering.
    const auto answer = invoice_queue::run_invoice_queue(RequestCtx::local(), database(), engine.renderer());
    db::arm_write_faults(nullptr, nullptr);
    // Makes sure the chosen write was really met. If its SQL text changed, the pass would succeed
    // and the test would no longer show anything.
    if (failing != nullptr) EXPECT_NE(faults.failed_sql, "") << failing;
    return answer.ok() ? json::write_value(*answer) : answer.error().message;
  }
  // What the invoice ends with: state, next poll, automatic e-mail, RIDE.
  std::string outcome(const std::string& id) {
    // A finished invoice reads "AUTORIZADO NULL 1 1". MAX with COALESCE gives 0 both for a sale
    // without a document row and for one whose row has no RIDE.
    return sale(id, "sri_state || ' ' || COALESCE(sri_next_attempt_at, 'NULL') || ' ' || email_auto_sent") + " " +
           text_of("SELECT COALESCE(MAX(has_ride), 0) FROM sale_documents WHERE local_id = '" + id + "'");
  }
  std::int64_t pending_answers(const std::string& id) {
    return std::stoll(text_of("SELECT count(*) FROM fiscal_response_receipts WHERE applied_at IS NULL AND local_id = '" +
                              id + "'"));
  }

  static constexpr const char* kAuthorisedOne = R"({"authorized":1,"failed":0,"offline":false,"processed":1})";
  static constexpr const char* kFailedOne = R"({"authorized":0,"failed":1,"offline":false,"processed":1})";
  static constexpr const char* kNone = R"({"authorized":0,"failed":0,"offline":false,"processed":0})";
  FakeRidePdfEngine engine;
};

// However the authorisation reaches the invoice, fresh from its poll or kept
// by a pass that could not apply it and applied at the start of the next,
// the invoice ends the same: authorised, no poll left, its RIDE kept and its
// buyer mailed once; the pass that authorised it counts it. The end of its
// schedule is written with its state, so a failure of one refuses both.
TEST_F(QueuePassAuthorisationTest, AKeptAuthorisationEndsAsAFreshOneDoes) {
  struct Road {
    const char* id;
    const char* failing;  // in the first pass; none for the fresh road
  };
  // The three failing writes strike the state, the end of the schedule and the settling of the
  // kept answer. The text of each is matched against the SQL, so it has to follow the statements
  // it names.
  const Road roads[] = {
      {"fresh", nullptr},
      {"state-unwritten", "UPDATE sales SET receipt_type"},
      {"schedule-unended", "sri_next_attempt_at = NULL"},
      {"answer-unsettled", "UPDATE fiscal_response_receipts SET applied_at"},
  };
  int number = 90;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.id);
    received(road.id, ++number);
    // The fake cloud keeps its requests over all the roads, so mails are counted from here and not
    // from zero.
    const std::size_t mails_before = emails();
    const std::string first = pass(road.failing);
    if (road.failing == nullptr) {
      EXPECT_EQ(first, kAuthorisedOne);
    } else {
      // The pass that could not apply the answer counts the invoice as failed, and the row keeps
      // its old state even when the refused write was a later one.
      EXPECT_EQ(first, kFailedOne);
      EXPECT_EQ(sale(road.id, "sri_state"), "RECIBIDA");
      EXPECT_EQ(pending_answers(road.id), 1);
      EXPECT_EQ(emails(), mails_before);
      // This pass applies the kept answer, and it is this one that counts the invoice as
      // authorised, so over both passes it is counted once.
      EXPECT_EQ(pass(), kAuthorisedOne);
    }
    EXPECT_EQ(pending_answers(road.id), 0);
    EXPECT_EQ(outcome(road.id), "AUTORIZADO NULL 1 1");
    EXPECT_EQ(emails(), mails_before + 1);
    // Nothing is left to poll or to mail, so a further pass must neither count the invoice nor
    // write to the buyer again.
    EXPECT_EQ(pass(), kNone);
    EXPECT_EQ(emails(), mails_before + 1);
  }
}

// The SRI has authorised the invoice: a RIDE that cannot be kept leaves it
// authorised and unmailed, and a later pass makes the RIDE again, keeps it
// and mails the buyer once.
TEST_F(QueuePassAuthorisationTest, ARideThatCannotBeKeptIsMadeAgainAndTheMailGoesOnce) {
  received("v1", 41);
  // The failure of the RIDE does not touch the count: the authorisation stands by itself and is
  // reported by this pass.
  EXPECT_EQ(pass("INSERT INTO sale_documents (local_id, ride_pdf)"), kAuthorisedOne);
  EXPECT_EQ(outcome("v1"), "AUTORIZADO NULL 0 0");
  EXPECT_EQ(emails(), 0u);
  // Taken after the failed pass, which may have rendered already, so what follows measures just
  // the new rendering.
  const int renders = engine.calls;

  // The mail goes out in this pass, yet the answer is all zeros, because its counts cover polls
  // and emissions and not e-mails.
  EXPECT_EQ(pass(), kNone);
  EXPECT_EQ(engine.calls, renders + 1);
  EXPECT_EQ(outcome("v1"), "AUTORIZADO NULL 1 1");
  ASSERT_EQ(emails(), 1u);
  EXPECT_EQ(cloud.requests("POST", "/invoice/send-email")[0].json()["pdf_base64"], "JVBERi0xLjcKZmFrZQ==");

  EXPECT_EQ(pass(), kNone);
  EXPECT_EQ(engine.calls, renders + 1);
  EXPECT_EQ(emails(), 1u);
}

TEST_F(QueuePassEmissionTest, AnAuthorisedEmissionCountsEndsItsScheduleAndIsMailedOnce) {
  buyer_has_an_address();
  due_retry("v1", 41);
  const auto answer = call("process_invoice_queue");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"authorized":1,"failed":0,"offline":false,"processed":1})");
  // One signing request shows that the invoice was emitted, not just asked about.
  EXPECT_EQ(signs(), 1u);
  EXPECT_EQ(sale("v1", "sri_state"), "AUTORIZADO");
  // The retry time set by due_retry has to go with the authorisation, or the invoice would come
  // due again.
  EXPECT_EQ(sale("v1", "sri_next_attempt_at"), "NULL");
  EXPECT_EQ(emails(), 1u);
  EXPECT_EQ(sale("v1", "email_auto_sent"), "1");
}

TEST_F(QueuePassEmissionTest, DueAutomaticEmailsGoOutOnceWithTheQueuesRide) {
  buyer_has_an_address();
  authorised_unmailed("v1");
  FakeRidePdfEngine engine;
  const auto first = invoice_queue::run_invoice_queue(RequestCtx::local(), database(), engine.renderer());
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The stored RIDE is mailed and the counts stay at zero, as an e-mail is not a processed
  // document.
  EXPECT_EQ(json::write_value(*first), R"({"authorized":0,"failed":0,"offline":false,"processed":0})");
  EXPECT_EQ(emails(), 1u);
  EXPECT_EQ(sale("v1", "email_auto_sent"), "1");
  EXPECT_EQ(engine.calls, 0);  // the stored RIDE goes out
  ASSERT_TRUE(invoice_queue::run_invoice_queue(RequestCtx::local(), database(), engine.renderer()).ok());
  EXPECT_EQ(emails(), 1u);

  // In the weight format only the queue can render the RIDE the e-mail carries.
  authorised_unmailed("v2");
  // Set after v2 is stored with a RIDE of its own, and still the engine is called once: in this
  // format the stored one is not what goes out.
  set_meta("formato_peso:1", "1");
  ASSERT_TRUE(invoice_queue::run_invoice_queue(RequestCtx::local(), database(), engine.renderer()).ok());
  EXPECT_EQ(engine.calls, 1);
  EXPECT_EQ(emails(), 2u);
  EXPECT_EQ(sale("v2", "email_auto_sent"), "1");
}

TEST_F(QueuePassEmissionTest, RefusedAndReturnedEmissionsCountAsFailed) {
  for (const char* refusal : {"NO AUTORIZADO", "DEVUELTA"}) {
    SCOPED_TRACE(refusal);
    // The two refusals arrive in different members, NO AUTORIZADO as the authorisation's state and
    // DEVUELTA as the reception's, and the first letter picks which one the reply carries.
    const bool refused = refusal[0] == 'N';
    const std::string id = refused ? "refused" : "returned";
    const int number = refused ? 51 : 52;
    due_retry(id, number);
    // Scripted for a single use, so the reply of the first round cannot answer the second, which
    // carries another number.
    cloud.script("POST", "/invoice/sign",
                 FakeReply::json(200, {{"success", true},
                                       {"data", {{refused ? "estado_autorizacion" : "estado_recepcion", refusal},
                                                 {"secuencial", std::to_string(number)},
                                                 {"establecimiento", "001"},
                                                 {"pto_emision", "001"}}}})
                     .times(1));
    const auto answer = call("process_invoice_queue");
    ASSERT_TRUE(answer.ok) << answer.json;
    const json::Json counts = pass_answer_of(answer);
    EXPECT_EQ(counts["processed"], 1);
    EXPECT_EQ(counts["failed"], 1);
    EXPECT_EQ(counts["authorized"], 0);
    EXPECT_EQ(counts["offline"], false);
  }
}

TEST_F(QueuePassEmissionTest, AMissingConnectionStopsThePassUncountedAndSendsNoEmail) {
  // An hour older than the second, so it is tried first and is the one that meets the refused
  // connection.
  due_retry("first", 61, "2026-03-09T15:00:00Z");
  due_retry("second", 62, "2026-03-09T16:00:00Z");
  buyer_has_an_address();
  authorised_unmailed("mailed");
  const std::string second_before = sale("second", "sri_attempts || ' ' || sri_next_attempt_at");
  // Changed after everything is prepared; from here on each request to the cloud is refused.
  set_meta("cloud_base_url", FakeCloud::refused_base_url());
  const auto answer = call("process_invoice_queue");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Being offline is not the invoice's failure: the one tried counts neither as processed nor as
  // failed, and only the flag tells.
  EXPECT_EQ(answer.json, R"({"authorized":0,"failed":0,"offline":true,"processed":0})");
  // The pass stops at the first refusal, so the second keeps its attempts and its time and is
  // still due when the connection returns.
  EXPECT_EQ(sale("second", "sri_attempts || ' ' || sri_next_attempt_at"), second_before);
  EXPECT_EQ(sale("mailed", "email_auto_sent"), "0");
  // An unsent mail alone could also mean a failed try; the log shows that none was made for this
  // sale.
  EXPECT_EQ(log_text().find("maybe_auto_send_invoice_email: venta mailed"), std::string::npos);
}

TEST_F(QueuePassEmissionTest, ADefinitiveEmissionErrorStopsItsAutomaticEmission) {
  // Sent before with a date now past the SRI's limit: it can never go out.
  due_retry("v1", 71, "2025-06-01T15:00:00Z");
  const auto answer = call("process_invoice_queue");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"authorized":0,"failed":1,"offline":false,"processed":1})");
  // The stop is stored under the table and the sale's id, and together with the empty next time it
  // keeps the queue from emitting this invoice again.
  EXPECT_EQ(meta("fiscal_auto_stop:1:sales:v1"), "1");
  EXPECT_EQ(sale("v1", "sri_next_attempt_at"), "NULL");
  EXPECT_EQ(signs(), 0u);
  // A later pass leaves it alone.
  time::for_test_set_now(time::now() + std::chrono::hours(48));
  const auto later = call("process_invoice_queue");
  ASSERT_TRUE(later.ok) << later.json;
  EXPECT_EQ(later.json, R"({"authorized":0,"failed":0,"offline":false,"processed":0})");
}

}  // namespace
}  // namespace mq::testing
