/*
 * Formats an instant as local time through localtime_r and strftime; the public functions differ
 * in format and fallback text.
 */
#include "core/time/local_stamp.hpp"

#include <ctime>
#include <optional>

namespace mq::time {

namespace {

std::optional<std::string> local_text_as(TimePoint at, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  // Both formats fit: the longer takes 19 characters and a NUL for a four-digit year.
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

std::string local_file_stamp(TimePoint at) {
  return local_text_as(at, "%Y%m%d_%H%M%S").value_or("00000000_000000");
}

std::string local_time_text(TimePoint at) { return local_text_as(at, "%Y-%m-%d %H:%M:%S").value_or(""); }

}  // namespace mq::time
