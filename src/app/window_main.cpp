// merquelia: the window program a shop owner starts. A frameless main window
// shows the embedded page; the page reaches the commands and the shell's
// module functions through the bridge of its web view. Closing the window
// ends the program. It interprets no command-line arguments.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/page_events.hpp"
#include "app/program_units.hpp"
#include "app/window/gtk_shell.hpp"
#include "commands/catalog/scale/scale.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/async/heap_release.hpp"
#include "core/async/worker_pool.hpp"
#include "core/log/log.hpp"
#include "platform/process.hpp"
#include "shell/shell_config.hpp"
#include "shell/event_hub.hpp"
#include "shell/module_functions.hpp"
#include "shell/page_road.hpp"
#include "startup/app.hpp"
#include "startup/crash_handler.hpp"
#include "startup/startup_failure.hpp"
#include "updater/program_exit.hpp"
#include "updater/updater.hpp"

namespace {

// Test hook: the window's smoke test names a file here; once the page shows
// its text, the text is written there and the window is closed.
constexpr const char* kForTestPageTextFile = "MERQUELIA_FOR_TEST_PAGE_TEXT";
// Test hook: the window's PDF test names a PDF path here; a small A4 document
// is made there by the window's own engine alone (no browser), the outcome
// written beside it (".result"), and the window is closed.
constexpr const char* kForTestPdfFile = "MERQUELIA_FOR_TEST_PDF";

std::thread for_test_render_pdf(mq::a4::A4Engine& engine, mq::platform::gtk::MainWindow& window,
                                std::string output) {
  engine.for_test_use_browsers({});
  return std::thread([&engine, &window, output] {
    const mq::platform::PdfPageSettings a4{8.267716535433072, 11.692913385826772, 0.5511811023622047, true};
    const auto made = mq::a4::render_html_to_pdf(
        engine, "<!doctype html><html><body><h1>Prueba ñandú</h1><p>Página A4</p></body></html>", output, a4);
    std::ofstream(output + ".result") << (made.ok() ? std::string("ok") : made.error().message);
    mq::platform::gtk::run_on_main([&window] { window.close(); });
  });
}

int run(int argc, char** argv) {
  mq::startup::install_panic_hook();
  const std::vector<std::string> args(argv, argv + argc);
  auto config = mq::shell::build_shell_config_or_exit();

  if (!gtk_init_check(&argc, &argv)) {
    mq::startup::startup_failure(mq::startup::kStepBuildApplication,
                                 "no hay una pantalla disponible");
  }
  static mq::platform::gtk::GtkMessageBox message_box;
  mq::platform::install_message_box(message_box);
  mq::platform::gtk::register_app_schemes();
  mq::platform::gtk::MainWindow window(config->main_window, config->icon);

  // The set-up step runs once the window exists, before the loop serves any
  // message of the page.
  mq::async::WorkerPool pool(2);
  auto app = mq::setup_app(pool, mq::register_program);
  if (!app.ok()) mq::startup::panic("Failed to setup app: " + app.error().message);
  mq::install_program_shutdown(*app.value());
  // After a restore the window starts again on the restored file; the
  // headless program answers and ends instead.
  mq::updater::set_restart_after_swap(&mq::updater::restart_through_current_link);
  if (auto* a4 = app.value()->states.find<mq::a4::A4Engine>()) {
    a4->use_windows(std::make_shared<mq::platform::gtk::GtkPdfWindows>());
  }

  mq::shell::EventHub events;
  auto* scale = app.value()->states.find<mq::scale::ScaleStation>();
  if (scale != nullptr) {
    scale->set_event_sink([&events](std::string_view name, const mq::json::Json& payload) {
      events.emit(name, payload).ignore("a reading no page takes is lost; the next one follows");
    });
  }
  mq::connect_comanda_delivery_events(*app.value(), &events);
  mq::platform::gtk::FileDialogs dialogs(window.gtk_window());
  mq::shell::ModuleRegistry modules;
  mq::shell::register_shell_modules(modules);
  mq::shell::add_app_module(modules, config->package);
  mq::shell::add_event_module(modules, events);
  mq::shell::add_window_module(modules, window);
  mq::shell::add_dialog_module(modules, dialogs);
  mq::shell::add_updater_module(modules, events, pool);
  mq::shell::add_process_module(modules, [&]() -> mq::Result<void> {
    TRY(mq::platform::start_program_again(args));
    window.close();
    return mq::success();
  });
  window.attach_events(events);

  mq::shell::PageRoad road(*config->access, modules, app.value()->dispatcher(),
                           app.value()->shell());
  // The page's reads run here, beside the window's thread and its writes.
  mq::async::WorkerPool readers(4);
  window.set_road(&road, &readers);

  std::thread pdf_test;
  auto* a4_engine = app.value()->states.find<mq::a4::A4Engine>();
  if (const char* pdf = std::getenv(kForTestPdfFile); pdf != nullptr && a4_engine != nullptr) {
    pdf_test = for_test_render_pdf(*a4_engine, window, pdf);
  }
  if (const char* report = std::getenv(kForTestPageTextFile); report != nullptr) {
    window.for_test_read_app_text([&window, file = std::string(report)](std::string text) {
      std::ofstream(file) << text;
      window.close();
    });
  }

  gtk_main();
  if (pdf_test.joinable()) pdf_test.join();
  // The scale's reader outlives the hub otherwise.
  if (scale != nullptr) scale->set_event_sink(nullptr);
  mq::connect_comanda_delivery_events(*app.value(), nullptr);

  window.set_road(nullptr);
  // A command still running at the limit is not waited for in the destructors.
  if (!app.value()->shut_down()) mq::updater::end_program(0);
  events.detach_view(window.label());
  readers.join();
  pool.join();
  // Answers queued for the main loop by the last commands.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  mq::async::hold_heap_trim_threshold();
  return run(argc, argv);
}
