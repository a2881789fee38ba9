#include "commands/support/update_checks/operations.hpp"
#include "commands/support/update_checks/update_checks.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "core/version.hpp"

namespace mq {
namespace {

// A terminal learns the server's own version, and a target never older than
// it: a stored latest version that is not newer gives way to the server's.
Result<json::Json> lan_get_update_state(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  UpdateState state = TRY(get_update_state(*db));
  state.server_version = std::string(kRunningVersion);
  if (!state.latest_version || !is_version_newer(*state.latest_version, kRunningVersion)) {
    state.latest_version = std::string(kRunningVersion);
  }
  return json::encode(state);
}

}  // namespace

void register_update_checks(command::CommandTable& t) {
  t.add(CMD("check_update",                Async, check_update).writing_nothing());
  t.add(CMD("download_and_install_update", Async, download_and_install_update).writing_nothing());
  t.add(CMD("get_update_state",            Read,  get_update_state));
  t.add(CMD("persist_lan_update_state",    Sync,  persist_lan_update_state,
            "latestVersion", "mandatory", "notesUrl", "serverVersion"));

  t.add_lan({"get_update_state", &lan_get_update_state});
}

}  // namespace mq
