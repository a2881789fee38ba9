#include "core/time/local_stamp.hpp"

#include <ctime>

namespace mq::time {

std::string local_file_stamp(TimePoint at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "00000000_000000";
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return std::string(text, n);
}

}  // namespace mq::time
