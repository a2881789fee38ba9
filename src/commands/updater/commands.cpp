/*
 * Binds the four update commands: the check and the installation are marked Async, the two state
 * commands Sync, and only persist_lan_update_state takes arguments, listed by key.
 */
#include "commands/updater/operations.hpp"
#include "commands/updater/updater.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {

void register_updater(command::CommandTable& t) {
  t.add(CMD("check_update",                Async, check_update));
  t.add(CMD("download_and_install_update", Async, download_and_install_update));
  t.add(CMD("get_update_state",            Sync,  get_update_state));
  t.add(CMD("persist_lan_update_state",    Sync,  persist_lan_update_state,
            "latestVersion", "mandatory", "notesUrl", "serverVersion"));
}

}  // namespace mq
