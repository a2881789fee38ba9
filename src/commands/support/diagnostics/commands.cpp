#include "commands/support/diagnostics/diagnostics.hpp"
#include "commands/support/diagnostics/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::diagnostics {

void register_diagnostics(command::CommandTable& t) {
  t.add(CMD("error_log_summary",           Read,  error_log_summary));
  t.add(CMD("export_database_diagnostics", Async, export_database_diagnostics).writing_nothing());
  t.add(CMD("export_support_bundle",       Async, export_support_bundle).writing_nothing());
  t.add(CMD("export_sync_report",          Async, export_sync_report).writing_nothing());
  t.add(CMD("list_error_events",           Read,  list_error_events, "limit"));
  t.add(CMD("report_version_error",        Async, report_version_error, "userComment").writing_nothing());
}

void register_diagnostics_startup(startup::StartupSteps& steps) {
  steps.add({"interrupted_support_exports", startup::StepPoint::PendingWork, [](App& app) -> Result<void> {
               remove_interrupted_exports(app.data_dir);
               return success();
             }});
}

}  // namespace mq::diagnostics
