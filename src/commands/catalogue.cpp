#include "commands/catalogue.hpp"

#include "commands/shell/shell.hpp"
#include "core/command/table.hpp"

namespace mq {

void register_all(command::CommandTable& t) {
  register_shell(t);
}

}  // namespace mq
