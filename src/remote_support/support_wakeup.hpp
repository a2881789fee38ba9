// The process's one wake-up signal of the support snapshot worker: a byte of
// reason bits and a notifier. A setter ORs its bit in before it notifies, so
// a woken worker always finds the bit; the worker takes all bits at once.
#pragma once

#include <chrono>
#include <cstdint>

namespace mq::remote_support {

inline constexpr std::uint8_t kCloudRequestsSupport = 1;  // a pull answer asked for support
inline constexpr std::uint8_t kSupportReport = 2;         // the support report code
// Not a reason: the worker is to end (the program's end).
inline constexpr std::uint8_t kStopWorker = 128;

void set_bit(std::uint8_t bit);

// Every bit set so far, clearing them; 0 when none.
std::uint8_t take();

// Waits until a bit is set or `limit` passes, then takes the bits.
std::uint8_t wait_and_take(std::chrono::milliseconds limit);

}  // namespace mq::remote_support
