/*
 * Tasks posted to a worker pool report back through atomics and latches captured by reference.
 * Tests with a local pool call join() before they check results, so the counters are final by
 * then; the shared pool is not joined here, and a latch signals completion instead.
 */
#include "core/async/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

namespace mq::async {
namespace {

TEST(WorkerPool, JoinWaitsForEveryPostedTaskOnPoolThreads) {
  WorkerPool pool(3);
  // Taken on the test's thread, so a task run inline by post() or join() would show up in on_main.
  const auto main_id = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<int> on_main{0};
  for (int i = 0; i < 200; ++i) {
    pool.post([&] {
      if (std::this_thread::get_id() == main_id) ++on_main;
      ++ran;
    });
  }
  pool.join();
  EXPECT_EQ(ran, 200);
  EXPECT_EQ(on_main, 0);
}

TEST(WorkerPool, TasksPostedByTasksRunBeforeJoinReturns) {
  WorkerPool pool(2);
  std::atomic<int> ran{0};
  pool.post([&] {
    ++ran;
    // Posted from inside a running task, possibly while join() already waits; both increments must
    // land, giving 2.
    pool.post([&] { ++ran; });
  });
  pool.join();
  EXPECT_EQ(ran, 2);
}

TEST(WorkerPool, EveryThreadRunsATaskAtTheSameTime) {
  // Each task blocks until all have started, as bodies blocked on a lock do;
  // fewer threads than tasks would never get past the latch.
  constexpr int kThreads = 4;
  WorkerPool pool(kThreads);
  std::latch all_started(kThreads);
  for (int i = 0; i < kThreads; ++i) pool.post([&] { all_started.arrive_and_wait(); });
  all_started.wait();
  pool.join();
  EXPECT_EQ(pool.size(), 4u);
}

TEST(WorkerPool, AThrowingTaskDoesNotStopThePool) {
  WorkerPool pool(1);
  std::atomic<bool> after{false};
  pool.post([] { throw std::runtime_error("fallo en tarea"); });
  // An int does not derive from std::exception, so a handler for that type alone would miss it.
  pool.post([] { throw 42; });
  pool.post([&] { after = true; });
  pool.join();
  EXPECT_TRUE(after);
}

TEST(WorkerPool, StopDropsTasksNotStarted) {
  WorkerPool pool(1);
  std::latch started(1);
  std::latch release(1);
  std::atomic<bool> first_done{false};
  std::atomic<bool> second_ran{false};
  pool.post([&] {
    started.count_down();
    release.wait();
    first_done = true;
  });
  pool.post([&] { second_ran = true; });
  // Once the only thread is blocked in the first task, the second cannot start before stop().
  started.wait();
  pool.stop();
  release.count_down();
  pool.join();
  EXPECT_TRUE(first_done);  // the running task finished
  EXPECT_FALSE(second_ran);
}

TEST(WorkerPool, SharedPoolIsOneInstanceThatRunsTasks) {
  WorkerPool& pool = shared_worker_pool();
  EXPECT_EQ(&pool, &shared_worker_pool());
  EXPECT_GE(pool.size(), 16u);
  std::latch done(1);
  pool.post([&] { done.count_down(); });
  done.wait();
}

}  // namespace
}  // namespace mq::async
