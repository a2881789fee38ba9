// The one place the program reads the current time, so tests can fix it.
#pragma once

#include <chrono>
#include <optional>

namespace mq::time {

using TimePoint = std::chrono::system_clock::time_point;

// The current UTC instant, or the instant a test fixed.
TimePoint now();

// Fixes what now() answers until called again; nullopt returns to the real
// clock. Safe to call while other threads read the clock.
void for_test_set_now(std::optional<TimePoint> fixed);

// Waits `pause` on the real clock; on a fixed clock it moves the fixed time
// on instead, so a test never sleeps.
void wait_for(std::chrono::milliseconds pause);

}  // namespace mq::time
