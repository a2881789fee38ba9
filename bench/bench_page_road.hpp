// The page's road of a program for the benchmarks that call it as the page
// does: every unit's commands, the shell's modules, a pool of one worker.
#pragma once

#include "commands/catalogue.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "shell/module_functions.hpp"
#include "shell/shell_config.hpp"
#include "startup/startup_steps.hpp"

namespace mq::bench {

struct PageBenchRoad {
  // The table is filled before the dispatcher reads it.
  PageBenchRoad() : dispatcher(filled(table, steps)), shell{states, pool} {
    mq::shell::register_shell_modules(modules);
    mq::shell::add_app_module(modules, config.package);
  }
  ~PageBenchRoad() { pool.join(); }
  PageBenchRoad(const PageBenchRoad&) = delete;
  PageBenchRoad& operator=(const PageBenchRoad&) = delete;

  static command::CommandTable& filled(command::CommandTable& t, startup::StartupSteps& s) {
    register_all(t, s);
    return t;
  }

  command::CommandTable table;
  startup::StartupSteps steps;
  command::Dispatcher dispatcher;
  command::StateRegistry states;
  async::WorkerPool pool{1};
  command::Shell shell;
  mq::shell::AppConfig config = mq::shell::build_app_config();
  mq::shell::ModuleRegistry modules;
};

}  // namespace mq::bench
