// The diagnostic tables every snapshot carries: counters, sync settings,
// newest errors, print events, unsettled outbox events and log tails.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/failure/failure.hpp"
#include "core/time/clock.hpp"
#include "core/text/utf8.hpp"
#include "error_log/scoped_select.hpp"
#include "support_data/sanitize.hpp"
#include "support_data/snapshot_files.hpp"
#include "support_data/sync_report.hpp"

namespace mq::support_data {
namespace {

namespace fs = std::filesystem;

// Fills the diagnostic tables of the work file from the source database and the log folder.
// write_support_summary creates its fixed tables in one transaction, then adds the sync report,
// the sync settings, the counters, the rows chosen by kCopies and, for a single company, the ends
// of the log files. Missing settings or source tables leave gaps or empty tables instead of
// stopping the work, while a failed insert or a passed deadline ends it before the commit. Stored
// values and log lines go through redacted_text on their way in.
constexpr std::uint64_t kLogBudget = 2'097'152;

// SQLite numbers parameters from 1, so values[0] goes to ?1. Numbers arrive as text too, and a
// column declared INTEGER turns "12" into 12 when it is stored.
Result<void> insert_row(db::Conn& c, std::string_view sql, const std::vector<std::optional<std::string>>& values) {
  auto st = TRY(c.prepare(sql));
  for (std::size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i + 1), values[i]);
  if (auto done = st.run(); !done.ok()) return std::move(done).error();
  return success();
}

// A statement that cannot be prepared, a failed step and an answer without rows all give "", so a
// database lacking the table still gets its counters. The text is built while the statement is
// alive, since the column value belongs to it.
std::string first_value_text(db::Conn& c, std::string_view sql, std::optional<std::int64_t> company_id) {
  auto st = c.prepare(sql);
  if (!st.ok()) return {};
  if (company_id) st.value().bind(1, *company_id);
  auto row = st.value().step();
  if (!row.ok() || !row.value()) return {};
  return sql_value_to_text(sqlite3_column_value(st.value().raw(), 0));
}

std::string support_column_type(std::string_view column) {
  return column == "attempts" || column == "occurrences" || column == "items_count" ? "INTEGER" : "TEXT";
}

// The names, columns and condition become part of SQL text and are not bound, so they must stay
// constants of the program.
struct TableCopy {
  std::string_view source;
  std::string_view target;
  std::string_view columns;
  std::string_view condition;
  std::int64_t limit;
};

// The condition 1=1 filters nothing. For sync_events, a pending event with 0 attempts is copied
// and an applied one with 3 is not; a status in neither list is copied once attempts is above 0.
constexpr std::array<TableCopy, 3> kCopies = {{
    {"error_log_local", "support_errors",
     "occurred_local, occurred_at, level, source, scope, code, message, occurrences, last_seen_at, app_version, "
     "context_json",
     "1=1", 300},
    {"print_events_local", "support_print_events",
     "received_at, status, origen, os_printer_name, items_count, error, detalle", "1=1", 200},
    {"sync_events", "support_sync_events",
     "event_id, type, status, attempts, error_message, local_entity_id, created_at, updated_at, next_retry_at, "
     "device_id",
     "status NOT IN ('applied','synced','done','dismissed','skipped') AND (status IN "
     "('pending','failed','failed_permanent') OR attempts>0)",
     500},
}};

std::vector<std::string> split_columns(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const auto comma = list.find(',', start);
    std::string_view piece = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

// The target is created before the source table is looked up, so a source without that table still
// yields an empty one. The same column list builds the definitions, the marks and the SELECT,
// which keeps each value in its own column.
Result<void> copy_support_table(db::Conn& source, db::Conn& work, const TableCopy& copy, std::int64_t company_id) {
  const auto columns = split_columns(copy.columns);
  std::string defs;
  std::string marks;
  for (const auto& col : columns) {
    if (!defs.empty()) {
      defs += ',';
      marks += ',';
    }
    defs += col + " " + support_column_type(col);
    marks += '?';
  }
  TRY(exec_sql(work, "CREATE TABLE " + std::string(copy.target) + " (" + defs + ")"));
  {
    auto st = TRY(source.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)"));
    st.bind(1, copy.source);
    if (!TRY(st.step()) || st.int64(0) == 0) return success();
  }
  auto read = TRY(source.prepare(
      error_log::scoped_select_sql(source, copy.source, copy.columns, copy.condition, copy.limit, company_id)));
  const std::string insert = "INSERT INTO " + std::string(copy.target) + " VALUES(" + marks + ")";
  while (true) {
    auto row = read.step();
    if (!row.ok()) return row.error();
    if (!row.value()) break;
    std::vector<std::optional<std::string>> values;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      // NULL is kept apart here because sql_value_to_text would turn it into "", the same as an
      // empty text.
      if (read.is_null(i)) {
        values.emplace_back();
      } else {
        values.emplace_back(redacted_text(sql_value_to_text(sqlite3_column_value(read.raw(), i))));
      }
    }
    TRY(insert_row(work, insert, values));
  }
  return success();
}

bool log_file_name(const std::string& name) {
  if (name == "crash.log" || name == "merquelia.log") return true;
  if (name.starts_with("merquelia_") && name.ends_with(".log")) return true;
  return name.starts_with("merquelia.log.") && name.size() > 13;
}

// Lower ranks are read first and so draw on the budget first. Names of equal rank sort as text,
// which puts a suffix of 10 before 2.
int log_file_rank(const std::string& name) {
  if (name == "crash.log") return 0;
  return name == "merquelia.log" ? 1 : 2;
}

// The text after the last newline is always a line of its own: "a\nb\n" gives "a", "b" and "", and
// an empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

Result<void> collect_log_lines(db::Conn& work, const fs::path& log_dir, const Deadline& deadline) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be listed ends the loop through ec; with no names collected, the log
  // table stays empty and the call succeeds.
  for (fs::directory_iterator it(log_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (log_file_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int ra = log_file_rank(a);
    const int rb = log_file_rank(b);
    return ra != rb ? ra < rb : a < b;
  });
  std::uint64_t budget = kLogBudget;
  // Each file gets an equal part so that one large log cannot crowd out the rest: with 4 files,
  // 524,288 bytes each. The max avoids dividing by zero when there are none.
  const std::uint64_t share = kLogBudget / std::max<std::uint64_t>(1, names.size());
  for (const auto& name : names) {
    if (deadline.passed()) return Error{"SNAPSHOT_FAILED"};
    if (budget == 0) continue;
    std::ifstream file(log_dir / name, std::ios::binary);
    if (!file) continue;
    std::error_code size_ec;
    const std::uint64_t size = fs::file_size(log_dir / name, size_ec);
    if (size_ec) return system_failure(size_ec);
    // Only the newest end is read. For a file of 1,000,000 bytes and a share of 524,288, reading
    // starts at byte 475,712. If the file shrinks after it was measured, the read comes up short
    // and the call fails.
    const std::uint64_t take = std::min({budget, share, size});
    std::string bytes(take, '\0');
    file.seekg(static_cast<std::streamoff>(size - take));
    file.read(bytes.data(), static_cast<std::streamsize>(take));
    if (!file) return Error{"No se pudo leer " + name + "."};
    // A cut usually lands inside a line, so everything up to the first newline goes. Half a line
    // could have lost the name by which its secret is recognised. With no newline in the piece,
    // nothing of it is kept.
    if (take < size) {
      const auto nl = bytes.find('\n');
      bytes.erase(0, nl == std::string::npos ? bytes.size() : nl + 1);
    }
    // Numbers count from the first kept line, not from the start of the file.
    std::int64_t line_no = 0;
    for (const auto& piece : split_lines(text::repair_utf8(bytes))) {
      std::string line = redacted_text(piece);
      // The size is that of the redacted line, which is what gets stored. A line that does not fit
      // ends this file, but later files may still use what is left of the budget.
      if (line.size() > budget) break;
      TRY(insert_row(work, "INSERT INTO support_log_lines VALUES(?1,?2,?3)",
                     {name, std::to_string(++line_no), line}));
      budget -= line.size();
    }
  }
  return success();
}

}  // namespace

