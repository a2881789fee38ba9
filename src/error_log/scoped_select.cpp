/*
 * Builds the text of a newest-rows query, first reading the table's column list from SQLite to
 * decide whether the company filter applies.
 */
#include "error_log/scoped_select.hpp"

#include <fmt/format.h>

#include "core/db/conn.hpp"

namespace mq::error_log {

std::string company_scope_clause(db::Conn& c, std::string_view table, std::int64_t company_id) {
  std::string quoted = "\"";
  // Doubling an inner quote keeps the name a single identifier: a"b becomes "a""b".
  for (const char ch : table) {
    quoted += ch;
    if (ch == '"') quoted += '"';
  }
  quoted += '"';
  auto st = c.prepare("PRAGMA table_info(" + quoted + ")");
  if (!st.ok()) return "1=1";
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) break;
    // Field 1 of a table_info row is the column's name.
    if (st->text(1) == "empresa_id") return fmt::format("empresa_id={}", company_id);
  }
  return "1=1";
}

std::string scoped_select_sql(db::Conn& c, std::string_view table, std::string_view columns,
                              std::string_view condition, std::int64_t limit, std::int64_t company_id) {
  return fmt::format("SELECT {} FROM {} WHERE {} AND ({}) ORDER BY rowid DESC LIMIT {}", columns, table,
                     company_scope_clause(c, table, company_id), condition, limit);
}

}  // namespace mq::error_log
