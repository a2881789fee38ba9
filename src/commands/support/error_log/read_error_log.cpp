#include <algorithm>

#include "commands/support/error_log/operations.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_read.hpp"

namespace mq::error_log {
namespace {

std::int64_t sum_or_zero(db::Conn& c, std::string_view sql) {
  auto row = db::query_row(c, sql);
  if (!row.ok()) return 0;
  auto value = db::read_int(*row, 0);
  return value.ok() ? *value : 0;
}

Result<ErrorLogEntry> read_entry(const db::Stmt& s) {
  ErrorLogEntry e;
  e.id = TRY(db::read_int(s, 0));
  e.occurred_at = TRY(db::read_text(s, 1));
  e.occurred_local = TRY(db::read_opt_text(s, 2));
  e.level = TRY(db::read_text(s, 3));
  e.source = TRY(db::read_text(s, 4));
  e.scope = TRY(db::read_text(s, 5));
  e.code = TRY(db::read_opt_text(s, 6));
  e.message = TRY(db::read_text(s, 7));
  e.context_json = TRY(db::read_opt_text(s, 8));
  e.occurrences = TRY(db::read_int(s, 9));
  e.last_seen_at = TRY(db::read_text(s, 10));
  e.app_version = TRY(db::read_text(s, 11));
  return e;
}

}  // namespace

ErrorLogSummary summarize_error_log(db::Database& db, const ErrorLogCounters& counters) {
  ErrorLogSummary summary;
  {
    auto guard = db.lock();
    db::Conn& c = guard.conn();
    summary.total = sum_or_zero(c, "SELECT COALESCE(SUM(occurrences), 0) FROM error_log_local");
    summary.errores =
        sum_or_zero(c, "SELECT COALESCE(SUM(occurrences), 0) FROM error_log_local WHERE level = 'error'");
    summary.avisos =
        sum_or_zero(c, "SELECT COALESCE(SUM(occurrences), 0) FROM error_log_local WHERE level = 'warn'");
    if (auto row = db::query_row(c, "SELECT occurred_local FROM error_log_local ORDER BY id DESC LIMIT 1");
        row.ok()) {
      if (auto newest = db::read_opt_text(*row, 0); newest.ok()) summary.ultimo = std::move(newest).value();
    }
  }
  summary.escrituras_fallidas = counters.write_failures;
  summary.descartados = counters.dropped_events;
  return summary;
}

ErrorLogSummary error_log_summary(db::Database& db) {
  return summarize_error_log(db, process_error_log().counters());
}

Result<std::vector<ErrorLogEntry>> list_error_events(db::Database& db, std::optional<std::int64_t> limit) {
  const std::int64_t n = limit ? std::clamp<std::int64_t>(*limit, 1, 300) : 100;
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  auto stmt = TRY(c.prepare(
      "SELECT id, occurred_at, occurred_local, level, source, scope, code, message, context_json, occurrences, "
      "last_seen_at, app_version FROM error_log_local ORDER BY id DESC LIMIT ?1"));
  stmt.bind(1, n);
  std::vector<ErrorLogEntry> entries;
  while (TRY(stmt.step())) entries.push_back(TRY(read_entry(stmt)));
  return entries;
}

}  // namespace mq::error_log
