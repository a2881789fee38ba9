/*
 * Turns moment and date texts into day keys, printed dates and verdicts on emission dates. The
 * text is trimmed first; the formatting and key functions then try it as a moment, and what no
 * reader accepts meets each function's own fallback: its first characters, the trimmed text,
 * today's date or an error. A moment is moved into the zone only after the test for a written
 * midnight, and that order must hold wherever a calendar day is taken from it. No state is kept
 * between calls.
 */
#include "datetime/local_time.hpp"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "datetime/moment_text.hpp"
#include "datetime/zone.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::datetime {
namespace {

// An emission date may lie this far ahead of the clock (clock drift) ...
constexpr std::chrono::seconds kFutureTolerance{300};
// ... and this far behind it (90 days).
constexpr std::chrono::seconds kOldestAge{7'776'000};

// The sign is written apart from the padding, so year -5 gives "-0005"; padding the negative
// number to four would count the sign and give "-005".
std::string year_text(date::year y) {
  const int v = static_cast<int>(y);
  return v < 0 ? fmt::format("-{:04}", -v) : fmt::format("{:04}", v);
}

unsigned month_number(date::year_month_day d) { return static_cast<unsigned>(d.month()); }
unsigned day_number(date::year_month_day d) { return static_cast<unsigned>(d.day()); }

// Floor, not truncation: a time before 1970 is a negative count, and 1969-12-31 23:00 must fall on
// 31 December, not on 1 January.
date::year_month_day date_of(date::local_seconds t) {
  return date::year_month_day{date::floor<date::days>(t)};
}

date::year_month_day utc_date_of(date::sys_seconds t) {
  return date::year_month_day{date::floor<date::days>(t)};
}

// Both branches write the same layout, so keys compare as text in date order for the years 0 to
// 9999. Other years can arise at the edges, as when 9999-12-31T23:30:00Z moves into a zone ahead
// of UTC, and take the slower branch.
std::string day_key(date::year_month_day d, int width) {
  const int y = static_cast<int>(d.year());
  if (y >= 0 && y <= 9999) {
    // Written digit by digit: the reports make one key per row.
    const unsigned m = month_number(d);
    const unsigned day = day_number(d);
    const char text[10] = {static_cast<char>('0' + y / 1000),     static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10),   static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + m / 10),        static_cast<char>('0' + m % 10),
                           '-',
                           static_cast<char>('0' + day / 10),      static_cast<char>('0' + day % 10)};
    // The first seven characters are the month key: 2024-05-01 is cut to 2024-05. A width other
    // than kMonthKeyWidth gives the full day.
    return std::string(text, width == kMonthKeyWidth ? 7 : 10);
  }
  if (width == kMonthKeyWidth) return fmt::format("{}-{:02}", year_text(d.year()), month_number(d));
  return fmt::format("{}-{:02}-{:02}", year_text(d.year()), month_number(d), day_number(d));
}

std::string dmy(date::year_month_day d) {
  return fmt::format("{:02}/{:02}/{}", day_number(d), month_number(d), year_text(d.year()));
}

enum class WithSeconds { No, Yes };

std::string dmy_time(date::local_seconds t, WithSeconds seconds) {
  // Time since the local day's own midnight, from zero to just under 24 hours, since the day is
  // floored.
  const date::hh_mm_ss<std::chrono::seconds> time{t - date::floor<date::days>(t)};
  const std::string day = dmy(date_of(t));
  if (seconds == WithSeconds::Yes) {
    return fmt::format("{} {:02}:{:02}:{:02}", day, time.hours().count(), time.minutes().count(),
                       time.seconds().count());
  }
  return fmt::format("{} {:02}:{:02}", day, time.hours().count(), time.minutes().count());
}

std::string format_display(const date::time_zone* zone, std::string_view text,
                           WithSeconds seconds) {
  const std::string_view t = mq::text::trim_unicode_space(text);
  if (t.empty()) return {};
  if (auto m = read_moment(t)) {
    // Must come before the conversion: 2024-05-01T00:00:00Z shown in a zone five hours behind UTC
    // would print as 30/04/2024 19:00.
    if (m->midnight_written()) return dmy(m->written_date());
    return dmy_time(to_zone_time(zone, m->instant()), seconds);
  }
  if (auto d = read_plain_date(t, DatePattern::YearMonthDay)) return dmy(*d);
  return std::string(t);
}

