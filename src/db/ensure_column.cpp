// The column-adding step and the one column rename of the schema.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "db/column_additions.hpp"
#include "db/migrate.hpp"

namespace mq::db {

namespace {

// Column names of `table` in declaration order; a missing table has none.
// pragma_table_info takes the name as a value, so nothing is spliced into
// the SQL text here.
Result<std::vector<std::string>> column_names(Conn& c, std::string_view table) {
  auto stmt = TRY(c.prepare("SELECT name FROM pragma_table_info(?1)"));
  stmt.bind(1, table);
  std::vector<std::string> names;
  while (TRY(stmt.step())) {
    if (stmt.column_type(0) != ColType::Text) continue;
    names.push_back(stmt.text(0));
  }
  return names;
}

}  // namespace

Result<void> ensure_column(Conn& c, std::string_view table, std::string_view column,
                           std::string_view definition) {
  auto names = TRY(column_names(c, table));
  return schema::ensure_known_column(c, names, table, column, definition);
}

namespace schema {

Result<std::vector<std::string>> table_columns(Conn& c, std::string_view table) { return column_names(c, table); }

Result<void> ensure_known_column(Conn& c, std::vector<std::string>& known, std::string_view table,
                                 std::string_view column, std::string_view definition) {
  for (const auto& name : known) {
    if (name == column) return success();
  }
  // The table and the definition come from the schema's own fixed list.
  TRY(c.exec(fmt::format("ALTER TABLE {} ADD COLUMN {}", table, definition)));
  known.emplace_back(column);
  return success();
}

Result<void> rename_client_address(Conn& c) {
  const auto names = TRY(column_names(c, "clients_local"));
  bool has_address = false;
  for (const auto& name : names) {
    if (name == "adresse") return success();
    if (name == "address") has_address = true;
  }
  if (!has_address) return success();
  return c.exec("ALTER TABLE clients_local RENAME COLUMN address TO adresse");
}

}  // namespace schema

}  // namespace mq::db