// The counters can overlap: a pending event with 5 attempts is in both pending_events and
// failed_events. Counts without a match give "0" and dates give "", as does any counter whose
// statement fails.
std::vector<std::pair<std::string, std::string>> support_sync_counters(db::Conn& c, std::int64_t company_id) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("pending_events",
                   first_value_text(c, "SELECT COUNT(*) FROM sync_events WHERE empresa_id=?1 AND status='pending'",
                                    company_id));
  out.emplace_back("failed_events",
                   first_value_text(c,
                                    "SELECT COUNT(*) FROM sync_events WHERE empresa_id=?1 AND status NOT IN "
                                    "('applied','synced','done','dismissed','skipped') AND (status IN "
                                    "('failed','failed_permanent') OR attempts>=5)",
                                    company_id));
  out.emplace_back("oldest_pending_at",
                   first_value_text(c, "SELECT MIN(created_at) FROM sync_events WHERE empresa_id=?1 AND status='pending'",
                                    company_id));
  out.emplace_back("last_push_ok_at",
                   first_value_text(c,
                                    "SELECT MAX(updated_at) FROM sync_events WHERE empresa_id=?1 AND status IN "
                                    "('applied','synced','done')",
                                    company_id));
  std::string last_pull;
  if (auto st = c.prepare("SELECT value FROM app_meta WHERE key='last_pull_finished_at'"); st.ok()) {
    auto row = st.value().step();
    if (row.ok() && row.value() && st.value().column_type(0) == db::ColType::Text) last_pull = st.value().text(0);
  }
  out.emplace_back("last_pull_ok_at", std::move(last_pull));
  return out;
}

