// Moments as text. Stored times are RFC 3339 UTC texts compared as text, so
// every writer goes through to_rfc3339 and every one gives the same shape.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/time/clock.hpp"

namespace mq::time {

// "2025-03-01T14:05:09.123456700+00:00": the fraction has the fewest of 3, 6
// or 9 digits that show it exactly and is left out when zero; the offset is
// always "+00:00", never "Z". Texts of one shape sort in time order.
std::string to_rfc3339(TimePoint t);

// to_rfc3339(now()).
std::string now_rfc3339();

// Reads a date, "T", "t" or a blank, a time with seconds, an optional fraction
// of 1 to 9 digits, and "Z", "z" or a "+HH:MM"/"-HH:MM" offset. Nothing may
// surround it. nullopt for anything else, impossible dates (2025-02-30)
// and times (24:00:00, a 60th second) included, and instants the clock
// cannot hold (before 1677-09-21 or after 2262-04-11, such as the
// "0001-01-01T00:00:00Z" some systems send for "no date").
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" in UTC, the form of SQLite's datetime('now'), for
// times compared inside SQL. The fraction is dropped.
std::string sqlite_datetime(TimePoint t);

}  // namespace mq::time
