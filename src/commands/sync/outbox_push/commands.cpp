/*
 * Puts sync_pending_events into the caller's command table, marked Async and bound to the function
 * of that name.
 */
#include "commands/sync/outbox_push/operations.hpp"
#include "commands/sync/outbox_push/outbox_push.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::outbox_push {

void register_outbox_push(command::CommandTable& t) {
  t.add(CMD("sync_pending_events", Async, sync_pending_events));
}

}  // namespace mq::outbox_push
