// The computer's local time as file names carry it.
#pragma once

#include <string>

#include "core/time/clock.hpp"

namespace mq::time {

// "%Y%m%d_%H%M%S" in the computer's time zone; "00000000_000000" when the
// moment cannot be converted.
std::string local_file_stamp(TimePoint at);

// "%Y-%m-%d %H:%M:%S" in the computer's time zone, as reports and the local
// error log show a moment; empty when it cannot be converted.
std::string local_time_text(TimePoint at);

}  // namespace mq::time
