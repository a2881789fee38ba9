// Runs a job so that callers who arrive while a run is under way share the
// result of one later run instead of starting a run each: a burst of N calls
// costs at most one run after the current one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/async/fifo_mutex.hpp"

namespace mq::async {

template <class T>
class CoalescingGate {
 public:
  CoalescingGate() = default;
  CoalescingGate(const CoalescingGate&) = delete;
  CoalescingGate& operator=(const CoalescingGate&) = delete;

  // Runs `body` under the gate, or gives a copy of the result of a run that
  // began after this call arrived. A call never receives the result of a run
  // that began before it. Errors carried in T are shared like values. If
  // `body` throws, the exception reaches this caller only; the gate keeps its
  // earlier result, so the next waiter runs the body itself.
  T run(std::function<T()> body);

  // Blocks until at least `count` calls are running or waiting in the gate.
  void for_test_wait_until_queued(std::uint64_t count) {
    m_mutex.for_test_wait_until_queued(count);
  }

 private:
  std::atomic<std::uint64_t> m_next_ticket{0};
  // Held for the whole run of a body; waiters are served in arrival order.
  FifoMutex m_mutex;
  std::uint64_t m_completed_through = 0;  // guarded by m_mutex
  std::optional<T> m_last_result;         // guarded by m_mutex
};

template <class T>
T CoalescingGate<T>::run(std::function<T()> body) {
  const std::uint64_t ticket = m_next_ticket.fetch_add(1) + 1;
  auto guard = m_mutex.guard();
  if (m_completed_through >= ticket && m_last_result) return *m_last_result;
  // Read after taking the mutex: every call that has a ticket by now is
  // waiting and is covered by this run.
  const std::uint64_t run_mark = m_next_ticket.load();
  T result = body();
  m_completed_through = run_mark;
  m_last_result = result;
  return result;
}

}  // namespace mq::async
