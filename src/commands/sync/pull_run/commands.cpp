/*
 * Registers the two pull commands as asynchronous; pull_changes takes "force" and is the one
 * marked as pulling.
 */
#include "commands/sync/pull_run/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::pull_run {

void register_pull_run(command::CommandTable& t) {
  t.add(CMD("pull_changes",        Async, pull_changes, "force").pulling());
  t.add(CMD("reset_pull_recovery", Async, reset_pull_recovery));
}

}  // namespace mq::pull_run
