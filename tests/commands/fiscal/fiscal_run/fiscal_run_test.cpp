#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <stdexcept>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/fiscal_run/queue_bracket.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "core/db/database.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {
namespace {

using fiscal_run::EmissionAttempt;
using fiscal_run::EmissionMode;
using fiscal_run::FiscalOutcome;

constexpr const char* kChanged =
    "Cambió la sesión o el perfil mientras esperaba la operación fiscal; vuelve a abrir el documento.";
constexpr const char* kInterrupted =
    "Se interrumpió la operación fiscal compartida; consulta su estado antes de reemitir.";

struct RunAnswer {
  FiscalOutcome outcome;
  bool ran_here = false;
  std::string text() const { return outcome.ok() ? outcome->dump() : outcome.error().message; }
};

class FiscalRunTest : public QueueFixture {
 protected:
  void SetUp() override {
    QueueFixture::SetUp();
    exec("UPDATE auth_session SET logged_in_at = '2025-03-01T08:00:00+00:00' WHERE id = 1");
    cloud.script("POST", "/invoice/sign", FakeReply::json(200, {{"sri_state", "RECIBIDA"}}).held());
    cloud.script("POST", "/invoice/status", FakeReply::json(200, {{"sri_state", "AUTORIZADO"}}).held());
    queue_sale("s1", {});
    queue_sale("s2", {});
  }
  void TearDown() override {
    cloud.release();
    QueueFixture::TearDown();
  }

  // Asks the fake cloud and answers what it said, as an emission body would.
  FiscalOutcome ask_cloud(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", cloud.port());
    client.set_read_timeout(30, 0);
    auto res = client.Post(("/api/desktop-sync/v1" + path).c_str(), body, "application/json");
    if (!res) return Error{"Sin conexión para consultar el estado: fake"};
    return json::parse(res->body);
  }
  fiscal_run::EmissionStep cloud_emission(const std::string& id) {
    return [this, id](const EmissionAttempt& a) {
      a.request_sent->store(true);
      return ask_cloud("/invoice/sign", id + ":" + a.requested_date.value_or("-"));
    };
  }

  std::future<RunAnswer> emit_async(const std::string& id, std::optional<std::string> date,
                                    RequestCtx ctx = RequestCtx::local(), EmissionMode mode = EmissionMode::Manual) {
    return std::async(std::launch::async, [this, id, date, ctx, mode] {
      RunAnswer a{Error{""}};
      a.outcome = fiscal_run::run_invoice_emission(ctx, database(), id, date, mode, a.ran_here, cloud_emission(id));
      return a;
    });
  }
  std::future<RunAnswer> status_async(const std::string& id, RequestCtx ctx = RequestCtx::local()) {
    return std::async(std::launch::async, [this, id, ctx] {
      RunAnswer a{Error{""}};
      a.outcome = fiscal_run::run_invoice_status_check(ctx, database(), id,
                                                       [this, id] { return ask_cloud("/invoice/status", id); });
      return a;
    });
  }

  sync_run::FiscalDocumentKey key_of(const std::string& id) {
    auto g = database().lock();
    return {kCompany, g.conn().file_name(), "sales", id};
  }
  // Blocks until `n` callers wait on the document (joined or queued).
  void wait_for_waiters(const std::string& id, std::size_t n) {
    sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key_of(id), n);
  }
  // Blocks until `n` callers hold or have taken their turn for the document's
  // lock: only then is their order fixed.
  void wait_for_turns(const std::string& id, std::uint64_t n) {
    sync_run::fiscal_lock_registry().for_test_wait_until_queued(key_of(id), n);
  }
  std::size_t requests_to(const std::string& path) { return cloud.requests("POST", path).size(); }

  FakeCloud cloud;
};

TEST_F(FiscalRunTest, IdenticalEmissionsShareOneRequest) {
  auto first = emit_async("s1", "2025-03-01");
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto second = emit_async("s1", "2025-03-01");
  wait_for_waiters("s1", 1);
  cloud.release();
  const RunAnswer a = first.get(), b = second.get();
  EXPECT_EQ(a.text(), R"({"sri_state":"RECIBIDA"})");
  EXPECT_EQ(b.text(), a.text());
  EXPECT_TRUE(a.ran_here);
  EXPECT_FALSE(b.ran_here);
  EXPECT_EQ(requests_to("/invoice/sign"), 1u);
}

