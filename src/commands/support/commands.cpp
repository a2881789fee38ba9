#include "commands/support/reports.hpp"
#include "commands/support/support.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"
#include "support_keys/support_keys.hpp"
#include "support_reports/report_store.hpp"

namespace mq::support {

void register_support(command::CommandTable& t) {
  t.add(CMD("last_support_diagnostic", Async, last_support_diagnostic));
}

void register_support_startup(startup::StartupSteps& steps) {
  steps.database_failure_report = send_startup_failure_report;
  // Before the backup and the migrations: a file that fails to migrate is
  // still known by its installation when its failure is reported.
  steps.add({"database_identity", startup::StepPoint::DatabaseOpened, [](App& app) -> Result<void> {
               support_reports::remember_database_identity(*app.database);
               return success();
             }});
  steps.add({"support_key_store", startup::StepPoint::DeviceIdentified, [](App& app) -> Result<void> {
               if (!support_keys::check_support_key_store(app.data_dir).ok()) {
                 return Error{"[support] SUPPORT_KEY_STORE_FAILED"};
               }
               return success();
             }});
  steps.add({"support_report_tasks", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               install_report_tasks(app);
               return success();
             }});
}

}  // namespace mq::support
