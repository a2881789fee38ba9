// The backup commands and what their files share inside the unit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/support/backup/backup.hpp"
#include "commands/support/backup/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::command { class Gate; }
namespace mq::db { class Database; }

namespace mq::backup {

inline constexpr std::string_view kBackupLogTarget = "app_lib::commands::backup";

// -- the backup folder --

// The data folder's "backups", created when missing. "Error creando
// directorio de backups: …".
Result<std::filesystem::path> default_backup_dir(db::Database& db);

// The stored backup_directory, trimmed; empty when none is set. A failed
// read is an error: taken for none, the copies would silently go elsewhere.
Result<std::string> stored_backup_directory(db::Database& db);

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

// A chosen backup folder in the data, log or key folder is refused, the
// default one ("backups" in the data folder) excepted.
Result<void> refuse_kept_backup_folder(db::Database& db, const std::filesystem::path& folder);
// Whether `file` leads to a company database the profiles name, or one of
// its companions, by any spelling or another name of the same file.
bool names_company_database(db::Database& db, const std::filesystem::path& file);

Result<BackupDirInfo> get_backup_dir_info(db::Database& db);
// Needs setting_system, except while no user exists. An absolute folder,
// created when missing and tested writable, is stored, unless it lies in a
// kept folder (its copies would sit among the program's files, and deleting
// one could take the active database): only the default folder is taken
// there; absent, null or blank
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

// The restores' working folder with what a restore cut off (the process
// killed) left in it: a copy of a whole company each. Only while no restore
// runs: the start-up's. "No se pudo borrar …: " and the system's text.
Result<void> remove_interrupted_restores(const std::filesystem::path& data_dir);

// -- the backup screen's settings and the program's log file --

// One app_meta setting as the page sees it.
struct AppConfigItem {
  std::string key;
  std::string value;
};
constexpr auto json_record(const AppConfigItem*) { return json::record_of<AppConfigItem>("AppConfigItem"); }

// cloud_base_url, backup_interval_hours and backup_keep_days, in that order.
// A key without a text value reads ""; a failed read is "Error leyendo
// configuración: …".
Result<std::vector<AppConfigItem>> get_app_config(db::Database& db);

// Writes every item in the order given, all with one time, in one
// transaction: a failed write leaves none written ("Error guardando
// configuración: " and the engine's text). Any key is taken except those
// that hold a credential or this installation's identity, refused
// "Clave de configuración no permitida: {key}" before anything is written.
// Needs `setting_system` while an active desktop user exists.
Result<void> save_app_config(const RequestCtx& ctx, db::Database& db, std::vector<AppConfigItem> items);

// The page's own line, with the target "frontend": exactly "error" and
// "warn" choose their levels, any other word is info. Secrets are masked,
// the text is cut to its first 4000 characters and kept on one line (line
// breaks become spaces, other control characters visible escapes).
Result<void> frontend_log(const std::string& level, const std::string& message);

// The last `lines` lines (held to 1..2000) of the log file, joined with "\n"
// in file order; "" when there is no log file. Lines end at "\n", a "\r"
// before it dropped with it; bytes that are not UTF-8 read as U+FFFD.
Result<std::string> read_recent_logs(std::uint64_t lines);

// The log folder, invalid UTF-8 shown as U+FFFD.
Result<std::string> get_logs_path();

// Creates the log folder when missing and opens it with the desktop's file
// manager.
Result<void> open_logs_folder();

}  // namespace mq::backup
