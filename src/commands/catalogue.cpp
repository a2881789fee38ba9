#include "commands/catalogue.hpp"

#include "commands/rollback/rollback.hpp"
#include "commands/shell/shell.hpp"
#include "commands/updater/updater.hpp"
#include "core/command/table.hpp"

namespace mq {

void register_all(command::CommandTable& t) {
  register_shell(t);
  register_updater(t);
  register_rollback(t);
}

}  // namespace mq
