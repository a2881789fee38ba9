#include "core/async/fifo_mutex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mq::async {
namespace {

TEST(FifoMutex, WaitersGetTheMutexInArrivalOrder) {
  FifoMutex m;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  auto holder = m.guard();
  for (int i = 0; i < 6; ++i) {
    waiters.emplace_back([&m, &order, i] {
      auto g = m.guard();
      order.push_back(i);
    });
    // The holder plus this and every earlier waiter.
    m.for_test_wait_until_queued(static_cast<std::uint64_t>(i) + 2);
  }
  holder.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(FifoMutex, ExcludesConcurrentHolders) {
  FifoMutex m;
  long counter = 0;  // deliberately not atomic: the mutex is the only guard
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::lock_guard g(m);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 2000);
}

TEST(FifoMutex, ReleasedByAGuardLeftByAnException) {
  FifoMutex m;
  try {
    auto g = m.guard();
    throw 1;
  } catch (int) {
  }
  std::thread other([&] { auto g = m.guard(); });
  other.join();  // would never end if the mutex were still held
  SUCCEED();
}

}  // namespace
}  // namespace mq::async
