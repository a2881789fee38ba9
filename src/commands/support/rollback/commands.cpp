#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/version.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq {

void register_rollback(command::CommandTable& t) {
  t.add(CMD("dismiss_version_error",     Sync,  dismiss_version_error));
  t.add(CMD("execute_rollback",          Async, execute_rollback));
  t.add(CMD("get_version_health_status", Read,  get_version_health_status));
  t.add(CMD("record_client_exception",   Sync,  record_client_exception, "source", "message"));
  t.add(CMD("schema_refresh_self_heal",  Async, schema_refresh_self_heal));
}

void register_rollback_startup(startup::StartupSteps& steps) {
  steps.add({"rollback_probation", startup::StepPoint::RunningVersion, [](App& app) -> Result<void> {
               start_rollback_probation(*app.database, kRunningVersion);
               return success();
             }});
}

}  // namespace mq
