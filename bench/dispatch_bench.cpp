// Cost of the command road: get_edition through the dispatcher (look-up,
// wrapper, encoding, answer) against calling its operation directly. Prints
// the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "commands/catalogue.hpp"
#include "commands/shell/shell.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"

namespace {

void BM_DirectOperation(benchmark::State& state) {
  for (auto _ : state) {
    std::string edition = mq::get_edition();
    benchmark::DoNotOptimize(edition);
  }
}
BENCHMARK(BM_DirectOperation);

void BM_ThroughTheRoad(benchmark::State& state) {
  mq::command::CommandTable table;
  mq::register_all(table);
  mq::command::Dispatcher dispatcher(table);
  mq::command::StateRegistry states;
  mq::async::WorkerPool pool(1);
  const mq::command::Shell shell{states, pool};
  std::string last;
  for (auto _ : state) {
    mq::command::Invocation inv;
    inv.name = "get_edition";
    inv.reply = mq::command::Reply([&last](mq::command::Answer a) { last = std::move(a.json); });
    dispatcher.dispatch(shell, std::move(inv));
    benchmark::DoNotOptimize(last);
  }
  pool.join();
}
BENCHMARK(BM_ThroughTheRoad);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double direct = reporter.times["BM_DirectOperation"];
  const double road = reporter.times["BM_ThroughTheRoad"];
  if (direct > 0 && road > 0) std::printf("road / direct: %.1f\n", road / direct);
  benchmark::Shutdown();
  return 0;
}
