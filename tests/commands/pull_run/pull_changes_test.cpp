// pull_changes through the command road: the one-run-at-a-time gate, the
// answer without a cloud token, and reset_pull_recovery beside a held run.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "cloud/sync_session.hpp"
#include "commands/pull_run/pull_run.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/encode.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"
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

}  // namespace
}  // namespace mq::testing
