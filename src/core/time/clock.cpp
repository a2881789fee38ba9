/*
 * Answers the time from the system clock, or from shared atomic ticks while a test holds it fixed.
 */
#include "core/time/clock.hpp"

#include <atomic>
#include <cstdint>
#include <thread>

namespace mq::time {
namespace {

// Two atomics instead of a mutex: now() runs for every log line.
std::atomic<bool> g_fixed{false};
// Means something only while g_fixed is set.
std::atomic<TimePoint::rep> g_fixed_ticks{0};

}  // namespace

TimePoint now() {
  if (g_fixed.load(std::memory_order_acquire)) {
    return TimePoint{TimePoint::duration{g_fixed_ticks.load(std::memory_order_relaxed)}};
  }
  return std::chrono::system_clock::now();
}

void for_test_set_now(std::optional<TimePoint> fixed) {
  if (fixed) {
    // Ticks before flag: a reader whose acquire load sees the flag set then also sees these ticks.
    g_fixed_ticks.store(fixed->time_since_epoch().count(), std::memory_order_relaxed);
    g_fixed.store(true, std::memory_order_release);
  } else {
    g_fixed.store(false, std::memory_order_release);
  }
}

void wait_for(std::chrono::milliseconds pause) {
  if (!g_fixed.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(pause);
    return;
  }
  const auto step = std::chrono::duration_cast<TimePoint::duration>(pause).count();
  // An atomic add, so that waits on several threads all count.
  g_fixed_ticks.fetch_add(step, std::memory_order_relaxed);
}

}  // namespace mq::time
