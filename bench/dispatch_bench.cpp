// Cost of the command road: get_edition through the dispatcher (look-up,
// wrapper, encoding, answer) against calling its operation directly.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/catalogue.hpp"
#include "commands/company/program_info/operations.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace {

void BM_DirectOperation(benchmark::State& state) {
  for (auto _ : state) {
    std::string edition = mq::get_edition();
    benchmark::DoNotOptimize(edition);
  }
}
BENCHMARK(BM_DirectOperation);

void BM_ThroughTheRoad(benchmark::State& state) {
  // Registration, the dispatcher and the one-thread pool are set up before the loop, so the
  // timings leave them out.
  mq::command::CommandTable table;
  mq::startup::StartupSteps steps;
  mq::register_all(table, steps);
  mq::command::Dispatcher dispatcher(table);
  mq::command::StateRegistry states;
  mq::async::WorkerPool pool(1);
  const mq::command::Shell shell{states, pool};
  std::string last;
  for (auto _ : state) {
    // Built anew on each pass because dispatch takes it by move; filling in the name and the reply
    // is therefore part of the measured cost.
    mq::command::Invocation inv;
    inv.name = "get_edition";
    inv.reply = mq::command::Reply([&last](mq::command::Answer a) { last = std::move(a.json); });
    dispatcher.dispatch(shell, std::move(inv));
    benchmark::DoNotOptimize(last);
  }
  // Joined while `last` is still alive: locals go in reverse order, so `last` is destroyed before
  // `pool`, and the reply writes to it by reference.
  pool.join();
}
BENCHMARK(BM_ThroughTheRoad);

}  // namespace
