// pull_changes through the command road: the one-run-at-a-time gate, the
// answer without a cloud token, and reset_pull_recovery beside a held run.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_run/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"
#include "support/failing_statement.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

constexpr const char* kNoTokenProgress =
    R"({"products":0,"products_total":0,"products_pending":0,"clients":0,"sales":0,"warnings":["NO_CLOUD_TOKEN"]})";

class PullChangesTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
  }
  void TearDown() override {
    release();
    pull_run::for_test_set_run_hook({});
    CloudCompanyFixture::TearDown();
  }

  void drop_token() {
    auto guard = database().lock();
    exec(guard.conn(), "DELETE FROM app_meta WHERE key = 'cloud_access_token'");
    exec(guard.conn(), "UPDATE auth_session SET access_token = '' WHERE id = 1");
  }
  void restore_token() {
    auto guard = database().lock();
    exec(guard.conn(), std::string("UPDATE auth_session SET access_token = '") + kAccessToken + "' WHERE id = 1");
  }
  static std::string outcome_text(const Result<sync_run::PullProgress>& outcome) {
    return outcome.ok() ? json::encode_text(outcome.value()) : "error: " + outcome.error().message;
  }
  std::string meta(const std::string& key) {
    auto guard = database().lock();
    return value(guard.conn(), "SELECT value FROM app_meta WHERE key = '" + key + "'");
  }

  // Holds the first run inside the gate until release() and counts runs.
  void hold_first_run() {
    pull_run::for_test_set_run_hook([this] {
      if (++runs == 1) {
        entered.set_value();
        released.wait();
      }
    });
  }
  void release() {
    if (m_released) return;
    m_released = true;
    m_release.set_value();
  }

  std::atomic<int> runs{0};
  std::promise<void> entered;
  bool m_released = false;
  std::promise<void> m_release;
  std::shared_future<void> released = m_release.get_future().share();
};

TEST_F(PullChangesTest, WithoutATokenTheRunAnswersItsWarningAndStoresIt) {
  drop_token();
  const auto answer = call("pull_changes");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, kNoTokenProgress);
  EXPECT_EQ(meta("last_pull_warning"), "NO_CLOUD_TOKEN");
  EXPECT_EQ(meta("last_pull_products"), "0");
  std::string key;
  {
    auto guard = database().lock();
    key = cloud::current_sync_context_key(guard.conn()).value();
  }
  EXPECT_EQ(meta("last_pull_scope"), key);
  EXPECT_EQ(cloud.requests().size(), 1u) << "only the sign-in reached the cloud";
}

// Without a token the result is all the run does: one that cannot be stored
// is refused, and none of its four lines changes (the last one refused too).
TEST_F(PullChangesTest, WithoutATokenAResultThatCannotBeStoredIsRefusedWhole) {
  drop_token();
  ASSERT_TRUE(call("pull_changes").ok);
  for (const char* key : {"last_pull_finished_at", "last_pull_scope"}) {
    SCOPED_TRACE(key);
    {
      auto guard = database().lock();
      exec(guard.conn(), "UPDATE app_meta SET value = 'antes' WHERE key LIKE 'last_pull_%'");
      for (const char* when : {"INSERT", "UPDATE"}) {
        exec(guard.conn(), std::string("CREATE TRIGGER no_result_") + when + " BEFORE " + when +
                               " ON app_meta WHEN NEW.key = '" + key + "' BEGIN SELECT RAISE(ABORT, 'lleno'); END");
      }
    }
    const auto answer = call("pull_changes");
    {
      auto guard = database().lock();
      exec(guard.conn(), "DROP TRIGGER no_result_INSERT; DROP TRIGGER no_result_UPDATE");
    }
    EXPECT_EQ(answer.json, R"("Error guardando el resultado de la descarga: lleno")");
    for (const char* line : {"last_pull_finished_at", "last_pull_products", "last_pull_warning", "last_pull_scope"}) {
      EXPECT_EQ(meta(line), "antes") << line;
    }
  }
}

