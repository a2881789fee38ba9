// How many local changes still wait for the cloud, and the accounting flags
// of a pushed sale's diagnostics.
#include "commands/sales/sales.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::sales {

Result<std::int64_t> pending_sync_count(db::Database& db) {
  auto g = db.lock();
  // The types the push sends; rows of any other type never leave, so they
  // are not waiting.
  const auto count = TRY(db::query_value<std::int64_t>(
      g.conn(), "Error",
      "SELECT COUNT(*) FROM sync_events WHERE status IN ('pending', 'failed') AND type IN ("
      "'sale.created','sale.cancelled','sale.sri_updated','client.created','client.updated',"
      "'quotation.created','box.opened','box.closed','movement.created','payment.created','payment.updated',"
      "'payment.deleted','expense.created','expense.updated','expense.deleted','category.created',"
      "'brand.created','sale_return.created','sale_return.sri_updated','adjustment.created','order.updated',"
      "'order.table_moved') AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime('now'))"));
  return count.value_or(0);
}

std::string read_accounting_state_flag(const json::Json& value, std::string_view section, std::string_view flag) {
  if (!value.is_object()) return "unknown";
  const auto found_section = value.find(section);
  if (found_section == value.end() || !found_section->is_object()) return "unknown";
  const auto found_flag = found_section->find(flag);
  if (found_flag == found_section->end() || !found_flag->is_boolean()) return "unknown";
  return found_flag->get<bool>() ? "true" : "false";
}

}  // namespace mq::sales
