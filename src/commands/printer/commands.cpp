/*
 * Registers the character set test commands and the two start-up steps printing relies on: one
 * loads the stored character set, the other creates the shared printer port.
 */
#include "commands/printer/printer.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::printer {

void register_printer(command::CommandTable& t) {
  t.add(CMD("print_charset_dump", Sync, print_charset_dump, "printerName", "paperWidthMm"));
  t.add(CMD("print_charset_scan", Sync, print_charset_scan, "printerName", "paperWidthMm"));
}

void register_printer_startup(startup::StartupSteps& steps) {
  steps.add({"print_charset", startup::StepPoint::ErrorLogStarted, [](App& app) -> Result<void> {
               // The guard is held for the whole load, since the connection it hands out is used
               // until then.
               auto guard = app.database->lock();
               load_print_charset_state(guard.conn());
               return success();
             }});
  steps.add({"printer_port", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               // The state is kept by the app, so it outlives this step.
               app.keep_state<PrinterPort>();
               return success();
             }});
}

}  // namespace mq::printer
