// Company time zones: lookup by exact IANA name with a fixed default, and the
// two conversions the company-time functions need. Zones come from the
// system's tz database.
#pragma once

#include <optional>
#include <string_view>

#include <date/date.h>
#include <date/tz.h>

namespace mq::datetime {

// America/Guayaquil. Null only when the system has no tz database at all;
// every function here then treats a null zone as a fixed UTC-05:00.
const date::time_zone* default_zone();

// The zone with exactly this IANA name (case-sensitive) after trimming white
// space; the default zone for anything else (empty, misspelled, other case,
// an offset such as "UTC-5"). Never throws.
const date::time_zone* zone_or_default(std::string_view name);

// Wall-clock time in the zone at an instant.
date::local_seconds to_zone_time(const date::time_zone* zone, date::sys_seconds instant);

// The instant the date begins (00:00) in the zone, or nothing when the zone's
// clock skips or repeats that midnight.
std::optional<date::sys_seconds> start_of_day(const date::time_zone* zone,
                                              date::year_month_day day);

}  // namespace mq::datetime
