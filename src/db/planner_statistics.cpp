#include "db/planner_statistics.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
#include "core/log/log.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"

namespace mq::db {
namespace {

// A row as ANALYZE would write it for an index with no entries: no rows in
// all and none per value of each of its columns ("0 0 0" for two columns).
// For the partial indexes of the tables named (a JSON array) that have rows
// there, that is, that had entries when they were analysed.
constexpr std::string_view kRecordEmptyPartialIndexes =
    "INSERT INTO sqlite_stat1 (tbl, idx, stat) "
    "SELECT t.value, il.name, '0' || replace(printf('%.*c', (SELECT count(*) FROM pragma_index_info(il.name)), ' '), "
    "' ', ' 0') "
    "FROM json_each(?1) t, pragma_index_list(t.value) il "
    "WHERE il.partial = 1 "
    "AND EXISTS (SELECT 1 FROM sqlite_stat1 s WHERE s.tbl = t.value) "
    "AND NOT EXISTS (SELECT 1 FROM sqlite_stat1 s WHERE s.tbl = t.value AND s.idx = il.name)";

constexpr std::string_view kEveryTable = "SELECT json_group_array(name) FROM sqlite_master WHERE type = 'table'";

// PRAGMA optimize's own statement for a table: ANALYZE "schema"."table",
// each name in double quotes with its own quotes doubled.
std::string analyzed_table(std::string_view statement) {
  std::string name;
  if (statement.size() < 2 || statement.back() != '"') return name;
  const std::size_t open = statement.rfind("\".\"");
  if (open == std::string_view::npos) return name;
  const std::string_view quoted = statement.substr(open + 3, statement.size() - open - 4);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    name += quoted[i];
    if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
  }
  return name;
}

// The text between two `quote`s, each of its own doubled: a name in SQL
// between double quotes, a text between single ones.
std::string in_quotes(std::string_view text, char quote) {
  std::string out(1, quote);
  for (const char ch : text) {
    if (ch == quote) out += quote;
    out += ch;
  }
  out += quote;
  return out;
}

std::string quoted_name(std::string_view name) { return in_quotes(name, '"'); }

// An ANALYZE of a table without rows nor statistics writes nothing, and
// PRAGMA optimize asks for one at every end while such a table is used.
Result<bool> analysis_changes_nothing(Conn& c, const std::string& table) {
  auto stmt = TRY(c.prepare("SELECT NOT EXISTS (SELECT 1 FROM main." + quoted_name(table) +
                            ") AND NOT EXISTS (SELECT 1 FROM sqlite_stat1 WHERE tbl = ?1)"));
  stmt.bind(1, table);
  TRY(stmt.step());
  return stmt.int64(0) != 0;
}

Result<void> record_empty_partial_indexes(Conn& c, const std::string& tables) {
  auto stmt = TRY(c.prepare(kRecordEmptyPartialIndexes));
  stmt.bind(1, tables);
  TRY(stmt.run());
  // Rows written by hand count once the connection reads them again.
  if (c.changes() > 0) TRY(c.exec("ANALYZE sqlite_schema"));
  return success();
}

// The tables' largest rowids are read in one statement (one parse at
// start-up, not one a table), in the order of the names. SQLite's limit on
// the arms of a compound select is 500.
constexpr std::size_t kTablesPerSizeStatement = 400;

Result<std::vector<std::string>> tables_with_rowid(Conn& c) {
  auto stmt = TRY(c.prepare(
      "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND wr = 0 "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
  std::vector<std::string> names;
  while (TRY(stmt.step())) names.push_back(stmt.text(0));
  return names;
}

// A table that looks grown past its statistics, and the rows they name.
struct LooksGrown {
  std::string table;
  std::int64_t known = 0;
};

using RowsNamed = std::map<std::string, std::int64_t, std::less<>>;

// The rows the statistics name for each table, its largest first figure: one
// reading of sqlite_stat1, not one a table.
Result<RowsNamed> rows_named_by_statistics(Conn& c) {
  auto stmt = TRY(c.prepare("SELECT tbl, MAX(CAST(stat AS INTEGER)) FROM sqlite_stat1 GROUP BY tbl"));
  RowsNamed named;
  while (TRY(stmt.step())) named.emplace(stmt.text(0), stmt.int64(1));
  return named;
}

// The tables whose largest rowid reaches the growth their statistics allow.
Result<std::vector<LooksGrown>> tables_that_look_grown(Conn& c, std::span<const std::string> tables,
                                                       const RowsNamed& named) {
  std::string sql;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) sql += " UNION ALL ";
    sql += "SELECT max(rowid) FROM main." + quoted_name(tables[i]);
  }
  auto stmt = TRY(c.prepare(sql));
  std::vector<LooksGrown> found;
  for (const std::string& table : tables) {
    if (!TRY(stmt.step())) break;
    const auto known = named.find(table);
    const std::int64_t rows_known = known == named.end() ? 0 : known->second;
    if (grown_past_statistics(stmt.int64(0), rows_known)) found.push_back(LooksGrown{table, rows_known});
  }
  return found;
}

Result<std::int64_t> counted_rows(Conn& c, const std::string& table) {
  auto stmt = TRY(c.prepare("SELECT count(*) FROM main." + quoted_name(table)));
  TRY(stmt.step());
  return stmt.int64(0);
}

// The file as the stamp names it, when every commit is in the file itself
// (its WAL absent or empty); none otherwise.
struct SettledFile {
  struct stat st {};
  std::string text() const {
    return fmt::format("looked 1 {} {} {} {}.{:09} {}.{:09}\n", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }
};

std::optional<SettledFile> settled_file(const std::string& file) {
  struct stat wal {};
  if (::stat((file + "-wal").c_str(), &wal) == 0 ? wal.st_size != 0 : errno != ENOENT) return std::nullopt;
  SettledFile settled;
  if (::stat(file.c_str(), &settled.st) != 0) return std::nullopt;
  return settled;
}

std::string stamp_text(const std::filesystem::path& stamp) {
  const int fd = ::open(stamp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char buffer[256];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

// Written, then renamed over the last stamp, only when its own change time
// is past the file's: a write to the file after it, in the same tick of the
// system's clock as the file's last change, would otherwise keep its times.
void write_stamp(const std::filesystem::path& stamp, const SettledFile& file) {
  const std::string temp = stamp.native() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string text = file.text();
  struct stat written {};
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool after = whole && ::fstat(fd, &written) == 0 && later(written.st_ctim, file.st.st_ctim) &&
                     later(written.st_ctim, file.st.st_mtim);
  ::close(fd);
  if (!after || ::rename(temp.c_str(), stamp.c_str()) != 0) (void)::unlink(temp.c_str());
}

// Changes with every commit to the main file, by this connection or any
// other, as seen from its last transaction's start.
std::optional<unsigned> data_version(Conn& c) {
  unsigned version = 0;
  if (sqlite3_file_control(c.raw(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
  return version;
}

// The data version an open's look saw the file at, by connection serial.
struct Looks {
  std::mutex mutex;
  std::map<std::uint64_t, unsigned> by_connection;
};

Looks& looks() {
  static Looks* instance = new Looks();
  return *instance;
}

// Inside one read transaction: while it lasts with the WAL empty, its
// snapshot is the file alone, which neither a commit nor a checkpoint can
// change under it. `begin` starts it ("BEGIN IMMEDIATE" also keeps other
// writers out) and `end` ends it, having written nothing; the schema
// cookie's read starts its snapshot.
template <class Seen>
Result<void> in_read_transaction(Conn& c, std::string_view begin, std::string_view end, Seen&& seen) {
  TRY(c.exec(begin));
  auto looked = [&]() -> Result<void> {
    auto cookie = TRY(c.prepare("PRAGMA schema_version"));
    TRY(cookie.step());
    seen();
    return success();
  }();
  auto ended = c.exec(end);
  TRY(looked);
  return ended;
}

}  // namespace

std::filesystem::path statistics_stamp_path(const std::string& database_file) { return database_file + "-stats"; }

Result<std::vector<std::string>> analyze_tables_grown_since_stamp(Conn& c) {
  const std::string file = c.file_name();
  if (file.empty() || c.in_transaction()) return analyze_tables_grown_past_statistics(c);
  std::optional<unsigned> version;
  bool stamped = false;
  TRY(in_read_transaction(c, "SAVEPOINT statistics_stamp", "RELEASE statistics_stamp", [&] {
    version = data_version(c);
    const auto settled = settled_file(file);
    stamped = settled && stamp_text(statistics_stamp_path(file)) == settled->text();
  }));
  if (stamped) return std::vector<std::string>{};
  auto grown = TRY(analyze_tables_grown_past_statistics(c));
  if (version) {
    Looks& l = looks();
    std::lock_guard lock(l.mutex);
    l.by_connection[c.serial()] = *version;
  }
  return grown;
}

void stamp_file_looked_at(Conn& c) noexcept {
  std::optional<unsigned> looked_at;
  {
    Looks& l = looks();
    std::lock_guard lock(l.mutex);
    if (const auto it = l.by_connection.find(c.serial()); it != l.by_connection.end()) {
      looked_at = it->second;
      l.by_connection.erase(it);
    }
  }
  const std::string file = c.file_name();
  if (!looked_at || file.empty() || c.in_transaction()) return;
  // Without a stamp the next open looks.
  try {
    auto stamped = in_read_transaction(c, "BEGIN IMMEDIATE", "ROLLBACK", [&] {
      if (data_version(c) != looked_at) return;
      if (const auto settled = settled_file(file)) write_stamp(statistics_stamp_path(file), *settled);
    });
    if (!stamped.ok()) {
      log::info("app_lib::db", "La próxima apertura revisará el tamaño de las tablas: " + stamped.error().message);
    }
  } catch (...) {
    log::info("app_lib::db", "La próxima apertura revisará el tamaño de las tablas.");
  }
}

Result<void> analyze_all_tables(Conn& c) {
  TRY(c.exec("PRAGMA analysis_limit=1000; ANALYZE;"));
  std::string tables;
  {
    auto every = TRY(c.prepare(kEveryTable));
    TRY(every.step());
    tables = every.text(0);
  }
  return record_empty_partial_indexes(c, tables);
}

Result<void> analyze_due_tables(Conn& c) {
  TRY(c.exec("PRAGMA analysis_limit=1000"));
  // The optimization's debug form (its lowest bit) answers the statements
  // it would run: run here, they tell which tables were analyzed.
  std::vector<std::string> analyses;
  {
    auto due = TRY(c.prepare("PRAGMA optimize(0xffff)"));
    while (TRY(due.step())) analyses.push_back(due.text(0));
  }
  if (analyses.empty()) return success();
  auto tables = json::Json::array();
  for (const auto& analysis : analyses) {
    std::string table = analyzed_table(analysis);
    if (!table.empty() && TRY(analysis_changes_nothing(c, table))) continue;
    TRY(c.exec(analysis));
    if (!table.empty()) tables.push_back(std::move(table));
  }
  if (tables.empty()) return success();
  return record_empty_partial_indexes(c, json::write_value(tables));
}

Result<void> analyze_tables(Conn& c, const std::vector<std::string>& tables) {
  if (tables.empty()) return success();
  TRY(c.exec("PRAGMA analysis_limit=1000"));
  auto names = json::Json::array();
  for (const std::string& table : tables) {
    TRY(c.exec("ANALYZE main." + quoted_name(table)));
    names.push_back(table);
  }
  return record_empty_partial_indexes(c, json::write_value(names));
}

Result<std::vector<std::string>> analyze_tables_grown_past_statistics(Conn& c) {
  std::vector<std::string> grown;
  {
    auto gathered = TRY(c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'"));
    if (!TRY(gathered.step())) return grown;
  }
  const std::vector<std::string> tables = TRY(tables_with_rowid(c));
  const RowsNamed named = TRY(rows_named_by_statistics(c));
  for (std::size_t first = 0; first < tables.size(); first += kTablesPerSizeStatement) {
    const std::size_t count = std::min(kTablesPerSizeStatement, tables.size() - first);
    for (const LooksGrown& looks : TRY(tables_that_look_grown(c, std::span(tables).subspan(first, count), named))) {
      if (grown_past_statistics(TRY(counted_rows(c, looks.table)), looks.known)) grown.push_back(looks.table);
    }
  }
  TRY(analyze_tables(c, grown));
  return grown;
}

}  // namespace mq::db
