/*
 * Reads one column per call from the session row or the settings row, both found by id 1. Each
 * call runs its own statement, so two values belong together only if nothing rewrites the row
 * between the calls.
 */
#include "db/queries/session_queries.hpp"

#include "db/queries/row_read.hpp"

namespace mq::db {

Result<std::int64_t> read_session_user_id(Conn& c) {
  auto stmt = TRY(query_row(c, "SELECT user_id FROM auth_session WHERE id=1"));
  return read_int(stmt, 0);
}

Result<std::int64_t> read_session_empresa_id(Conn& c) {
  auto stmt = TRY(query_row(c, "SELECT empresa_id FROM auth_session WHERE id = 1"));
  return read_int(stmt, 0);
}

Result<std::optional<std::string>> read_session_user_type(Conn& c) {
  auto stmt = TRY(query_row(c, "SELECT user_type FROM auth_session WHERE id=1"));
  return read_opt_text(stmt, 0);
}

Result<std::int32_t> read_show_all_products(Conn& c) {
  auto stmt = TRY(query_row(c, "SELECT show_all_products FROM settings_snapshot WHERE id = 1"));
  return read_int32(stmt, 0);
}

}  // namespace mq::db
