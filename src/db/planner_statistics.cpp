#include "db/planner_statistics.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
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

std::string quoted_name(std::string_view name) {
  std::string quoted = "\"";
  for (const char ch : name) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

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

}  // namespace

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

}  // namespace mq::db
