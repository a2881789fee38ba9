#include "core/async/coalescing_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace mq::async {
namespace {

using Outcome = Result<std::string>;

// Puts a run in progress that ends only when the test says so, and then lines
// further callers up behind it in a known order.
class CoalescingGateTest : public ::testing::Test {
 protected:
  ~CoalescingGateTest() override {
    if (!m_released) m_release.count_down();  // a failed assertion left the run held
    for (auto& t : m_threads) {
      if (t.joinable()) t.join();
    }
  }

  // Starts a call whose body waits for finish_held_run(); returns once that
  // body is running.
  void start_held_run(std::function<Outcome()> then) {
    m_threads.emplace_back([this, then = std::move(then)] {
      m_held_result.emplace(m_gate.run([&] {
        m_held_started.count_down();
        m_release.wait();
        ++m_runs;
        return then();
      }));
    });
    m_held_started.wait();
    m_queued = 1;
  }

  // Starts a caller and returns once it has taken its ticket and waits.
  void queue_caller(std::size_t slot, std::function<Outcome()> body) {
    m_threads.emplace_back([this, slot, body = std::move(body)] {
      try {
        m_results[slot].emplace(m_gate.run([&] {
          ++m_runs;
          return body();
        }));
      } catch (const std::runtime_error& e) {
        m_thrown[slot] = e.what();
      }
    });
    m_gate.for_test_wait_until_queued(++m_queued);
  }

  void finish_held_run() {
    m_released = true;
    m_release.count_down();
    for (auto& t : m_threads) t.join();
  }

  CoalescingGate<Outcome> m_gate;
  std::atomic<int> m_runs{0};
  std::optional<Outcome> m_held_result;
  std::optional<Outcome> m_results[4];
  std::string m_thrown[4];

 private:
  std::vector<std::thread> m_threads;
  std::latch m_held_started{1};
  std::latch m_release{1};
  bool m_released = false;
  std::uint64_t m_queued = 0;
};

TEST_F(CoalescingGateTest, FirstCallRunsAndCallsThatArriveAfterARunRunAgain) {
  int runs = 0;
  auto body = [&] { return Outcome(std::to_string(++runs)); };
  EXPECT_EQ(m_gate.run(body).value(), "1");
  EXPECT_EQ(m_gate.run(body).value(), "2");
  EXPECT_EQ(m_gate.run(body).value(), "3");
}

TEST_F(CoalescingGateTest, BurstDuringARunCausesExactlyOneMoreRun) {
  start_held_run([] { return Outcome("A"); });
  queue_caller(0, [] { return Outcome("B"); });
  queue_caller(1, [] { return Outcome("C"); });
  queue_caller(2, [] { return Outcome("D"); });
  finish_held_run();

  EXPECT_EQ(m_runs, 2);
  EXPECT_EQ(m_held_result->value(), "A");
  // B was first in line, ran the body, and its run covers C and D; nobody
  // receives A's result, which began before they arrived.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(m_results[i].has_value());
    EXPECT_EQ(m_results[i]->value(), "B");
  }
}

TEST_F(CoalescingGateTest, AnErrorResultIsSharedWithTheCoveredCalls) {
  start_held_run([] { return Outcome("A"); });
  queue_caller(0, [] { return Outcome(Error{"No hay conexión con la nube."}); });
  queue_caller(1, [] { return Outcome("C"); });
  finish_held_run();

  EXPECT_EQ(m_runs, 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(m_results[i].has_value());
    ASSERT_FALSE(m_results[i]->ok());
    EXPECT_EQ(m_results[i]->error().message, "No hay conexión con la nube.");
  }
}

TEST_F(CoalescingGateTest, AThrowingBodyLeavesTheNextWaiterToRunItself) {
  start_held_run([] { return Outcome("A"); });
  // B's run would cover C, but B's body throws: C must run its own body
  // rather than receive A's older result.
  queue_caller(0, []() -> Outcome { throw std::runtime_error("fallo fatal"); });
  queue_caller(1, [] { return Outcome("C"); });
  finish_held_run();

  EXPECT_EQ(m_thrown[0], "fallo fatal");
  EXPECT_FALSE(m_results[0].has_value());
  ASSERT_TRUE(m_results[1].has_value());
  EXPECT_EQ(m_results[1]->value(), "C");
  EXPECT_EQ(m_runs, 3);
  // The gate stays usable.
  EXPECT_EQ(m_gate.run([] { return Outcome("E"); }).value(), "E");
}

TEST_F(CoalescingGateTest, FirstCallThatThrowsLeavesNoResultBehind) {
  EXPECT_THROW((void)m_gate.run([]() -> Outcome { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(m_gate.run([] { return Outcome("segunda"); }).value(), "segunda");
}

}  // namespace
}  // namespace mq::async
