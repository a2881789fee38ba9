/*
 * Binds the backup, configuration and log commands to the names the page calls, and adds one step
 * to the program's start. Each entry pairs a handler with its access kind and the names of its
 * arguments, in the order of the handler's own parameters. The start step clears what interrupted
 * restores left in the data folder.
 */
#include "commands/support/backup/backup.hpp"
#include "commands/support/backup/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq {

void register_backup(command::CommandTable& t) {
  using namespace backup;
  t.add(CMD("create_backup",        Async, create_backup));
  // The handler only reads the database, for the permission and the folders; what it removes is a
  // file on disk.
  t.add(CMD("delete_backup",        Sync,  delete_backup,        "backupPath").writing_nothing());
  t.add(CMD("get_backup_dir_info",  Read,  get_backup_dir_info));
  t.add(CMD("get_last_backup_info", Read,  get_last_backup_info));
  t.add(CMD("list_backups",         Read,  list_backups));
  t.add(CMD("open_backups_folder",  Read,  open_backups_folder));
  t.add(CMD("restore_backup",       Async, restore_backup,       "backupPath"));
  t.add(CMD("set_backup_dir",       Sync,  set_backup_dir,       "customPath"));
  t.add(CMD("get_app_config",       Read,  get_app_config));
  t.add(CMD("save_app_config",      Sync,  save_app_config,      "items"));
  t.add(CMD("frontend_log",         Read,  frontend_log,         "level", "message"));
  t.add(CMD("read_recent_logs",     Read,  read_recent_logs,     "lines"));
  t.add(CMD("get_logs_path",        Read,  get_logs_path));
  t.add(CMD("open_logs_folder",     Read,  open_logs_folder));
}

void register_backup_startup(startup::StartupSteps& steps) {
  // The step returns the cleanup's own result, so a failure reaches whoever runs the steps.
  steps.add({"interrupted_restores", startup::StepPoint::PendingWork, [](App& app) -> Result<void> {
               return backup::remove_interrupted_restores(app.data_dir);
             }});
}

}  // namespace mq
