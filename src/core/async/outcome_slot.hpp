// A one-shot hand-over of one outcome (success or a Spanish error text) from a
// callback thread (a window's event loop) to the task waiting for it. The
// first delivery wins; later ones are dropped, so a completion that arrives
// after the waiter gave up does no harm.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.hpp"

namespace mq::async {

class OutcomeSlot {
 public:
  static std::shared_ptr<OutcomeSlot> make() { return std::make_shared<OutcomeSlot>(); }

  // False when an outcome was delivered before (this one is dropped).
  bool deliver(Result<void> outcome) {
    {
      std::lock_guard lock(m_mutex);
      if (m_outcome) return false;
      m_outcome.emplace(std::move(outcome));
    }
    m_ready.notify_all();
    return true;
  }

  // The outcome once there, or nullopt when the deadline passes first. A
  // delivered outcome is taken even when the deadline has already passed.
  std::optional<Result<void>> wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_until(lock, deadline, [this] { return m_outcome.has_value(); });
    return m_outcome;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::optional<Result<void>> m_outcome;  // guarded by m_mutex
};

}  // namespace mq::async
