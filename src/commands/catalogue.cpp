#include "commands/catalogue.hpp"

#include "commands/account/account.hpp"
#include "commands/company/company.hpp"
#include "commands/shell/shell.hpp"
#include "core/command/table.hpp"

namespace mq {

void register_all(command::CommandTable& t) {
  register_shell(t);
  register_company(t);
  register_account(t);
}

}  // namespace mq
