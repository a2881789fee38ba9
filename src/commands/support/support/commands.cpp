/*
 * Binds the support functions to the command names that callers use and hooks support work into
 * the program's start-up. Commands go into the table with their kind and the names of their
 * arguments. The start-up side sets the handler for a database that fails to open or migrate, then
 * adds steps that run as the database is opened, the device identified and the shared states
 * ready. The last of these makes background report sending possible.
 */
#include "commands/support/support/operations.hpp"
#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"
#include "remote_support/support_keys.hpp"
#include "support_data/report_store.hpp"

namespace mq::support {

void register_support(command::CommandTable& t) {
  t.add(CMD("last_support_diagnostic", Async, last_support_diagnostic).writing_nothing());
  t.add(CMD("support_unlock",             Sync,  support_unlock,             command::SecretKey{"password"}));
  t.add(CMD("support_lock",               Sync,  support_lock).writing_nothing());
  t.add(CMD("support_is_unlocked",        Read,  support_is_unlocked));
  t.add(CMD("support_list_profiles",      Read,  support_list_profiles));
  t.add(CMD("support_rename_profile",     Sync,  support_rename_profile,     "slug", "name").writing_nothing());
  t.add(CMD("support_delete_profile",     Sync,  support_delete_profile,     "slug").writing_nothing());
  t.add(CMD("support_switch_profile",     Async, support_switch_profile,     "slug"));
  t.add(CMD("support_reset_db",           Async, support_reset_db));
  t.add(CMD("support_import_from_backup", Async, support_import_from_backup, "backupFilename", "name", "makeActive"));
  t.add(CMD("support_export_db",          Async, support_export_db).writing_nothing());
}

void register_support_startup(startup::StartupSteps& steps) {
  // A handler slot and not a step, set before the steps below are added.
  steps.database_failure_report = send_startup_failure_report;
  // Before the backup and the migrations: a file that fails to migrate is
  // still known by its installation when its failure is reported.
  steps.add({"database_identity", startup::StepPoint::DatabaseOpened, [](App& app) -> Result<void> {
               support_data::remember_database_identity(*app.database);
               return success();
             }});
  // The check's own error is replaced by one fixed text, so whoever handles the failed step sees
  // that code and no cause.
  steps.add({"support_key_store", startup::StepPoint::DeviceIdentified, [](App& app) -> Result<void> {
               if (!remote_support::check_support_key_store(app.data_dir).ok()) {
                 return Error{"[support] SUPPORT_KEY_STORE_FAILED"};
               }
               return success();
             }});
  // Until this step has run, post_report_task has no pool or gate and answers false, so a report
  // queued earlier stays in the store unsent.
  steps.add({"support_report_tasks", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               install_report_tasks(app);
               return success();
             }});
}

}  // namespace mq::support
