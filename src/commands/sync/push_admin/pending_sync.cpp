// How many local changes still wait for the cloud.
#include "commands/sync/push_admin/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::push_admin {

Result<std::int64_t> pending_sync_count(db::Database& db) {
  auto g = TRY(db.read());
  // The types the push sends; rows of any other type never leave, so they
  // are not waiting. Due by the program's clock, as the push judges it.
  const auto count = TRY(db::query_value<std::int64_t>(
      g.conn(), "Error",
      "SELECT COUNT(*) FROM sync_events WHERE status IN ('pending', 'failed') AND type IN ("
      "'sale.created','sale.cancelled','sale.sri_updated','client.created','client.updated',"
      "'quotation.created','box.opened','box.closed','movement.created','payment.created','payment.updated',"
      "'payment.deleted','expense.created','expense.updated','expense.deleted','category.created',"
      "'brand.created','sale_return.created','sale_return.sri_updated','adjustment.created','order.updated',"
      "'order.table_moved') AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?1))",
      time::sqlite_datetime(time::now())));
  return count.value_or(0);
}

}  // namespace mq::push_admin
