// merquelia-headless: the program for machines without a display.
//   merquelia-headless invoke NAME [JSON]   one command through the real road;
//                                           prints the answer as one JSON value,
//                                           exit 0 when resolved, 3 when rejected
//   merquelia-headless commands             the command table, one per line:
//                                           name, kind, argument keys (tabs)
#include <cstdio>
#include <future>
#include <memory>
#include <iostream>
#include <string>
#include <string_view>

#include "commands/catalogue.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "core/json/json.hpp"
#include "core/log/log_setup.hpp"
#include "lib/app.hpp"
#include "startup/crash_handler.hpp"

namespace {

constexpr int kExitRejected = 3;
constexpr int kExitUsage = 2;
constexpr int kExitStartup = 1;

int usage() {
  std::cerr << "uso: merquelia-headless invoke NOMBRE [JSON]\n"
               "     merquelia-headless commands\n";
  return kExitUsage;
}

int print_commands() {
  mq::command::CommandTable table;
  mq::register_all(table);
  for (const auto& row : table.rows()) {
    std::string line(row.name);
    line += row.kind == mq::command::Kind::Sync ? "\tsync" : "\tasync";
    for (auto key : row.keys) {
      line += '\t';
      line += key;
    }
    std::cout << line << '\n';
  }
  return 0;
}

int invoke(std::string_view name, std::string_view args_text) {
  auto args = mq::json::parse(args_text);
  if (!args.ok()) {
    std::cerr << "JSON inválido: " << args.error().message << '\n';
    return kExitUsage;
  }
  mq::async::WorkerPool pool(2);
  auto app = mq::setup_app(pool);
  if (!app.ok()) mq::startup::panic("Failed to setup app: " + app.error().message);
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
    return kExitStartup;
  }
  std::cout << result.json << '\n';
  return result.ok ? 0 : kExitRejected;
}

}  // namespace

int main(int argc, char** argv) {
  mq::startup::install_panic_hook();
  // Standard output carries the answer alone.
  mq::log::set_console(mq::log::Console::StandardError);
  if (argc >= 2 && std::string_view(argv[1]) == "commands" && argc == 2) return print_commands();
  if (argc >= 3 && argc <= 4 && std::string_view(argv[1]) == "invoke") {
    return invoke(argv[2], argc == 4 ? std::string_view(argv[3]) : std::string_view("{}"));
  }
  return usage();
}