// No session is no result to store; a session that cannot be read is not
// "no session".
TEST_F(PullChangesTest, WithoutATokenAScopeThatCannotBeReadIsRefusedWhole) {
  drop_token();
  ASSERT_TRUE(call("pull_changes").ok);
  const struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {"SELECT empresa_id, user_id, logged_in_at FROM auth_session", "Error leyendo la sesión de sincronización: "},
      {"key = 'cloud_base_url'", "Error leyendo"},
      {"key = 'device_id'", "Error leyendo el identificador del dispositivo: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    {
      auto guard = database().lock();
      exec(guard.conn(), "UPDATE app_meta SET value = 'antes' WHERE key LIKE 'last_pull_%'");
    }
    std::string answer;
    {
      const testing::FailingStatement failing(database(), c.statement, /*stays=*/true);
      answer = call("pull_changes").json;
      EXPECT_FALSE(failing.failed_sql().empty());
    }
    EXPECT_TRUE(answer.starts_with(std::string("\"") + c.error)) << answer;
    for (const char* line : {"last_pull_finished_at", "last_pull_products", "last_pull_warning", "last_pull_scope"}) {
      EXPECT_EQ(meta(line), "antes") << line;
    }
  }
  // No session at all: the run answers and stores nothing.
  {
    auto guard = database().lock();
    exec(guard.conn(), "DELETE FROM auth_session WHERE id = 1");
  }
  EXPECT_TRUE(call("pull_changes").ok);
  EXPECT_EQ(meta("last_pull_finished_at"), "antes");
}

TEST_F(PullChangesTest, CallsMadeDuringARunShareTheNextRun) {
  drop_token();
  pull_run::for_test_set_run_hook([this] {
    const int n = ++runs;
    if (n == 1) {
      entered.set_value();
      released.wait();
    } else if (n == 2) {
      restore_token();  // the second run answers otherwise than the first
    }
  });
  // On threads of their own: the fixture's command pool has two workers.
  const auto pull = [this](std::optional<bool> force) {
    return std::async(std::launch::async, [this, force] {
      return outcome_text(pull_run::pull_changes(RequestCtx::local(), database(), force));
    });
  };
  auto& gate = sync_run::pull_run_gate();
  auto first = pull(std::nullopt);
  entered.get_future().wait();
  auto a = pull(true);
  gate.for_test_wait_until_queued(2);
  auto b = pull(std::nullopt);
  gate.for_test_wait_until_queued(3);
  release();
  const std::string first_answer = first.get();
  const std::string a_answer = a.get();
  const std::string b_answer = b.get();
  EXPECT_EQ(first_answer, kNoTokenProgress);
  // A came after the first run began: it ran, with the token back.
  EXPECT_NE(a_answer, first_answer);
  // B came while A waited: it was covered by A's run, an error included.
  EXPECT_EQ(b_answer, a_answer);
  EXPECT_EQ(runs.load(), 2);
}

