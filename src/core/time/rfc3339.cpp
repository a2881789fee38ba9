/*
 * Converts between clock instants and date-time text, keeping no state between calls. Writing
 * splits the instant into UTC fields through utc_parts and formats those. Parsing moves one
 * position through the text with digits and take, then checks the field ranges and the clock's
 * range before it builds the instant.
 */
#include "core/time/rfc3339.hpp"

#include <fmt/core.h>

#include <chrono>
#include <cstdint>

namespace mq::time {
namespace {

namespace chr = std::chrono;

// Calendar fields in UTC, already normalized: hour 0 to 23, minute and second 0 to 59, nanos 0 to
// 999,999,999.
struct UtcParts {
  int year;
  unsigned month, day;
  std::int64_t hour, minute, second;
  std::int64_t nanos;
};

// Floored on the nanosecond count itself: an instant before 1970 still has
// a fraction in [0, 1 s), and an instant of the clock's first day (1677-09-21)
// is never turned into its midnight, which the clock cannot hold.
UtcParts utc_parts(TimePoint t) {
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  constexpr std::int64_t kSecondsPerDay = 86'400;
  const std::int64_t ticks = chr::time_point_cast<chr::nanoseconds>(t).time_since_epoch().count();
  std::int64_t seconds = ticks / kNanosPerSecond;
  std::int64_t nanos = ticks % kNanosPerSecond;
  // Integer division truncates toward zero, so an instant before 1970 can leave a negative
  // remainder, which borrows one second here and one day below. For ticks = -1, seconds 0 and
  // nanos -1 become -1 and 999,999,999; then day 0 and -1 s become day -1 and 86,399 s: 1969-12-31
  // 23:59:59.999999999.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --seconds;
  }
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t in_day = seconds % kSecondsPerDay;
  if (in_day < 0) {
    in_day += kSecondsPerDay;
    --days;
  }
  const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
  return UtcParts{static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()),
                  in_day / 3600,
                  in_day / 60 % 60,
                  in_day % 60,
                  nanos};
}

// Reads exactly `width` digits at `pos`, advancing it.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t width) {
  // The length is checked before any character is read, and pos moves only after the last digit
  // has matched, so a failure leaves it in place.
  if (pos + width > s.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

// A mismatch leaves pos alone, so callers can try alternatives in turn.
bool take(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::string to_rfc3339(TimePoint t) {
  const UtcParts p = utc_parts(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day,
                                p.hour, p.minute, p.second);
  // The coarsest unit that divides evenly wins: 120,000,000 ns gives ".120", 120,500,000 gives
  // ".120500" and 1 gives ".000000001".
  if (p.nanos != 0) {
    if (p.nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", p.nanos / 1'000'000);
    } else if (p.nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", p.nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", p.nanos);
    }
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return to_rfc3339(now()); }

// utc_parts floors, so dropping the fraction goes to the earlier second before 1970 too: half a
// second before the epoch gives 1969-12-31 23:59:59.
std::string sqlite_datetime(TimePoint t) {
  const UtcParts p = utc_parts(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour,
                     p.minute, p.second);
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  const auto year = digits(s, pos, 4);
  if (!year || !take(s, pos, '-')) return std::nullopt;
  const auto month = digits(s, pos, 2);
  if (!month || !take(s, pos, '-')) return std::nullopt;
  const auto day = digits(s, pos, 2);
  if (!day) return std::nullopt;
  if (!take(s, pos, 'T') && !take(s, pos, 't') && !take(s, pos, ' ')) return std::nullopt;
  const auto hour = digits(s, pos, 2);
  if (!hour || !take(s, pos, ':')) return std::nullopt;
  const auto minute = digits(s, pos, 2);
  if (!minute || !take(s, pos, ':')) return std::nullopt;
  const auto second = digits(s, pos, 2);
  if (!second) return std::nullopt;

  std::int64_t nanos = 0;
  if (take(s, pos, '.')) {
    std::size_t count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Counted before the digit is added: a tenth digit is refused, not rounded, and nanos stays
      // below one second.
      if (++count > 9) return std::nullopt;
      nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (count == 0) return std::nullopt;
    // Scales to nanoseconds: ".5" was read as 5 and is multiplied by ten eight times, giving
    // 500,000,000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }

  int offset_minutes = 0;
  if (!take(s, pos, 'Z') && !take(s, pos, 'z')) {
    int sign = 0;
    if (take(s, pos, '+')) {
      sign = 1;
    } else if (take(s, pos, '-')) {
      sign = -1;
    } else {
      return std::nullopt;
    }
    const auto off_hour = digits(s, pos, 2);
    if (!off_hour || !take(s, pos, ':')) return std::nullopt;
    const auto off_minute = digits(s, pos, 2);
    if (!off_minute || *off_hour > 23 || *off_minute > 59) return std::nullopt;
    // The offset is how far the text runs ahead of UTC, so it is subtracted below: "+05:30" gives
    // 330, and 14:00 becomes 08:30 UTC.
    offset_minutes = sign * (*off_hour * 60 + *off_minute);
  }
  if (pos != s.size()) return std::nullopt;

  const chr::year_month_day ymd{chr::year{*year}, chr::month{static_cast<unsigned>(*month)},
                                chr::day{static_cast<unsigned>(*day)}};
  // digits bounds only the width, so day 30 of February or hour 24 gets this far; ymd.ok() knows
  // month lengths and leap years.
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  // Whole seconds first: the clock counts nanoseconds in 64 bits, so the
  // instants it holds lie between 1677 and 2262, and any other instant is no
  // instant here rather than an overflow.
  const chr::seconds whole = chr::sys_days{ymd}.time_since_epoch() + chr::hours{*hour} + chr::minutes{*minute} +
                             chr::seconds{*second} - chr::minutes{offset_minutes};
  // One second is given up at each end so that adding the fraction cannot overflow. The range ends
  // near ±9,223,372,036.85 s: kLast is 9,223,372,035, which leaves room for 0.999999999 more, and
  // kFirst is -9,223,372,036, from which a fraction only moves inward.
  constexpr auto kFirst = chr::floor<chr::seconds>(TimePoint::duration::min()) + chr::seconds{1};
  constexpr auto kLast = chr::floor<chr::seconds>(TimePoint::duration::max()) - chr::seconds{1};
  if (whole < kFirst || whole > kLast) return std::nullopt;
  return TimePoint{chr::duration_cast<TimePoint::duration>(whole + chr::nanoseconds{nanos})};
}

}  // namespace mq::time
