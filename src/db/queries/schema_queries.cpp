/*
 * Answers small questions about the database, one statement per call and with no state kept
 * between calls. The three row counts share one helper, and a failed query goes back to the caller
 * as an error; only the table check adds its own context to it.
 */
#include "db/queries/schema_queries.hpp"

#include "db/queries/row_read.hpp"

namespace mq::db {

namespace {

Result<std::int64_t> count(Conn& c, std::string_view sql) {
  auto stmt = TRY(query_row(c, sql));
  return read_int(stmt, 0);
}

}  // namespace

Result<bool> table_exists(Conn& c, std::string_view table) {
  auto stmt = query_row(c, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)", table);
  if (!stmt.ok()) return db_error("Error leyendo las tablas de la base de datos", stmt.error());
  return read_flag(*stmt, 0);
}

Result<std::string> integrity_check_result(Conn& c) {
  auto stmt = TRY(query_row(c, "PRAGMA integrity_check;"));
  return read_text(stmt, 0);
}

Result<std::int64_t> count_sales(Conn& c) { return count(c, "SELECT COUNT(*) FROM sales"); }
Result<std::int64_t> count_products(Conn& c) { return count(c, "SELECT COUNT(*) FROM products_local"); }
Result<std::int64_t> count_clients(Conn& c) { return count(c, "SELECT COUNT(*) FROM clients_local"); }

Result<std::int64_t> box_ordinal(Conn& c, std::string_view box_local_id) {
  // Ties count together: of boxes created at 08:00, 09:00 and 09:00, both later ones get 3. For an
  // unknown id the subquery is NULL, the comparison matches no row and the count is 0.
  auto stmt = TRY(query_row(
      c, "SELECT COUNT(*) FROM boxes_local WHERE created_at <= (SELECT created_at FROM boxes_local WHERE local_id = ?1)",
      box_local_id));
  return read_int(stmt, 0);
}

}  // namespace mq::db
