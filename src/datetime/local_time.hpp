// Days and times in the company's zone, from the moment texts the database
// stores. Pure functions: the zone and the current time come from the caller.
//
// A moment written as exactly midnight stands for a calendar date and is not
// moved into the zone; every other moment is converted from its instant.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "core/result.hpp"

namespace mq::datetime {

// Width of a day key: "%Y-%m-%d" or "%Y-%m".
inline constexpr int kDayKeyWidth = 10;
inline constexpr int kMonthKeyWidth = 7;

// The company day ("%Y-%m-%d", width 10) or month ("%Y-%m", width 7) of a
// moment text. A text that is no moment gives its first `width` characters
// (not bytes), trimmed, so a plain date 2024-05-01 gives 2024-05-01 and 2024-05.
std::string local_date_key(std::string_view text, const date::time_zone* zone, int width);

// "%d/%m/%Y %H:%M" in the zone. A midnight-written moment or a plain
// "%Y-%m-%d" date gives "%d/%m/%Y" alone; blank text gives ""; any other text
// comes back trimmed and otherwise unchanged.
std::string format_local_datetime(const date::time_zone* zone, std::string_view text);

// As format_local_datetime, with seconds: "%d/%m/%Y %H:%M:%S".
std::string format_local_datetime_seconds(const date::time_zone* zone, std::string_view text);

// The SRI date "%d/%m/%Y" of a moment or date text. Plain dates may be
// written %Y-%m-%d, %d/%m/%Y or %d-%m-%Y. Other texts of three pieces split
// at "-" (else "/") with a four-byte year first or last are rearranged as they
// are, unchecked. Blank or unreadable text gives today in the zone.
std::string format_sri_date_in(const date::time_zone* zone, std::string_view text,
                               std::chrono::system_clock::time_point now);

enum class DateStrictness { Strict, Lenient };

// Checks an invoice emission date against `now`: at most 300 s ahead
// ("DATE_IN_FUTURE") and at most 90 days behind ("DATE_TOO_OLD"), both limits
// inclusive. A date alone stands for its start in the zone. Unreadable text
// (including a date whose midnight the zone skips or repeats) is
// "INVALID_INVOICE_DATE" when strict and accepted unchecked when lenient.
Result<void> validate_emission_date(const date::time_zone* zone, std::string_view text,
                                    DateStrictness strictness,
                                    std::chrono::system_clock::time_point now);

// Whether a typed emission date is acceptable: an RFC 3339 timestamp, a
// "%Y-%m-%d" date of exactly 10 bytes, or an offset-less timestamp with "T"
// at byte 10. An offset-less timestamp with a blank separator is refused here
// although validate_emission_date reads it.
bool is_valid_date_text(std::string_view text);

// Today in the zone, "%Y-%m-%d".
std::string local_today_in(const date::time_zone* zone, std::chrono::system_clock::time_point now);

}  // namespace mq::datetime
