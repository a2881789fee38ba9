/*
 * Binds the run record's reader and the run's start to their command names.
 */
#include "commands/sync/sync_coordinator/operations.hpp"
#include "commands/sync/sync_coordinator/sync_coordinator.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::sync_coordinator {

void register_sync_coordinator(command::CommandTable& t) {
  t.add(CMD("sync_run_status", Read, sync_run_status));
  // The handler only returns a refusal, so it stores nothing.
  t.add(CMD("sync_run_start",  Sync, sync_run_start,  "manual").writing_nothing());
}

}  // namespace mq::sync_coordinator
