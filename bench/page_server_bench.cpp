// A call through the served page on a kept-alive connection against the same
// call through the command road alone: what the HTTP road adds must stay well
// under a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "page_bench_road.hpp"

namespace {

using mq::bench::PageBenchRoad;

void BM_PageCallKeptAlive(benchmark::State& state) {
  PageBenchRoad road;
  mq::bench::ServedPage served(road);
  if (!served.error().empty()) {
    state.SkipWithError(served.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto res = served.post(R"({"cmd":"get_edition"})");
    if (!res || res->status != 200) {
      state.SkipWithError("call failed");
      break;
    }
    benchmark::DoNotOptimize(res->body);
  }
}
BENCHMARK(BM_PageCallKeptAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PageCallRoadAlone(benchmark::State& state) {
  PageBenchRoad road;
  std::string last;
  for (auto _ : state) {
    mq::command::Invocation inv;
    inv.name = "get_edition";
    inv.reply = mq::command::Reply([&last](mq::command::Answer a) { last = std::move(a.json); });
    road.dispatcher.dispatch(road.shell, std::move(inv));
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(BM_PageCallRoadAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
