/*
 * Fills the command table with the A4 printing, rendering and file-saving commands, pairing each
 * name with its operation, and adds the startup step that puts an A4Engine in the app's state.
 */
#include "commands/printing/a4/operations.hpp"
#include "core/command/table.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::a4 {

void register_a4(command::CommandTable& t) {
  // The quoted names follow the order of the operation's own parameters; the context, printer port
  // and engine are not listed.
  t.add(CMD("print_temp_pdf_a4",   Async, print_temp_pdf_a4,   "printerName", "path").writing_nothing());
  t.add(CMD("render_a4_pdf",       Async, render_a4_pdf,       "html", "filePrefix").writing_nothing());
  t.add(CMD("open_html_a4",        Async, open_html_a4,        "html", "filePrefix").writing_nothing());
  t.add(CMD("print_pdf_base64_a4", Async, print_pdf_base64_a4, "printerName", "pdfBase64", "filePrefix").writing_nothing());
  t.add(CMD("print_html_a4",       Async, print_html_a4,       "printerName", "html", "filePrefix").writing_nothing());
  t.add(CMD("print_test_a4",       Async, print_test_a4,       "printerName").writing_nothing());
  // The Sync commands only decode, copy or write files; those that render, print or open a
  // document are Async.
  t.add(CMD("save_text_file_as",   Sync,  save_text_file_as,   "destination", "content").writing_nothing());
  t.add(CMD("save_base64_as",      Sync,  save_base64_as,      "destination", "dataBase64").writing_nothing());
  t.add(CMD("save_temp_file_as",   Sync,  save_temp_file_as,   "source", "destination").writing_nothing());
  t.add(CMD("write_temp_pdf",      Sync,  write_temp_pdf,      "pdfBase64", "filePrefix").writing_nothing());
}

void register_a4_startup(startup::StartupSteps& steps) {
  steps.add({"a4_engine", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               // The renderings have to share this one engine, because it holds the permit that
               // lets them run one at a time.
               app.keep_state<A4Engine>();
               return success();
             }});
}

}  // namespace mq::a4
