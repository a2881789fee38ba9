/*
 * Binds the status command's name to its handler as an asynchronous row of the command table.
 */
#include "commands/sync/sync/operations.hpp"
#include "commands/sync/sync/sync.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::sync {

void register_sync(command::CommandTable& t) {
  t.add(CMD("fetch_sync_status", Async, fetch_sync_status));
}

}  // namespace mq::sync
