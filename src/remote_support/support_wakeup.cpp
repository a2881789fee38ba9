#include "remote_support/support_wakeup.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace mq::remote_support {
namespace {

struct WakeSignal {
  std::atomic<std::uint8_t> bits{0};
  std::mutex mutex;
  std::condition_variable notifier;
};

WakeSignal& wake_signal() {
  static WakeSignal signal;
  return signal;
}

}  // namespace

void set_bit(std::uint8_t bit) {
  auto& s = wake_signal();
  s.bits.fetch_or(bit);
  // Taking the mutex orders the notify after a waiter's check of the bits.
  { std::lock_guard lock(s.mutex); }
  s.notifier.notify_all();
}

std::uint8_t take() { return wake_signal().bits.exchange(0); }

std::uint8_t wait_and_take(std::chrono::milliseconds limit) {
  auto& s = wake_signal();
  std::unique_lock lock(s.mutex);
  s.notifier.wait_for(lock, limit, [&] { return s.bits.load() != 0; });
  return s.bits.exchange(0);
}

}  // namespace mq::remote_support