TEST_F(FiscalRunTest, OtherRequestsOnTheDocumentQueueInArrivalOrder) {
  auto emission = emit_async("s1", "2025-03-01");
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto other_date = emit_async("s1", "2025-03-02");
  wait_for_turns("s1", 2);
  auto status = status_async("s1");
  wait_for_turns("s1", 3);
  LanSessionContext terminal{.device_id = "term-1", .permissions = {}, .user_id = kUser, .empresa_id = kCompany};
  auto from_terminal = emit_async("s1", "2025-03-01", RequestCtx::lan(terminal));
  wait_for_turns("s1", 4);
  EXPECT_EQ(cloud.requests().size(), 1u);
  cloud.release();
  EXPECT_TRUE(emission.get().outcome.ok());
  EXPECT_TRUE(other_date.get().ran_here);
  EXPECT_EQ(status.get().text(), R"({"sri_state":"AUTORIZADO"})");
  EXPECT_TRUE(from_terminal.get().ran_here);
  const auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].body, "s1:2025-03-01");
  EXPECT_EQ(seen[1].body, "s1:2025-03-02");
  EXPECT_EQ(seen[2].body, "s1");
  EXPECT_EQ(seen[3].body, "s1:2025-03-01");
}

// A status answer concerns only the document: one user's checks from the
// page and from two terminals share one request, another user's runs after.
TEST_F(FiscalRunTest, OneUsersStatusChecksShareOneRequestFromAnyTerminal) {
  LanSessionContext term_a{.device_id = "term-1", .permissions = {}, .user_id = kUser, .empresa_id = kCompany};
  LanSessionContext term_b{.device_id = "term-2", .permissions = {}, .user_id = kUser, .empresa_id = kCompany};
  LanSessionContext other_user{.device_id = "term-2", .permissions = {}, .user_id = kUser + 1,
                               .empresa_id = kCompany};
  auto first = status_async("s1", RequestCtx::lan(term_a));
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto second = status_async("s1", RequestCtx::lan(term_b));
  auto on_page = status_async("s1");
  auto other = status_async("s1", RequestCtx::lan(other_user));
  wait_for_waiters("s1", 3);
  cloud.release();
  const std::string expected = R"({"sri_state":"AUTORIZADO"})";
  EXPECT_EQ(first.get().text(), expected);
  EXPECT_EQ(second.get().text(), expected);
  EXPECT_EQ(on_page.get().text(), expected);
  EXPECT_EQ(other.get().text(), expected);
  EXPECT_EQ(requests_to("/invoice/status"), 2u);
}

TEST_F(FiscalRunTest, AChangeOfSessionOrProfileWhileWaitingStopsTheRequest) {
  const std::pair<const char*, const char*> changes[] = {
      {"sign-out", "DELETE FROM auth_session WHERE 1"},
      {"company switch", "UPDATE auth_session SET empresa_id = 2 WHERE id = 1"},
      {"new sign-in time", "UPDATE auth_session SET logged_in_at = '2025-03-01T09:00:00+00:00' WHERE id = 1"},
      {"cloud address", "INSERT OR REPLACE INTO app_meta(key, value, updated_at) "
                        "VALUES ('cloud_base_url', 'https://otra.example/api', 'x')"},
  };
  for (const auto& [label, sql] : changes) {
    SCOPED_TRACE(label);
    sign_in();
    exec("DELETE FROM app_meta WHERE key = 'cloud_base_url'");
    std::promise<void> go;
    auto gate = go.get_future().share();
    std::atomic<int> runs{0};
    auto held = [&](const EmissionAttempt&) -> FiscalOutcome {
      ++runs;
      gate.wait();
      return json::Json{{"sri_state", "RECIBIDA"}};
    };
    auto run = [&](std::string date) {
      return std::async(std::launch::async, [&, date] {
        bool ran = false;
        return fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", date, EmissionMode::Manual,
                                                ran, held);
      });
    };
    auto running = run("a");
    while (runs.load() == 0) std::this_thread::yield();
    auto waiting = run("b");
    wait_for_waiters("s1", 1);
    exec(sql);
    go.set_value();
    // Even the run that succeeded answers the change.
    auto first = running.get(), second = waiting.get();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message, kChanged);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, kChanged);
    EXPECT_EQ(runs.load(), 1);
  }
}

