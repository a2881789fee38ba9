// Reading the moment texts the database stores: RFC 3339 timestamps with an
// offset, timestamps without one (always meant as UTC) and plain dates. Every
// company-time function reads through here, in the same order.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <date/date.h>

namespace mq::datetime {

// A timestamp as written. Without an offset the wall-clock time is UTC.
struct Moment {
  bool has_offset = false;
  date::local_seconds written{};   // wall-clock date and time as written
  std::chrono::seconds offset{0};  // the written offset; zero without one
  std::int32_t nanos = 0;          // fraction of a second; only with an offset

  date::sys_seconds instant() const {
    return date::sys_seconds{written.time_since_epoch() - offset};
  }
  date::year_month_day written_date() const {
    return date::year_month_day{date::floor<date::days>(written)};
  }
  // Written as exactly 00:00:00 with no fraction (a zero fraction counts as
  // none): the text stands for a calendar date, not an instant.
  bool midnight_written() const {
    return nanos == 0 && written == date::floor<date::days>(written);
  }
};

// RFC 3339: date, "T", "t" or a blank, time with seconds, optional fraction,
// then "Z", "z" or ±hh:mm. The whole text must match.
std::optional<Moment> read_rfc3339(std::string_view text);

// "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M",
// in that order. A fraction of a second matches none of them.
std::optional<Moment> read_timestamp_without_offset(std::string_view text);

// read_rfc3339, else read_timestamp_without_offset.
std::optional<Moment> read_moment(std::string_view text);

// Plain-date patterns. The year has four digits, day and month one or two.
enum class DatePattern {
  YearMonthDay,    // %Y-%m-%d
  DayMonthYear,    // %d/%m/%Y
  DayMonthYearDash // %d-%m-%Y
};

std::optional<date::year_month_day> read_plain_date(std::string_view text, DatePattern pattern);

// The three plain-date patterns in the order above.
std::optional<date::year_month_day> read_any_plain_date(std::string_view text);

}  // namespace mq::datetime