TEST_F(PullChangesTest, ARunHeldAtTheCloudIsFollowedByOneRunForEveryoneWhoWaited) {
  {
    auto guard = database().lock();
    exec(guard.conn(), "INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('cloud_base_url', '" +
                           cloud.base_url() + "', 'x')");
  }
  // The first run's own catalogue and sales steps stand in; its window scan
  // is the real one and waits for the cloud.
  pull_run::PullRunSteps steps;
  steps.read_evidence_cursor = [](db::Conn&, const cloud::SyncSession&) -> Result<std::optional<std::string>> {
    return std::optional<std::string>{};
  };
  steps.reconcile_products = [](const std::string&, const std::string&, db::Database&, const cloud::HttpClient&,
                                const cloud::SyncSession&) -> Result<void> { return success(); };
  steps.pages.apply_product_page = [](db::Conn&, const json::Json&, std::int64_t, std::int64_t, std::string_view,
                                      const pull_product_page::ProductPageContext&)
      -> Result<pull_product_page::ProductPageOutcome> {
    return pull_product_page::ProductPageOutcome{0, false, 0, 0};
  };
  steps.pages.check_sales_page = [](db::Conn&, const json::Json&, const std::optional<std::string>&,
                                    std::string_view) -> Result<pull_sales_page::SalesPageOutcome> {
    return pull_sales_page::SalesPageOutcome{0, false};
  };
  steps.pages.save_catalog_evidence = [](db::Conn&, const cloud::SyncSession&, std::int64_t,
                                         std::string_view) -> Result<std::optional<std::string>> {
    return std::optional<std::string>{};
  };
  cloud.script("GET", "/pull",
               FakeReply::json(200, {{"server_time", "2026-05-02T00:00:00+00:00"}, {"changes", json::Json::object()}})
                   .held());
  cloud.script("GET", "/pull/products", FakeReply::json(200, json::Json::object()));
  cloud.script("GET", "/pull/sales", FakeReply::json(200, json::Json::object()));

  auto& gate = sync_run::pull_run_gate();
  auto first = std::async(std::launch::async, [&] {
    return outcome_text(gate.run([&] { return pull_run::run_pull(database(), false, steps); }));
  });
  ASSERT_TRUE(cloud.wait_for_requests(2)) << "the first run reaches the cloud";
  EXPECT_NE(meta("product_window_attempt:9"), "<no row>") << "the held call claimed the window";

  // The recovery reset does not wait for the gate.
  const auto reset = call("reset_pull_recovery");
  EXPECT_TRUE(reset.ok) << reset.json;
  EXPECT_EQ(meta("product_window_attempt:9"), "<no row>");

  const auto pull = [this] {
    return std::async(std::launch::async,
                      [this] { return outcome_text(pull_run::pull_changes(RequestCtx::local(), database(), true)); });
  };
  auto a = pull();
  gate.for_test_wait_until_queued(2);
  auto b = pull();
  gate.for_test_wait_until_queued(3);
  cloud.release();
  const std::string first_answer = first.get();
  const std::string a_answer = a.get();
  // The reset took the held run's reservation: its window does not land,
  // and the wait of a reservation it no longer holds is not its to move.
  EXPECT_EQ(first_answer,
            "error: La reserva de pull fue reemplazada; no se altera el trabajo vigente. No se pudo actualizar la "
            "espera de este intento: La reserva de pull fue reemplazada; no se altera el trabajo vigente.");
  // The calls that waited ran once, with the program's own steps: the real
  // product page applier refuses the scripted empty answer.
  EXPECT_EQ(a_answer, "error: La respuesta no contiene una página de productos válida.");
  EXPECT_EQ(b.get(), a_answer);
  EXPECT_EQ(meta("last_pull_cursor"), "2026-05-02T00:00:00+00:00");
}

TEST_F(PullChangesTest, ACallAfterARunEndedRunsAgain) {
  drop_token();
  pull_run::for_test_set_run_hook([this] { ++runs; });
  EXPECT_EQ(call("pull_changes").json, kNoTokenProgress);
  EXPECT_EQ(call("pull_changes").json, kNoTokenProgress);
  EXPECT_EQ(runs.load(), 2);
}

TEST_F(PullChangesTest, ResetPullRecoveryDoesNotWaitForAHeldRun) {
  hold_first_run();
  auto held = start_call(app().dispatcher(), app().shell(), "pull_changes");
  entered.get_future().wait();
  // Answered while the run is still held in the gate.
  const auto reset = call("reset_pull_recovery");
  EXPECT_FALSE(reset.json.empty());
  EXPECT_EQ(runs.load(), 1);
  release();
  held.get();
}

TEST_F(PullChangesTest, ResetPullRecoveryNeedsTheSyncSession) {
  {
    auto guard = database().lock();
    exec(guard.conn(), "DELETE FROM auth_session");
  }
  const auto reset = call("reset_pull_recovery");
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(reset.json, "\"La sesión de sincronización no está disponible.\"");
}

// The session's company names the attempt to clear: a read of it that fails
// refuses naming it, and the attempt stays.
TEST_F(PullChangesTest, ResetPullRecoveryWhoseSessionCannotBeReadRefusesNamingIt) {
  {
    auto guard = database().lock();
    exec(guard.conn(), "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
                       "VALUES ('product_window_attempt:9', 'x', 'x')");
  }
  command::Answer reset;
  {
    FailingStatement failing(database(), "SELECT empresa_id FROM auth_session WHERE id = 1");
    reset = call("reset_pull_recovery");
  }
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(reset.json, std::string("\"Error leyendo la empresa de la sesión: ") + db::kWriteFaultMessage + "\"");
  EXPECT_EQ(meta("product_window_attempt:9"), "x");
}

}  // namespace
}  // namespace mq::testing