TEST_F(FiscalRunTest, AThrowingLeaderInterruptsJoinedCallersAndTheNextOneRuns) {
  std::promise<void> go;
  auto gate = go.get_future().share();
  std::atomic<int> runs{0};
  auto throwing = [&](const EmissionAttempt&) -> FiscalOutcome {
    ++runs;
    gate.wait();
    throw std::runtime_error("caído");
  };
  auto leader = std::async(std::launch::async, [&] {
    bool ran = false;
    return fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", "a", EmissionMode::Manual, ran,
                                            throwing);
  });
  while (runs.load() == 0) std::this_thread::yield();
  auto joined = std::async(std::launch::async, [&] {
    bool ran = false;
    return fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", "a", EmissionMode::Manual, ran,
                                            throwing);
  });
  wait_for_waiters("s1", 1);
  auto next = emit_async("s1", "b");
  wait_for_waiters("s1", 2);
  cloud.release();
  go.set_value();
  EXPECT_THROW((void)leader.get(), std::runtime_error);
  auto joined_answer = joined.get();
  ASSERT_FALSE(joined_answer.ok());
  EXPECT_EQ(joined_answer.error().message, kInterrupted);
  EXPECT_EQ(next.get().text(), R"({"sri_state":"RECIBIDA"})");
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(FiscalRunTest, TwoDocumentsRunAtOnce) {
  auto one = emit_async("s1", std::nullopt);
  auto two = emit_async("s2", std::nullopt);
  EXPECT_TRUE(cloud.wait_for_requests(2));
  cloud.release();
  EXPECT_TRUE(one.get().outcome.ok());
  EXPECT_TRUE(two.get().outcome.ok());
}

TEST_F(FiscalRunTest, CallersOverTheWaitingBoundAreRefusedAtOnce) {
  auto leader = emit_async("s1", "a");
  ASSERT_TRUE(cloud.wait_for_requests(1));
  std::vector<std::future<RunAnswer>> joined;
  for (std::size_t i = 0; i < sync_run::kFiscalWaitersPerDocument; ++i) joined.push_back(emit_async("s1", "a"));
  wait_for_waiters("s1", sync_run::kFiscalWaitersPerDocument);
  bool ran = false;
  auto refused = fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", "b", EmissionMode::Manual,
                                                  ran, cloud_emission("s1"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "Hay demasiadas operaciones fiscales en espera para este comprobante; inténtalo de nuevo en unos "
            "segundos.");
  EXPECT_FALSE(ran);
  cloud.release();
  EXPECT_TRUE(leader.get().outcome.ok());
  for (auto& j : joined) EXPECT_TRUE(j.get().outcome.ok());
  EXPECT_EQ(requests_to("/invoice/sign"), 1u);
}

TEST_F(FiscalRunTest, TwoAutomaticEmissionsOfADueDocumentSendOnce) {
  exec("UPDATE sales SET sri_next_attempt_at = '" + at(-60) + "' WHERE local_id = 's1'");
  auto automatic = [this] {
    return std::async(std::launch::async, [this] {
      bool ran = false;
      auto answer = fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", std::nullopt,
                                                     EmissionMode::Automatic, ran, cloud_emission("s1"));
      auto g = database().lock();
      return RunAnswer{fiscal_run::skip_automatic_emission(RequestCtx::local(), g.conn(),
                                                           fiscal_receipts::FiscalTable::Sales, "s1", ran,
                                                           std::move(answer)),
                       ran};
    });
  };
  auto first = automatic();
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto second = automatic();
  wait_for_waiters("s1", 1);
  cloud.release();
  EXPECT_EQ(first.get().text(), R"({"sri_state":"RECIBIDA"})");
  EXPECT_EQ(second.get().text(), R"({"auto_skipped":true})");
  EXPECT_EQ(requests_to("/invoice/sign"), 1u);
  EXPECT_EQ(column("sales", "s1", "sri_next_attempt_at"), at(1800));
  auto g = database().lock();
  EXPECT_FALSE(
      fiscal_run::next_fiscal_queue_due(RequestCtx::local(), g.conn(), fiscal_receipts::FiscalTable::Sales, "s1")
          .value());
}

