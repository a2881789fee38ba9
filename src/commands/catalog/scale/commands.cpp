/*
 * Ties the scale commands to their names, access kinds and argument names, and creates the station
 * they work with. The station is put into the app's state at the StatesShared step, and the
 * handlers then take it as a parameter.
 */
#include "commands/catalog/scale/operations.hpp"
#include "commands/catalog/scale/scale.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::scale {

void register_scale(command::CommandTable& t) {
  t.add(CMD("list_scale_ports",      Read, list_scale_ports));
  t.add(CMD("get_scale_settings",    Read, get_scale_settings));
  t.add(CMD("save_scale_settings",   Sync, save_scale_settings,   "settings"));
  // The quoted names follow the order of the handler's own parameters after the shared ones, so
  // both lists must change together.
  t.add(CMD("test_scale_connection", Sync, test_scale_connection, "port", "baudRate", "dataBits", "stopBits",
            "parity").writing_nothing());
  t.add(CMD("connect_scale",         Sync, connect_scale,         "port", "baudRate", "dataBits", "stopBits",
            "parity"));
  t.add(CMD("disconnect_scale",      Sync, disconnect_scale).writing_nothing());
}

void register_scale_startup(startup::StartupSteps& steps) {
  steps.add({"scale_station", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<ScaleStation>();
               return success();
             }});
}

}  // namespace mq::scale
