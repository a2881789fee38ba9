/*
 * Reads and writes settings as key and value rows of app_meta. Most readers go through query_row,
 * so an absent key ends in its error, while read_meta_text steps the statement itself to make
 * absence an ordinary answer. Both forms of set_meta_value end in one upsert.
 */
#include "db/queries/meta_queries.hpp"

#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"

namespace mq::db {

namespace {

// For statements with the key written in their text: nothing is bound, and the value must be
// column 0.
Result<std::string> read_value(Conn& c, std::string_view sql) {
  auto stmt = TRY(query_row(c, sql));
  return read_text(stmt, 0);
}

}  // namespace

Result<std::string> get_meta_value(Conn& c, std::string_view key) {
  auto stmt = TRY(query_row(c, "SELECT value FROM app_meta WHERE key=?1", key));
  return read_text(stmt, 0);
}

Result<std::optional<std::string>> read_meta_text(Conn& c, std::string_view context, std::string_view key) {
  auto stmt = c.prepare("SELECT value FROM app_meta WHERE key = ?1");
  if (!stmt.ok()) return db_error(context, stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row.ok()) return db_error(context, row.error());
  // The row test comes first, so the column type is asked only when there is a row. A value stored
  // as a number, say integer 5, gives nullopt instead of the text "5".
  if (!*row || stmt->column_type(0) != ColType::Text) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->text(0)};
}

// OR REPLACE removes the old row and inserts a new one, so a column not listed here would not keep
// its earlier value.
Result<void> set_meta_value(Conn& c, std::string_view key, std::string_view value, std::string_view updated_at) {
  auto stmt = TRY(c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)"));
  stmt.bind(1, key).bind(2, value).bind(3, updated_at);
  return stmt.run();
}

// The clock is read on each call; to give several keys one identical time, pass it to the longer
// form.
Result<void> set_meta_value(Conn& c, std::string_view key, std::string_view value) {
  return set_meta_value(c, key, value, time::now_rfc3339());
}

Result<std::int64_t> delete_app_meta_key(Conn& c, std::string_view key) {
  auto stmt = TRY(c.prepare("DELETE FROM app_meta WHERE key=?1"));
  stmt.bind(1, key);
  TRY(stmt.run());
  // Read straight after the DELETE, before another write on this connection changes the count.
  return static_cast<std::int64_t>(c.changes());
}

Result<std::string> read_cloud_base_url(Conn& c) {
  return read_value(c, "SELECT value FROM app_meta WHERE key = 'cloud_base_url'");
}
Result<std::string> read_initial_products_done(Conn& c) {
  return read_value(c, "SELECT value FROM app_meta WHERE key='initial_products_done'");
}
Result<std::string> read_desktop_sync_strategy(Conn& c) {
  return read_value(c, "SELECT value FROM app_meta WHERE key = 'desktop_sync_strategy'");
}
Result<std::string> read_orders_selected_warehouse(Conn& c) {
  return read_value(c, "SELECT value FROM app_meta WHERE key='orders_selected_warehouse'");
}
Result<std::string> read_orders_selection_epoch(Conn& c) {
  return read_value(c, "SELECT value FROM app_meta WHERE key='orders_selection_epoch'");
}
Result<std::string> read_orders_pull_scope(Conn& c) {
  return read_value(c, "SELECT value FROM app_meta WHERE key='orders_pull_scope'");
}

}  // namespace mq::db
