/*
 * Puts four Read commands on the command table and gives get_change_versions, alone of them, a LAN
 * entry as well.
 */
#include "commands/company/program_info/operations.hpp"
#include "commands/company/program_info/program_info.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {

void register_program_info(command::CommandTable& t) {
  t.add(CMD("dev_tools_enabled",   Read, dev_tools_enabled));
  t.add(CMD("get_change_versions", Read, get_change_versions));
  t.add(CMD("get_edition",         Read, get_edition));
  t.add(CMD("get_sync_mode",       Read, get_sync_mode));
  using command::lan_no_args_step;
  // The function is a template argument, so the adapter is bound to it at compile time.
  t.add_lan({"get_change_versions", &command::lan_no_args_step<&get_change_versions>});
}

}  // namespace mq
