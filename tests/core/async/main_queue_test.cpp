#include "core/async/main_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mq::async {
namespace {

// What ran, in order, on which thread, and whether two ever ran at once.
struct Runs {
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> under_way{0};
  std::atomic<bool> overlapped{false};

  void ran(const std::string& name) {
    if (++under_way > 1) overlapped = true;
    {
      std::lock_guard lock(mutex);
      order.push_back(name);
      threads.push_back(std::this_thread::get_id());
    }
    --under_way;
  }
};

TEST(MainQueue, AnIdleQueueRunsTheWorkOnTheCallersThreadBeforeReturning) {
  MainQueue queue;
  std::thread loop([&] { queue.run(); });
  Runs runs;
  for (const char* name : {"first", "second"}) queue.run_or_queue([&, name] { runs.ran(name); });
  queue.quit();
  loop.join();
  EXPECT_EQ(runs.order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(runs.threads, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
}

// Work that arrives while a caller runs its own waits its turn, in order,
// and runs on the queue's thread, never beside the caller's.
TEST(MainQueue, WorkArrivingDuringARunWaitsItsTurnInOrder) {
  MainQueue queue;
  std::thread loop([&] { queue.run(); });
  const auto loop_id = loop.get_id();
  Runs runs;
  std::promise<void> holding;
  std::promise<void> release;
  auto held = holding.get_future();
  auto released = release.get_future();
  std::atomic<bool> held_ended{false};
  std::thread caller([&] {
    queue.run_or_queue([&] {
      holding.set_value();
      released.wait();
      runs.ran("held");
      held_ended = true;
    });
  });
  const auto caller_id = caller.get_id();
  held.wait();
  std::promise<void> last_done;
  auto last = last_done.get_future();
  bool second_after_held = false;
  queue.run_or_queue([&] {
    second_after_held = held_ended.load();
    runs.ran("second");
  });
  queue.run_or_queue([&] {
    runs.ran("third");
    last_done.set_value();
  });
  {
    // Both were queued: the calls returned at once.
    std::lock_guard lock(runs.mutex);
    EXPECT_TRUE(runs.order.empty());
  }
  release.set_value();
  last.wait();
  caller.join();
  queue.quit();
  loop.join();
  EXPECT_TRUE(second_after_held);
  EXPECT_FALSE(runs.overlapped);
  EXPECT_EQ(runs.order, (std::vector<std::string>{"held", "second", "third"}));
  EXPECT_EQ(runs.threads, (std::vector<std::thread::id>{caller_id, loop_id, loop_id}));
}

// The end runs what was queued before it, on the thread that runs the queue.
TEST(MainQueue, QuitRunsTheQueuedWorkFirst) {
  MainQueue queue;
  Runs runs;
  std::promise<void> holding;
  std::promise<void> release;
  auto held = holding.get_future();
  auto released = release.get_future();
  std::thread caller([&] {
    queue.run_or_queue([&] {
      holding.set_value();
      released.wait();
      runs.ran("held");
    });
  });
  held.wait();
  queue.run_or_queue([&] { runs.ran("queued"); });
  release.set_value();
  caller.join();
  queue.quit();
  queue.run();
  EXPECT_EQ(runs.order, (std::vector<std::string>{"held", "queued"}));
  EXPECT_EQ(runs.threads.back(), std::this_thread::get_id());
}

}  // namespace
}  // namespace mq::async
