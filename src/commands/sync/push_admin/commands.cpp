/*
 * Enters the commands that count, list, retry and dismiss sync events into the command table, the
 * queries as Read and the two that act on a single event as Sync.
 */
#include "commands/sync/push_admin/operations.hpp"
#include "commands/sync/push_admin/push_admin.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::push_admin {

void register_push_admin(command::CommandTable& t) {
  t.add(CMD("pending_sync_count",        Read, pending_sync_count));
  t.add(CMD("get_sync_summary",          Read, get_sync_summary));
  t.add(CMD("failed_sync_count",         Read, failed_sync_count));
  t.add(CMD("get_failed_sync_events",    Read, get_failed_sync_events));
  t.add(CMD("failed_unsent_sales_count", Read, failed_unsent_sales_count));
  // The trailing string names the argument, spelled like the eventId parameter of
  // dismiss_sync_event.
  t.add(CMD("retry_failed_sync_event",   Sync, retry_failed_sync_event,   "eventId"));
  t.add(CMD("dismiss_sync_event",        Sync, dismiss_sync_event,        "eventId"));
  t.add(CMD("get_recoverable_expenses",  Read, get_recoverable_expenses));
}

}  // namespace mq::push_admin
