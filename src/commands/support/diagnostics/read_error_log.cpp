/*
 * Answers two questions about the local error log: how much it holds and what its latest rows say.
 * The summary adds up occurrences in the table under one read guard, then copies in the failure
 * counters, which come from the process and not from the database. The listing reads rows newest
 * first, up to a bounded number. Database failures from the statements are returned under one
 * shared context text.
 */
#include <algorithm>

#include "commands/support/diagnostics/operations.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::diagnostics {
namespace {

constexpr std::string_view kContext = "Error leyendo el registro de errores";

// SUM over no rows is NULL in SQL, so the statements passed here wrap it in COALESCE and an empty
// table reads as 0.
Result<std::int64_t> sum_of(db::Conn& c, std::string_view sql) {
  auto row = db::query_row(c, sql);
  if (!row.ok()) return db::db_error(kContext, row.error());
  auto value = db::read_int(*row, 0);
  if (!value.ok()) return db::db_error(kContext, value.error());
  return *value;
}

}  // namespace

Result<ErrorLogSummary> summarize_error_log(db::Database& db, const error_log::ErrorLogCounters& counters) {
  ErrorLogSummary summary;
  {
    // The three sums and the newest row are read under this one guard, which the inner block
    // releases before the counters are copied.
    auto guard = TRY(db.read());
    db::Conn& c = guard.conn();
    summary.total = TRY(sum_of(c, "SELECT COALESCE(SUM(occurrences), 0) FROM error_log_local"));
    summary.errores =
        TRY(sum_of(c, "SELECT COALESCE(SUM(occurrences), 0) FROM error_log_local WHERE level = 'error'"));
    summary.avisos =
        TRY(sum_of(c, "SELECT COALESCE(SUM(occurrences), 0) FROM error_log_local WHERE level = 'warn'"));
    // An empty table has no newest row: null.
    auto row = db::query_row(c, "SELECT occurred_local FROM error_log_local ORDER BY id DESC LIMIT 1");
    if (row.ok()) {
      auto newest = db::read_opt_text(*row, 0);
      if (!newest.ok()) return db::db_error(kContext, newest.error());
      summary.ultimo = std::move(newest).value();
    } else if (row.error().kind != ErrorKind::NotFound) {
      return db::db_error(kContext, row.error());
    }
  }
  summary.escrituras_fallidas = counters.write_failures;
  summary.descartados = counters.dropped_events;
  return summary;
}

Result<ErrorLogSummary> error_log_summary(db::Database& db) {
  return summarize_error_log(db, error_log::process_error_log().counters());
}

Result<std::vector<ErrorLogEntry>> list_error_events(db::Database& db, std::optional<std::int64_t> limit) {
  // No limit gives 100, while 0 or -5 becomes 1 and 1000 becomes 300. SQLite takes a negative
  // LIMIT as no limit at all, so the lower bound matters too.
  const std::int64_t n = limit ? std::clamp<std::int64_t>(*limit, 1, 300) : 100;
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  auto stmt = c.prepare(
      "SELECT id, occurred_at, occurred_local, level, source, scope, code, message, context_json, occurrences, "
      "last_seen_at, app_version FROM error_log_local ORDER BY id DESC LIMIT ?1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, n);
  auto entries = db::read_remaining_records<ErrorLogEntry>(*stmt);
  if (!entries.ok()) return db::db_error(kContext, entries.error());
  return entries;
}

}  // namespace mq::diagnostics
