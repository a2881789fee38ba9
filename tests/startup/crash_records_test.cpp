/*
 * Checks the text form of a crash time, built from seconds since 1970, nanoseconds and an offset
 * from UTC in seconds.
 */
#include "startup/crash_records.hpp"

#include <gtest/gtest.h>

namespace mq::startup {
namespace {

TEST(CrashRecords, LocalTimeStampCarriesItsOffsetAndTheShortestExactFraction) {
  struct Case {
    long long seconds;
    long nanoseconds;
    long offset;
    const char* text;
  };
  // Fractions come in groups of three digits, as few as lose nothing: none, .500, .123456 or
  // .000000007. The offset shifts the clock time too, so 17:05:09 at -18000 seconds reads
  // 12:05:09-05:00.
  const Case cases[] = {
      {1740848709, 0, 0, "2025-03-01T17:05:09+00:00"},
      {1740848709, 0, -5 * 3600, "2025-03-01T12:05:09-05:00"},
      {1740848709, 500'000'000, 0, "2025-03-01T17:05:09.500+00:00"},
      {1740848709, 123'456'000, 3600 + 1800, "2025-03-01T18:35:09.123456+01:30"},
      {1740848709, 7, 0, "2025-03-01T17:05:09.000000007+00:00"},
      {951782400, 0, -3600, "2000-02-28T23:00:00-01:00"},  // across the day before a leap day
      {0, 0, -18000, "1969-12-31T19:00:00-05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[48];
    const std::size_t n = detail::format_local_rfc3339(c.seconds, c.nanoseconds, c.offset, out);
    EXPECT_EQ(std::string(out, n), c.text);
  }
}

}  // namespace
}  // namespace mq::startup
