/*
 * Connects the cloud backup operations to the program: the command table gets the list, backup,
 * restore, settings and status commands, and the start-up gets a step that clears the working
 * folders of interrupted runs.
 */
#include "commands/support/cloud_backup/cloud_backup.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/command/gate.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::cloud_backup {

void register_cloud_backup(command::CommandTable& t) {
  t.add(CMD("cloud_backup_list",     Async, cloud_backup_list).writing_nothing());
  t.add(CMD("cloud_backup_now",      Async, cloud_backup_now));
  t.add(CMD("cloud_backup_restore",  Async, cloud_backup_restore, "backupId"));
  t.add(CMD("cloud_backup_settings", Sync,  cloud_backup_settings, "frequency"));
  t.add(CMD("cloud_backup_status",   Read,  cloud_backup_status));
}

void register_cloud_backup_startup(startup::StartupSteps& steps) {
  steps.add({"interrupted_cloud_backups", startup::StepPoint::PendingWork, [](App& app) -> Result<void> {
               // A failure here ends the step at once, so the restore folders are cleared only
               // after the package folders went without error.
               TRY(remove_interrupted_work_folders(app.data_dir, kPackageWorkFolders));
               return remove_interrupted_work_folders(app.data_dir, kRestoreWorkFolders);
             }});
}

}  // namespace mq::cloud_backup
