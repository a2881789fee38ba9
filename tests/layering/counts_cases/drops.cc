// Results dropped: without a reason in any spelling, and named ones that
// reach the database. A marked line is counted as it says.
#include <unistd.h>

#include <cstdint>
#include <tuple>

#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::counts_cases {

Result<void> store_table_occupancy(db::Conn& c, std::int64_t table);
Result<void> emit_event();

void dropped(db::Conn& c, db::Tx& tx) {
  (void)db::execute(c, "Error guardando", "UPDATE t SET a = 1");  // counts: unnamed_drop dropped_db
  (void)c.exec("VACUUM");                                         // counts: unnamed_drop dropped_db
  (void)store_table_occupancy(c, 4);                              // counts: unnamed_drop dropped_db
  static_cast<void>(db::execute(c, "Error guardando", "DELETE FROM t WHERE 1"));  // counts: unnamed_drop dropped_db
  std::ignore = db::query_value<int>(c, "Error leyendo", "SELECT 1");  // counts: unnamed_drop dropped_db
  db::execute(c, "Error guardando", "UPDATE t SET b = 2").ok();       // counts: unnamed_drop dropped_db
  (void)db::execute(  // counts: unnamed_drop dropped_db
      c, "Error guardando",
      "UPDATE t SET c = 3");
  db::execute(c, "Error guardando", "UPDATE t SET d = 4").ignore("only a mark");  // counts: dropped_db
  (void)emit_event();                                             // counts: unnamed_drop
  (void)tx.rollback();                                            // counts: unnamed_drop
  emit_event().ignore("an event nobody takes is lost");
  tx.rollback().ignore("the dropped transaction rolls back");
  (void)::unlink("x");
  const int unused = 0;
  (void)unused;
}

}  // namespace mq::counts_cases
