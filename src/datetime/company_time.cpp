#include "datetime/company_time.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "datetime/local_time.hpp"
#include "core/text/utf8.hpp"
#include "core/time/clock.hpp"
#include "datetime/zone.hpp"
#include "datetime/zone_cache.hpp"

namespace mq::datetime {
namespace {

// Runs once per row of the queries that use it: no database access, only the
// cache's reader lock. Nothing may escape into SQLite.
template <int Width>
void day_key_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  try {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
      sqlite3_result_null(ctx);
      return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!bytes) {  // SQLite could not allocate the text
      sqlite3_result_error_nomem(ctx);
      return;
    }
    const std::string_view raw(bytes, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    // Rows in a row often carry the same moment (the lines of one sale): the
    // thread's last answer is given again for the same zone and text.
    struct LastKey {
      bool known = false;
      const date::time_zone* zone = nullptr;
      std::string text;
      std::string key;
    };
    thread_local LastKey last;
    const date::time_zone* zone = cached_zone();
    if (!last.known || last.zone != zone || last.text != raw) {
      last.known = false;
      // Stored dates are ASCII, which the repair leaves as it is: copied
      // only when some byte may need it.
      const bool ascii = std::all_of(raw.begin(), raw.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
      last.key = ascii ? local_date_key(raw, zone, Width) : local_date_key(text::repair_utf8(raw), zone, Width);
      last.text.assign(raw);
      last.zone = zone;
      last.known = true;
    }
    sqlite3_result_text(ctx, last.key.data(), static_cast<int>(last.key.size()), SQLITE_TRANSIENT);
  } catch (...) {
    // Copying the text is the only step that can throw (out of memory).
    sqlite3_result_error_nomem(ctx);
  }
}

using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

Result<void> register_function(db::Conn& c, const char* name, SqlFunction body) {
  // Not deterministic: the answer follows the cached zone, which can change
  // between two statements.
  const int rc = sqlite3_create_function_v2(c.raw(), name, 1, SQLITE_UTF8, nullptr, body, nullptr,
                                            nullptr, nullptr);
  if (rc != SQLITE_OK) return db::db_error(c, "Error registrando la función de hora de la empresa");
  return success();
}

// The session's zone name; empty (the default zone) without a session or
// when it cannot be read.
std::string session_zone_name(db::Conn& c) {
  auto stmt = c.prepare("SELECT timezone FROM auth_session WHERE id = 1");
  if (!stmt.ok()) return {};
  auto row = stmt->step();
  if (!row.ok() || !row.value()) return {};
  return stmt->text(0);
}

}  // namespace

const date::time_zone* company_timezone(db::Conn& c) { return zone_or_default(session_zone_name(c)); }

std::string local_today(db::Conn& c) { return local_today_in(company_timezone(c), time::now()); }

std::string format_sri_date(db::Conn& c, std::string_view text) {
  return format_sri_date_in(company_timezone(c), text, std::chrono::system_clock::now());
}

std::string format_local_datetime_locked(db::Database& db, std::string_view text) {
  const date::time_zone* zone = nullptr;
  {
    auto guard = db.lock();
    zone = company_timezone(guard.conn());
  }
  return format_local_datetime(zone, text);
}

Result<void> register_local_time_functions(db::Conn& c) {
  TRY(register_function(c, "local_day", &day_key_function<kDayKeyWidth>));
  TRY(register_function(c, "local_month", &day_key_function<kMonthKeyWidth>));
  return success();
}

void refresh_timezone_cache(db::Conn& c) { store_cached_zone_name(session_zone_name(c)); }

}  // namespace mq::datetime
