// A mutex that hands itself to waiters in the order they started waiting, so
// a caller that queued first is served first (std::mutex promises no order).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mq::async {

class FifoMutex {
 public:
  using Guard = std::unique_lock<FifoMutex>;

  FifoMutex() = default;
  FifoMutex(const FifoMutex&) = delete;
  FifoMutex& operator=(const FifoMutex&) = delete;

  void lock();
  void unlock();
  [[nodiscard]] Guard guard() { return Guard(*this); }

  // Blocks until at least `count` callers hold or wait for the mutex, so a
  // test can line waiters up in a known order.
  void for_test_wait_until_queued(std::uint64_t count);

 private:
  std::mutex m_mutex;
  std::condition_variable m_turn;
  std::condition_variable m_queued;
  std::uint64_t m_next_ticket = 0;  // guarded by m_mutex
  std::uint64_t m_serving = 0;      // guarded by m_mutex
};

}  // namespace mq::async