Result<void> write_support_summary(db::Conn& source, db::Conn& work, std::int64_t company_id,
                                   const std::optional<fs::path>& log_dir, bool multi_company,
                                   const Deadline& deadline) {
  if (deadline.passed()) return Error{"SNAPSHOT_FAILED"};
  // All tables are filled within this transaction. An early return leaves it uncommitted, so
  // closing the connection rolls it back and no half-filled tables remain in the work file.
  TRY(exec_sql(work,
              "BEGIN;"
              "CREATE TABLE support_summary (line_no INTEGER, text TEXT);"
              "CREATE TABLE support_counters (key TEXT, value TEXT);"
              "CREATE TABLE support_meta (key TEXT, value TEXT);"
              "CREATE TABLE support_log_lines (source TEXT, line_no INTEGER, text TEXT);"));
  const std::string flag = multi_company ? "true" : "false";
  std::int64_t line_no = 0;
  for (const auto& piece : split_lines(sync_report_for_support(source, time::now(), company_id))) {
    TRY(insert_row(work, "INSERT INTO support_summary VALUES(?1,?2)", {std::to_string(++line_no), piece}));
  }
  // Continues the report's numbering: after 12 report lines, this one is 13.
  TRY(insert_row(work, "INSERT INTO support_summary VALUES(?1,?2)",
                 {std::to_string(++line_no), "multi_company=" + flag + "; logs_omitted=" + flag}));
  for (const auto& key : sync_state_keys(company_id)) {
    auto st = source.prepare("SELECT value FROM app_meta WHERE key=?1");
    if (!st.ok()) continue;
    st.value().bind(1, key);
    auto row = st.value().step();
    // A setting that is absent, unreadable or not stored as text is left out, so support_meta may
    // have fewer rows than there are keys.
    if (!row.ok() || !row.value() || st.value().column_type(0) != db::ColType::Text) continue;
    TRY(insert_row(work, "INSERT INTO support_meta VALUES(?1,?2)", {key, redacted_text(st.value().text(0))}));
  }
  auto counters = support_sync_counters(source, company_id);
  counters.emplace_back("multi_company", flag);
  counters.emplace_back("logs_omitted", flag);
  for (const auto& [key, value] : counters) {
    TRY(insert_row(work, "INSERT INTO support_counters VALUES(?1,?2)", {key, redacted_text(value)}));
  }
  for (const auto& copy : kCopies) TRY(copy_support_table(source, work, copy, company_id));
  if (log_dir && !multi_company) TRY(collect_log_lines(work, *log_dir, deadline));
  // The commit must come before the work file is written out, because VACUUM INTO cannot run
  // inside a transaction.
  TRY(exec_sql(work, "COMMIT"));
  return success();
}

}  // namespace mq::support_data
