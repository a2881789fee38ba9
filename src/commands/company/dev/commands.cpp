/*
 * Binds the database reset to its command name, as an async command with "mode" as its one
 * argument.
 */
#include "commands/company/dev/dev.hpp"
#include "commands/company/dev/operations.hpp"
#include "core/command/gate.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {

void register_dev(command::CommandTable& t) {
  using namespace dev;
  t.add(CMD("dev_reset_database", Async, dev_reset_database, "mode").writing_nothing());
}

}  // namespace mq
