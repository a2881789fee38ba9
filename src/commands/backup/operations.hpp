// The backup commands and what their files share inside the unit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/backup/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::command { class Gate; }
namespace mq::db { class Database; }

namespace mq::backup {

inline constexpr std::string_view kBackupLogTarget = "app_lib::commands::backup";

// -- the backup folder --

// Creates `folder` and its missing parents, each new one 0700; folders that
// exist are left as they are. The error is the system's text.
Result<void> make_private_folder(const std::filesystem::path& folder);

// The data folder's "backups", created when missing. "Error creando
// directorio de backups: …".
Result<std::filesystem::path> default_backup_dir(db::Database& db);

// The stored backup_directory, trimmed, when it is an absolute folder that
// exists or can be created; otherwise, silently, default_backup_dir.
Result<std::filesystem::path> backup_dir(db::Database& db);

// The folders the listing scans: the one in use, then the default one when
// it is another folder and exists.
Result<std::vector<std::filesystem::path>> scanned_backup_folders(db::Database& db);

// The extension without its dot, in lower case; empty when there is none.
std::string lower_extension(const std::filesystem::path& file);
// Whether it is one of a backup: "db", "sqlite", "zip".
bool has_backup_extension(const std::filesystem::path& file);

Result<BackupDirInfo> get_backup_dir_info(db::Database& db);
// Needs setting_system, except while no user exists. An absolute folder,
// created when missing and tested writable, is stored; absent, null or blank
// resets to the default folder.
Result<BackupDirInfo> set_backup_dir(const RequestCtx& ctx, db::Database& db,
                                     const std::optional<std::string>& custom_path);
Result<void> open_backups_folder(db::Database& db);

// -- copies --

Result<BackupFileInfo> create_backup(db::Database& db);
// Newest first by created_at; equal times keep the scan order.
Result<std::vector<BackupFileInfo>> list_backups(db::Database& db);
// Needs setting_system, except while no user exists. Only a file that
// list_backups would list is deleted; a path where nothing is succeeds.
Result<void> delete_backup(const RequestCtx& ctx, db::Database& db, const std::string& backup_path);
Result<std::string> get_last_backup_info(db::Database& db);

// -- restore --

// Needs setting_system, except while no user exists. Prepares the backup (a
// database file, or the first database entry of a package) in a private
// folder, carries this installation's identity into it and swaps it in as
// the active file; then the program restarts where it can, and otherwise
// answers null on the restored file.
Result<void> restore_backup(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                            const std::string& backup_path);

}  // namespace mq::backup
