/*
 * Binds the pending_sync_count command, which takes no arguments, to its function as a Sync
 * command.
 */
#include "commands/sync_admin/operations.hpp"
#include "commands/sync_admin/sync_admin.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::sync_admin {

void register_sync_admin(command::CommandTable& t) {
  t.add(CMD("pending_sync_count", Sync, pending_sync_count));
}

}  // namespace mq::sync_admin
