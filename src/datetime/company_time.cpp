#include "datetime/company_time.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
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

// The key of a moment text. Rows in a row often carry the same moment (the
// lines of one sale): the thread's last answer is given again for the same
// zone and text. The reference holds until the thread's next call.
template <int Width>
const std::string& cached_day_key(std::string_view raw) {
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
  return last.key;
}

// The text of a TEXT value; nullopt for any other type, and for a text
// SQLite could not give (out of memory), which `nomem` then reports.
std::optional<std::string_view> text_value(sqlite3_value* value, bool& nomem) {
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!bytes) {
    nomem = true;
    return std::nullopt;
  }
  return std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// Runs once per row of the queries that use it: no database access, only the
// cache's reader lock. Nothing may escape into SQLite.
template <int Width>
void day_key_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  try {
    bool nomem = false;
    const auto raw = text_value(argv[0], nomem);
    if (nomem) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
    if (!raw) {
      sqlite3_result_null(ctx);
      return;
    }
    const std::string& key = cached_day_key<Width>(*raw);
    // Given as NUL-terminated, SQLite keeps the terminator with its copy;
    // given by length, it reallocates the copy to add one each time the
    // text is read. A key holding a NUL is given by its length.
    const bool terminated = key.find('\0') == std::string::npos;
    sqlite3_result_text(ctx, key.c_str(), terminated ? -1 : static_cast<int>(key.size()), SQLITE_TRANSIENT);
  } catch (...) {
    // Copying the text is the only step that can throw (out of memory).
    sqlite3_result_error_nomem(ctx);
  }
}

// "YYYY-MM-DD" at the start, digits and dashes byte by byte: what
// GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' matches in a text.
bool starts_with_day(std::string_view t) {
  if (t.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const char ch = t[i];
    const bool dash = i == 4 || i == 7;
    if (dash ? ch != '-' : (ch < '0' || ch > '9')) return false;
  }
  return true;
}

// local_day_within(x, from, to, inner_from, inner_to): the reports' period
// test in one call, the answer of
//   (x GLOB 'YYYY-MM-DD*' AND x >= inner_from AND x < inner_to)
//   OR local_day(x) BETWEEN from AND to
// without the zone's work for a dated text between the inner bounds, and
// without the pattern's character-by-character reading. NULL for x not a
// text, as that expression gives; the bounds must be texts.
void local_day_within_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  try {
    bool nomem = false;
    const auto x = text_value(argv[0], nomem);
    std::optional<std::string_view> bounds[4];
    for (int i = 0; i < 4; ++i) bounds[i] = text_value(argv[i + 1], nomem);
    if (nomem) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
    if (!bounds[0] || !bounds[1] || !bounds[2] || !bounds[3]) {
      sqlite3_result_error(ctx, "local_day_within: los límites del periodo deben ser textos", -1);
      sqlite3_result_error_code(ctx, db::kProgramFunctionRefusal);
      return;
    }
    if (!x) {
      sqlite3_result_null(ctx);
      return;
    }
    // Texts compare as SQLite's BINARY collation does: bytes, then length.
    if (starts_with_day(*x) && *x >= *bounds[2] && *x < *bounds[3]) {
      sqlite3_result_int(ctx, 1);
      return;
    }
    const std::string_view key = cached_day_key<kDayKeyWidth>(*x);
    sqlite3_result_int(ctx, key >= *bounds[0] && key <= *bounds[1] ? 1 : 0);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

Result<void> register_function(db::Conn& c, const char* name, int arity, SqlFunction body) {
  // Not deterministic: the answer follows the cached zone, which can change
  // between two statements.
  const int rc = sqlite3_create_function_v2(c.raw(), name, arity, SQLITE_UTF8, nullptr, body, nullptr,
                                            nullptr, nullptr);
  if (rc != SQLITE_OK) return db::db_error(c, "Error registrando la función de hora de la empresa");
  return success();
}

// The session's zone name; empty (the default zone) without a session.
Result<std::string> read_session_zone_name(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo la zona horaria de la empresa";
  auto stmt = c.prepare("SELECT timezone FROM auth_session WHERE id = 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::string{};
  return stmt->text(0);
}

}  // namespace

Result<const date::time_zone*> read_company_timezone(db::Conn& c) {
  return zone_or_default(TRY(read_session_zone_name(c)));
}

Result<std::string> local_today(db::Conn& c) { return local_today_in(TRY(read_company_timezone(c)), time::now()); }

Result<std::string> format_sri_date(db::Conn& c, std::string_view text) {
  return format_sri_date_in(TRY(read_company_timezone(c)), text, std::chrono::system_clock::now());
}

std::string local_key_as_sql(std::string_view text, int width) {
  return width == kMonthKeyWidth ? cached_day_key<kMonthKeyWidth>(text) : cached_day_key<kDayKeyWidth>(text);
}

Result<void> register_local_time_functions(db::Conn& c) {
  TRY(register_function(c, "local_day", 1, &day_key_function<kDayKeyWidth>));
  TRY(register_function(c, "local_month", 1, &day_key_function<kMonthKeyWidth>));
  TRY(register_function(c, "local_day_within", 5, &local_day_within_function));
  return success();
}

Result<void> refresh_timezone_cache(db::Conn& c) {
  store_cached_zone_name(TRY(read_session_zone_name(c)));
  return success();
}

}  // namespace mq::datetime
