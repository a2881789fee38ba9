#include "core/async/fifo_mutex.hpp"

namespace mq::async {

void FifoMutex::lock() {
  std::unique_lock lk(m_mutex);
  const std::uint64_t ticket = m_next_ticket++;
  m_queued.notify_all();
  m_turn.wait(lk, [&] { return m_serving == ticket; });
}

void FifoMutex::unlock() {
  {
    std::lock_guard lk(m_mutex);
    ++m_serving;
  }
  // Every waiter wakes and checks its ticket; queues here are short.
  m_turn.notify_all();
}

void FifoMutex::for_test_wait_until_queued(std::uint64_t count) {
  std::unique_lock lk(m_mutex);
  m_queued.wait(lk, [&] { return m_next_ticket - m_serving >= count; });
}

}  // namespace mq::async
