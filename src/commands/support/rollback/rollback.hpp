// Version health and rollback: what other units call. The version records
// the updater reads, the archive of the running program an update makes
// first, the hooks the programs set, and the registration.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq {
namespace db {
class Conn;
class Database;
class Guard;
}  // namespace db
namespace command { class CommandTable; }
namespace startup { class StartupSteps; }

// The support number shown with the error banner and written to in a version
// error report when "support_whatsapp_phone" is not set.
inline constexpr std::string_view kDefaultSupportPhone = "+593 99 999 9999";

// app_meta as the update and rollback code reads it: no row, or a value that
// is empty or only white space, is nullopt; any other value as stored.
// Error: "Error leyendo el registro de versiones: …".
Result<std::optional<std::string>> rollback_meta_read(db::Conn& c, std::string_view key);
// The same for the problem report, which must go out from a failing
// program: a failed read is nullopt too.
std::optional<std::string> rollback_meta_get(db::Conn& c, std::string_view key);

// Before an update installs: copies the running program file into
// "installers" and records it as the previous version. Never fails towards
// its caller; keeps the two most recently modified archives.
void archive_installer_for_rollback(db::Database& db, std::string_view running_version);

// Work of parts built later that these commands call. Empty ones are
// skipped; their owners set them at the program's entry.
struct RollbackHooks {
  // LAN server: stop it, so that the earlier program can take its port.
  std::function<void()> stop_lan_server;
  // Put the sale events the cloud dismissed back to pending, on the held
  // connection.
  std::function<Result<void>(db::Guard&)> recover_dismissed_sale_events;
};
void set_rollback_hooks(RollbackHooks hooks);

void register_rollback(command::CommandTable& t);
// Adds start_rollback_probation for the running version to the start-up. The
// programs register it; tests' start-ups leave it out.
void register_rollback_startup(startup::StartupSteps& steps);

}  // namespace mq
