/*
 * Reads date and time texts by hand into a Moment or a calendar date, and gives nullopt unless the
 * whole text fits. Small scanners share a position that they move forward; they check only the
 * shape, and to_date and to_local then check the ranges. The strict RFC 3339 reader goes first,
 * and the looser patterns without an offset follow. No zone is consulted: the time stays as
 * written, with any offset stored beside it.
 */
#include "datetime/moment_text.hpp"

#include <array>
#include <cstddef>

namespace mq::datetime {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads between min and max digits (as many as there are) at s[pos].
bool take_number(std::string_view s, std::size_t& pos, int min, int max, int& out) {
  int n = 0, value = 0;
  while (n < max && pos < s.size() && is_digit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  // Set even when too few digits were found, and the position has moved too, so a caller must give
  // up on false and not try again from there.
  out = value;
  return n >= min;
}

// A pattern without a field leaves its zero: "%H:%M" means second 0. Month and day have no valid
// zero, so to_date refuses them if they were never read.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Matches the whole text against a strftime-style pattern: %Y takes four
// digits; %m, %d, %H, %M and %S one or two. Ranges are checked by the caller.
std::optional<Fields> match_pattern(std::string_view text, std::string_view pattern) {
  Fields f;
  std::size_t pos = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') {
      if (pos >= text.size() || text[pos] != pattern[p]) return std::nullopt;
      ++pos;
      continue;
    }
    const char field = pattern[++p];
    int* slot = nullptr;
    int width = 2;
    switch (field) {
      case 'Y': slot = &f.year; width = 4; break;
      case 'm': slot = &f.month; break;
      case 'd': slot = &f.day; break;
      case 'H': slot = &f.hour; break;
      case 'M': slot = &f.minute; break;
      case 'S': slot = &f.second; break;
      default: return std::nullopt;
    }
    // Digits are taken greedily with no stepping back: in 2024-123-1 the month takes 12, and the 3
    // then fails against the dash.
    if (!take_number(text, pos, field == 'Y' ? 4 : 1, width, *slot)) return std::nullopt;
  }
  // Leftover text refuses the match, so 10:30:15 is not read as 10:30 by the pattern without
  // seconds.
  if (pos != text.size()) return std::nullopt;
  return f;
}

std::optional<date::year_month_day> to_date(int year, int month, int day) {
  // Checked before the casts to unsigned, so a zero or negative value never reaches them. The ok()
  // test below then refuses days the month lacks, such as 2023-02-29.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::optional<date::local_seconds> to_local(const Fields& f) {
  auto ymd = to_date(f.year, f.month, f.day);
  // A second of 60, a leap second, is refused.
  if (!ymd || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return date::local_days{*ymd} + std::chrono::hours{f.hour} + std::chrono::minutes{f.minute} +
         std::chrono::seconds{f.second};
}

// Exactly `n` digits at s[pos].
bool take_fixed(std::string_view s, std::size_t& pos, int n, int& out) {
  const std::size_t start = pos;
  return take_number(s, pos, n, n, out) && pos - start == static_cast<std::size_t>(n);
}

// The position stays put on a mismatch, so an optional character such as the fraction's point can
// be tried without harm.
bool take_char(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<Moment> read_rfc3339(std::string_view s) {
  Fields f;
  std::size_t pos = 0;
  if (!take_fixed(s, pos, 4, f.year) || !take_char(s, pos, '-') ||
      !take_fixed(s, pos, 2, f.month) || !take_char(s, pos, '-') ||
      !take_fixed(s, pos, 2, f.day)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!take_fixed(s, pos, 2, f.hour) || !take_char(s, pos, ':') ||
      !take_fixed(s, pos, 2, f.minute) || !take_char(s, pos, ':') ||
      !take_fixed(s, pos, 2, f.second)) {
    return std::nullopt;
  }
  Moment m;
  // Set early, but m is returned only once an offset or Z has been read and the text has ended.
  m.has_offset = true;
  if (take_char(s, pos, '.')) {
    // Nanosecond precision; further digits are read and dropped.
    int digits = 0;
    std::int32_t nanos = 0;
    while (pos < s.size() && is_digit(s[pos])) {
      // Nine digits at most are kept, so the value stays below 1,000,000,000 and fits 32 bits
      // however long the fraction is.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".25" is read as 25 and multiplied by ten seven
    // times, giving 250,000,000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
    m.nanos = nanos;
  }
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int hours = 0, minutes = 0;
    if (!take_fixed(s, pos, 2, hours) || !take_char(s, pos, ':') ||
        !take_fixed(s, pos, 2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: -05:30 gives -(18,000 + 1,800) = -19,800
    // seconds.
    m.offset = std::chrono::seconds{sign * (hours * 3600 + minutes * 60)};
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  auto written = to_local(f);
  if (!written) return std::nullopt;
  // The clock time as typed; the offset is not subtracted here.
  m.written = *written;
  return m;
}

std::optional<Moment> read_timestamp_without_offset(std::string_view text) {
  // Each pattern must fit the whole text, so at most one can match and their order does not affect
  // the answer.
  static constexpr std::array<std::string_view, 4> kPatterns = {
      "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M"};
  for (std::string_view pattern : kPatterns) {
    auto fields = match_pattern(text, pattern);
    if (!fields) continue;
    auto written = to_local(*fields);
    if (!written) continue;
    Moment m;
    m.written = *written;
    return m;
  }
  return std::nullopt;
}

// A fraction is read only together with an offset: 2024-05-01T10:00:00.5 fits neither reader and
// gives nullopt.
std::optional<Moment> read_moment(std::string_view text) {
  if (auto m = read_rfc3339(text)) return m;
  return read_timestamp_without_offset(text);
}

std::optional<date::year_month_day> read_plain_date(std::string_view text, DatePattern pattern) {
  std::string_view format;
  switch (pattern) {
    case DatePattern::YearMonthDay: format = "%Y-%m-%d"; break;
    case DatePattern::DayMonthYear: format = "%d/%m/%Y"; break;
    case DatePattern::DayMonthYearDash: format = "%d-%m-%Y"; break;
  }
  auto f = match_pattern(text, format);
  if (!f) return std::nullopt;
  return to_date(f->year, f->month, f->day);
}

std::optional<date::year_month_day> read_any_plain_date(std::string_view text) {
  // No text fits two of these: one needs four digits before its first separator, the others take
  // at most two and differ in the separator.
  for (auto pattern : {DatePattern::YearMonthDay, DatePattern::DayMonthYear,
                       DatePattern::DayMonthYearDash}) {
    if (auto ymd = read_plain_date(text, pattern)) return ymd;
  }
  return std::nullopt;
}

}  // namespace mq::datetime
