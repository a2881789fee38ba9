// merquelia-headless: the program for machines without a display.
//   merquelia-headless invoke NAME [JSON]   one command through the real road;
//                                           prints the answer as one JSON value,
//                                           exit 0 when resolved, 3 when rejected
//   merquelia-headless commands             the command table as
//                                           docs/commands.tsv holds it
//   merquelia-headless serve [--port N]     serves the page and the command road
//                                           on 127.0.0.1; prints the address to
//                                           open, with its token, on one line;
//                                           ends on SIGINT or SIGTERM
// Both runs hold the data folder: another program on the same folder (a
// `serve`, the window) makes them wait up to 5 s and then end with exit 1.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "app/program_units.hpp"
#include "core/async/heap_release.hpp"
#include "core/async/main_queue.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "core/json/json.hpp"
#include "core/json/parse_error.hpp"
#include "core/log/log_setup.hpp"
#include "shell/shell_config.hpp"
#include "shell/module_functions.hpp"
#include "shell/page_road.hpp"
#include "shell/page_server.hpp"
#include "startup/app.hpp"
#include "startup/crash_handler.hpp"
#include "updater/program_exit.hpp"

namespace {

constexpr int kExitRejected = 3;
constexpr int kExitUsage = 2;
constexpr int kExitStartup = 1;

int usage() {
  std::cerr << "uso: merquelia-headless invoke NOMBRE [JSON]\n"
               "     merquelia-headless commands\n"
               "     merquelia-headless serve [--port N]\n";
  return kExitUsage;
}

int print_commands() {
  mq::command::CommandTable table;
  mq::startup::StartupSteps steps;
  mq::register_all(table, steps);
  std::cout << mq::command::command_checklist(table);
  return 0;
}

// The program's own end: when a command is still running at the limit, the
// process ends at once instead of waiting for it in the destructors.
void end_run(mq::App& app, int exit_code) {
  if (!app.shut_down()) mq::updater::end_program(exit_code);
}

// Standard output carries the answer alone. Whatever else writes to it while
// the command runs (a stray print, a library, a child process) lands on
// standard error instead; the answer goes to this copy of the original.
// -1 when standard output cannot be set aside.
int set_standard_output_aside() {
  std::fflush(stdout);
  const int answer_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (answer_fd < 0) return -1;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int err = errno;
    ::close(answer_fd);
    errno = err;
    return -1;
  }
  return answer_fd;
}

bool write_answer(int fd, std::string text) {
  text += '\n';
  std::string_view rest(text);
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int invoke(std::string_view name, std::string_view args_text) {
  auto args = mq::json::parse_request(args_text);
  if (!args.ok()) {
    // The reader quotes the bytes it read last, a password's among them.
    std::cerr << "JSON inválido: " << mq::json::without_read_bytes(args.error().message) << '\n';
    return kExitUsage;
  }
  const int answer_fd = set_standard_output_aside();
  if (answer_fd < 0) {
    const int err = errno;
    std::cerr << "No se pudo apartar la salida estándar: " << std::strerror(err) << '\n';
    return kExitStartup;
  }
  mq::async::WorkerPool pool(2);
  auto app = mq::setup_app(pool, mq::register_program_without_lan);
  if (!app.ok()) mq::startup::panic("Failed to setup app: " + app.error().message);
  mq::install_program_shutdown(*app.value());
  // Held by the reply: a call dropped without an answer breaks the promise
  // instead of leaving this process waiting.
  auto answered = std::make_shared<std::promise<mq::command::Answer>>();
  auto answer = answered->get_future();
  mq::command::Invocation inv;
  inv.name = std::string(name);
  inv.args = std::move(args).value();
  inv.reply = mq::command::Reply(
      [answered](mq::command::Answer a) { answered->set_value(std::move(a)); });
  app.value()->dispatcher().dispatch(app.value()->shell(), std::move(inv));
  mq::command::Answer result;
  try {
    result = answer.get();
  } catch (const std::future_error&) {
    std::cerr << "El comando terminó sin respuesta.\n";
    end_run(*app.value(), kExitStartup);
    return kExitStartup;
  }
  if (!write_answer(answer_fd, std::move(result.json))) {
    const int err = errno;
    std::cerr << "No se pudo escribir la respuesta: " << std::strerror(err) << '\n';
    end_run(*app.value(), kExitStartup);
    return kExitStartup;
  }
  ::close(answer_fd);
  const int code = result.ok ? 0 : kExitRejected;
  end_run(*app.value(), code);
  return code;
}

int serve(int port) {
  // Every thread started from here on leaves the two signals to the waiter.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto config = mq::shell::build_shell_config_or_exit();
  mq::async::WorkerPool pool(2);
  auto app = mq::setup_app(pool, mq::register_program);
  if (!app.ok()) {
    std::cerr << "No se pudo iniciar: " << app.error().message << '\n';
    return kExitStartup;
  }
  mq::shell::ModuleRegistry modules;
  mq::shell::register_shell_modules(modules);
  mq::shell::add_app_module(modules, config->package);
  mq::shell::PageRoad road(*config->access, modules, app.value()->dispatcher(),
                           app.value()->shell());

  auto token = mq::shell::new_access_token();
  if (!token.ok()) {
    std::cerr << token.error().message << '\n';
    return kExitStartup;
  }
  // This thread stands in for the window's.
  mq::async::MainQueue main_queue;
  mq::shell::PageServer server(road, std::move(token).value(),
                               [&main_queue](std::function<void()> work) {
                                 main_queue.run_or_queue(std::move(work));
                               });
  auto bound = server.start(port);
  if (!bound.ok()) {
    std::cerr << bound.error().message << '\n';
    return kExitStartup;
  }
  std::cout << server.address() << std::endl;

  mq::install_program_shutdown(*app.value());
  std::thread waiter([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // Requests that arrive meanwhile are refused; the ones under way may wait
    // on the main queue, which keeps running until the server has stopped.
    end_run(*app.value(), 0);
    server.stop();
    main_queue.quit();
  });
  main_queue.run();
  waiter.join();
  pool.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  mq::async::hold_heap_trim_threshold();
  mq::startup::install_panic_hook();
  // Standard output carries the answer alone.
  mq::log::set_console(mq::log::Console::StandardError);
  if (argc >= 2 && std::string_view(argv[1]) == "commands" && argc == 2) return print_commands();
  if (argc >= 3 && argc <= 4 && std::string_view(argv[1]) == "invoke") {
    return invoke(argv[2], argc == 4 ? std::string_view(argv[3]) : std::string_view("{}"));
  }
  if (argc >= 2 && std::string_view(argv[1]) == "serve") {
    int port = 0;
    if (argc == 4 && std::string_view(argv[2]) == "--port") {
      const std::string_view text(argv[3]);
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (ec != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535) {
        return usage();
      }
    } else if (argc != 2) {
      return usage();
    }
    return serve(port);
  }
  return usage();
}
