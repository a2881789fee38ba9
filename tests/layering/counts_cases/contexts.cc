// Database calls given a context that says nothing. A marked line is
// counted as it says.
#include <string>

#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::counts_cases {

Result<void> empty_contexts(db::Conn& c, db::Tx& tx, const Error& cause) {
  TRY(db::execute(c, "", "DELETE FROM t WHERE 1"));                     // counts: empty_context
  TRY(db::query_value<std::string>(c, {}, "SELECT 1"));                 // counts: empty_context
  TRY(db::execute(c, std::string(), "DELETE FROM t WHERE 2"));          // counts: empty_context
  TRY(tx.commit(""));                                                   // counts: empty_context
  if (cause.message.empty()) return db::db_error(c);                    // counts: empty_context
  if (cause.message.size() == 1) return db::db_error(c, "");            // counts: empty_context
  if (cause.message.size() == 2) return db::db_error("", cause);        // counts: empty_context
  if (cause.message.size() == 3) return db::db_error(c, "Error leyendo");
  TRY(db::execute(c, "Error borrando", "DELETE FROM t WHERE 3"));
  return db::db_error("Error guardando la venta", cause);
}

}  // namespace mq::counts_cases
