// The company's time zone as the session stores it, and the SQL functions
// local_day and local_month that group and filter by the company's calendar.
#pragma once

#include <string>
#include <string_view>

#include <date/tz.h>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::datetime {

// The zone named in the session row (auth_session.timezone, id 1), or the
// default zone when there is no row or the value is NULL or unknown. A failed
// read is an error, never the default zone: a day, a document date or a
// printed time worked out in the wrong zone cannot be taken back.
Result<const date::time_zone*> read_company_timezone(db::Conn& c);

// Today in the company zone, "%Y-%m-%d", from the settable clock and the
// session on every call.
Result<std::string> local_today(db::Conn& c);

// format_sri_date_in with the company zone and the current time.
Result<std::string> format_sri_date(db::Conn& c, std::string_view text);

// Registers local_day(x), local_month(x) and the reports' period test
// local_day_within(x, from, to, inner_from, inner_to) on the connection, in
// that order; the first registration error is returned.
Result<void> register_local_time_functions(db::Conn& c);

// The key local_day (width kDayKeyWidth) or local_month (kMonthKeyWidth)
// gives for a text, in the zone those functions use: for a reader that keys
// rows itself and works the key out only when the text changes.
std::string local_key_as_sql(std::string_view text, int width);

// Reads the session's zone name and stores it for the SQL functions, which
// look the zone up at their first use (store_cached_zone_name). The database
// is read before the cache's lock is taken; a failed read leaves the cache as
// it was and is the caller's error.
Result<void> refresh_timezone_cache(db::Conn& c);

}  // namespace mq::datetime