// The emission run around a scripted step: what each attempt is given and
// what the caller gets.
TEST_F(FiscalRunTest, EmissionRunAroundAScriptedStep) {
  struct Case {
    const char* label;
    std::vector<FiscalOutcome> script;  // one answer per attempt
    bool sends_on_first;
    std::string answer;
    int attempts;
  };
  const json::Json ok = {{"sri_state", "RECIBIDA"}, {"recovery_message", "viejo"}};
  const Case cases[] = {
      {"plain success", {json::Json{{"sri_state", "RECIBIDA"}}}, true, R"({"sri_state":"RECIBIDA"})", 1},
      {"renumbered then success", {Error{"D5_RETRY_RENUMBERED"}, ok}, true,
       R"({"sri_state":"RECIBIDA","recovery_message":"Otra computadora ya usó ese número. Usamos uno nuevo."})", 2},
      {"renumbered then failure", {Error{"D5_RETRY_RENUMBERED"}, Error{"No se pudo firmar"}}, true,
       "No se pudo firmar", 2},
      {"renumbered twice", {Error{"D5_RETRY_RENUMBERED"}, Error{"D5_RETRY_RENUMBERED"}}, true,
       "D5_RETRY_RENUMBERED", 2},
      {"other error: no retry", {Error{"SEQUENTIAL_CONFLICT::x"}}, true, "SEQUENTIAL_CONFLICT::x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<EmissionAttempt> seen;
    std::vector<bool> sent_on_entry;
    auto step = [&](const EmissionAttempt& a) -> FiscalOutcome {
      seen.push_back({a.requested_date, a.first_attempt, nullptr});
      sent_on_entry.push_back(a.request_sent->load());
      if (seen.size() == 1 && c.sends_on_first) a.request_sent->store(true);
      return c.script.at(seen.size() - 1);
    };
    bool ran = false;
    const std::string before = dump({"sales", "app_meta"});
    auto answer =
        fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", "2025-03-01", EmissionMode::Manual,
                                         ran, step);
    EXPECT_EQ(answer.ok() ? answer->dump() : answer.error().message, c.answer);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.attempts));
    EXPECT_EQ(seen[0].requested_date, "2025-03-01");
    EXPECT_TRUE(seen[0].first_attempt);
    if (c.attempts == 2) {
      EXPECT_EQ(seen[1].requested_date, std::nullopt);
      EXPECT_FALSE(seen[1].first_attempt);
      EXPECT_TRUE(sent_on_entry[1]);  // not reset between the attempts
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(dump({"sales", "app_meta"}), before);  // a manual run touches no queue state
  }
}

TEST_F(FiscalRunTest, AutomaticRunsSkipWhatIsNotDueOrNotAllowed) {
  int calls = 0;
  auto step = [&](const EmissionAttempt& a) -> FiscalOutcome {
    ++calls;
    a.request_sent->store(true);
    return json::Json{{"sri_state", "RECIBIDA"}};
  };
  auto automatic = [&](const std::string& id) {
    bool ran = false;
    auto answer = fiscal_run::run_invoice_emission(RequestCtx::local(), database(), id, std::nullopt,
                                                   EmissionMode::Automatic, ran, step);
    return answer.ok() ? answer->dump() : answer.error().message;
  };
  // Not due (no next time): a retry is scheduled 30 minutes ahead.
  EXPECT_EQ(automatic("s1"), R"({"auto_skipped":true})");
  EXPECT_EQ(column("sales", "s1", "sri_next_attempt_at"), at(1800));
  // Due but not eligible (never numbered): nothing scheduled.
  exec("UPDATE sales SET sri_secuencial = NULL, sri_next_attempt_at = '" + at(-1) + "' WHERE local_id = 's2'");
  EXPECT_EQ(automatic("s2"), R"({"auto_skipped":true})");
  EXPECT_EQ(column("sales", "s2", "sri_next_attempt_at"), at(-1));
  EXPECT_EQ(calls, 0);
  // Due and eligible: the attempt is counted and kept after a non-final answer.
  exec("UPDATE sales SET sri_next_attempt_at = '" + at(-1) + "' WHERE local_id = 's1'");
  EXPECT_EQ(automatic("s1"), R"({"sri_state":"RECIBIDA"})");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(int_of("SELECT sri_attempts FROM sales WHERE local_id = 's1'"), 1);
  EXPECT_EQ(meta(marker("fiscal_queue_phase", "sales", "s1")), "1");
}

TEST_F(FiscalRunTest, AFailingCloseReplacesAValueButKeepsAnError) {
  const std::pair<FiscalOutcome, std::string> cases[] = {
      {json::Json{{"sri_state", "AUTORIZADO"}}, "Error reiniciando el próximo intento de emisión: x"},
      {Error{"No se pudo firmar"}, "No se pudo firmar"},
  };
  for (const auto& [case_answer, expected] : cases) {
    const FiscalOutcome& step_answer = case_answer;  // clang 14 lambdas cannot capture a binding
    exec("DROP TRIGGER IF EXISTS fail_update_sales");
    exec("UPDATE sales SET sri_next_attempt_at = '" + at(-1) + "', sri_attempts = 0 WHERE local_id = 's1'");
    auto step = [&](const EmissionAttempt& a) -> FiscalOutcome {
      a.request_sent->store(true);
      exec("UPDATE sales SET sri_state = 'AUTORIZADO' WHERE local_id = 's1'");
      fail_updates("sales");
      return step_answer;
    };
    bool ran = false;
    auto answer = fiscal_run::run_invoice_emission(RequestCtx::local(), database(), "s1", std::nullopt,
                                                   EmissionMode::Automatic, ran, step);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, expected);
    exec("DROP TRIGGER IF EXISTS fail_update_sales");
    exec("UPDATE sales SET sri_state = 'PENDIENTE' WHERE local_id = 's1'");
  }
}

}  // namespace
}  // namespace mq::testing
