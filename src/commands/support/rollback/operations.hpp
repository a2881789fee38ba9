// The unit's operations: the probation of a newly installed version, the
// page's exception reports and their banner, going back to the version that
// ran before the last update, and the database self-repair.
//
// Going back on Linux: the earlier program file was archived at the update
// as "installers/Merquelia_setup_v<version>" in the data folder. The
// rollback puts it in place as that version's folder of the per-user
// install (when the folder is gone), points the stable link at it and starts
// it through the link; this program then ends. The archive path is always
// rebuilt from the data folder and the stored version, which must be a plain
// version text: a stored path is shown, never started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/support/rollback/records.hpp"
#include "core/result.hpp"

namespace mq {
namespace db {
class Conn;
class Database;
}  // namespace db

// Upsert with updated_at = now. Error: "Error guardando el registro de
// versiones: …".
Result<void> rollback_meta_set(db::Conn& c, std::string_view key, std::string_view value);

// "<data_dir>/installers/Merquelia_setup_v<version>"; nullopt when the
// version is not a plain version text.
std::optional<std::filesystem::path> archived_program_path(const std::filesystem::path& data_dir,
                                                           std::string_view version);

// Start-up: the first start of a version begins its 48-hour probation and
// releases a blacklisted version below it. Never fails.
void start_rollback_probation(db::Database& db, std::string_view running_version);

// The warning that refuses a rollback to a version below 0.3.93 while
// deleted sale payments exist; nullopt otherwise. Error: "Error comprobando
// la versión anterior: …".
Result<std::optional<std::string>> rollback_compat_warning(db::Conn& c, std::string_view target_version);

// Commands.
Result<bool> record_client_exception(db::Database& db, std::string source, std::string message);
Result<void> dismiss_version_error(db::Database& db);
Result<VersionHealth> get_version_health_status(db::Database& db);
Result<std::string> execute_rollback(db::Database& db);
// The same with the version this program runs as given.
Result<std::string> execute_rollback_from(db::Database& db, std::string_view running_version);
SelfHealReport schema_refresh_self_heal(db::Database& db);

}  // namespace mq