// Three pieces split at every "-" (else "/"), reordered day first when the
// year (four bytes) comes first. Kept as found, unchecked, for texts that no
// date pattern reads, such as 2024-13-45 or 12/31/2024.
std::optional<std::string> rearrange_pieces(std::string_view t) {
  char sep = 0;
  // A dash anywhere wins over a slash, so a text that mixes them is split at its dashes only.
  if (t.find('-') != std::string_view::npos) sep = '-';
  else if (t.find('/') != std::string_view::npos) sep = '/';
  else return std::nullopt;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = t.find(sep, start);
    // At the last piece `at` is npos, which substr takes as "to the end". Empty pieces are kept
    // and counted, so "2024--01" also has three.
    pieces.push_back(t.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (pieces.size() != 3) return std::nullopt;
  // So 2024-13-45 becomes 45/13/2024, while 12/31/2024 keeps its order. When both outer pieces
  // have four bytes, the first is taken as the year.
  if (pieces[0].size() == 4) return fmt::format("{}/{}/{}", pieces[2], pieces[1], pieces[0]);
  if (pieces[2].size() == 4) return fmt::format("{}/{}/{}", pieces[0], pieces[1], pieces[2]);
  return std::nullopt;
}

// Seconds are compared first and nanos break a tie, which orders instants correctly as long as
// nanos is never negative.
struct Instant {
  date::sys_seconds seconds;
  std::int64_t nanos = 0;
  auto key() const { return std::make_tuple(seconds, nanos); }
};

// A moment with a time gives its own instant; a written midnight or a plain date gives the start
// of that day in the zone. So 2024-05-01 in a zone five hours behind UTC stands for 05:00 UTC.
std::optional<Instant> emission_instant(const date::time_zone* zone, std::string_view t) {
  std::optional<date::year_month_day> day;
  if (auto m = read_moment(t)) {
    if (!m->midnight_written()) return Instant{m->instant(), m->nanos};
    day = m->written_date();
  } else {
    day = read_any_plain_date(t);
  }
  if (!day) return std::nullopt;
  auto start = start_of_day(zone, *day);
  if (!start) return std::nullopt;
  return Instant{*start, 0};
}

Instant split(std::chrono::system_clock::time_point now) {
  // Flooring keeps the remainder between 0 and 999,999,999 ns even for a clock before 1970, as
  // Instant's ordering needs.
  const auto seconds = date::floor<std::chrono::seconds>(now);
  return Instant{seconds, std::chrono::nanoseconds{now - seconds}.count()};
}

}  // namespace

std::string local_date_key(std::string_view text, const date::time_zone* zone, int width) {
  const std::string_view t = mq::text::trim_unicode_space(text);
  if (auto m = read_moment(t)) {
    // A midnight-written moment keeps its UTC calendar date (not the date as
    // written: the two differ for positive offsets).
    if (m->midnight_written()) return day_key(utc_date_of(m->instant()), width);
    return day_key(date_of(to_zone_time(zone, m->instant())), width);
  }
  // A zero or negative width becomes 0 before the cast, which would otherwise turn -1 into a huge
  // count.
  return std::string(mq::text::first_chars(t, width > 0 ? static_cast<std::size_t>(width) : 0));
}

std::string format_local_datetime(const date::time_zone* zone, std::string_view text) {
  return format_display(zone, text, WithSeconds::No);
}

std::string format_local_datetime_seconds(const date::time_zone* zone, std::string_view text) {
  return format_display(zone, text, WithSeconds::Yes);
}

std::string format_sri_date_in(const date::time_zone* zone, std::string_view text,
                               std::chrono::system_clock::time_point now) {
  const std::string_view t = mq::text::trim_unicode_space(text);
  if (!t.empty()) {
    if (auto m = read_moment(t)) {
      if (m->midnight_written()) return dmy(m->written_date());
      return dmy(date_of(to_zone_time(zone, m->instant())));
    }
    // Tried before the unchecked rearrangement so that real dates come out padded: 2024-5-1 gives
    // 01/05/2024, where the pieces alone would give 1/5/2024. Day comes first, so 5/1/2024 is 5
    // January.
    if (auto d = read_any_plain_date(t)) return dmy(*d);
    if (auto pieces = rearrange_pieces(t)) return *pieces;
  }
  return dmy(date_of(to_zone_time(zone, date::floor<std::chrono::seconds>(now))));
}

Result<void> validate_emission_date(const date::time_zone* zone, std::string_view text,
                                    DateStrictness strictness,
                                    std::chrono::system_clock::time_point now) {
  const auto instant = emission_instant(zone, mq::text::trim_unicode_space(text));
  if (!instant) {
    if (strictness == DateStrictness::Strict) {
      return Error{"INVALID_INVOICE_DATE", ErrorKind::InvalidArgs};
    }
    return success();
  }
  const Instant current = split(now);
  // Both limits carry the clock's nanoseconds, and the strict comparisons below let the limit
  // itself pass. With the clock at 12:00:00.5, an instant of 12:05:00.5 is accepted and 12:05:00.6
  // is in the future.
  const Instant latest{current.seconds + kFutureTolerance, current.nanos};
  const Instant earliest{current.seconds - kOldestAge, current.nanos};
  if (instant->key() > latest.key()) return Error{"DATE_IN_FUTURE", ErrorKind::InvalidArgs};
  if (instant->key() < earliest.key()) return Error{"DATE_TOO_OLD", ErrorKind::InvalidArgs};
  return success();
}

bool is_valid_date_text(std::string_view text) {
  const std::string_view t = mq::text::trim_unicode_space(text);
  if (read_rfc3339(t)) return true;
  // With exactly ten bytes the pattern can match only a padded month and day; 2024-5-1 has eight
  // and is refused.
  if (t.size() == 10) return read_plain_date(t, DatePattern::YearMonthDay).has_value();
  // The size test also guards the read of t[10]. A "T" there forces a padded date, but the hour
  // may still have one digit.
  if (t.size() > 10 && t[10] == 'T') return read_timestamp_without_offset(t).has_value();
  return false;
}

std::string local_today_in(const date::time_zone* zone, std::chrono::system_clock::time_point now) {
  return day_key(date_of(to_zone_time(zone, date::floor<std::chrono::seconds>(now))),
                 kDayKeyWidth);
}

}  // namespace mq::datetime
