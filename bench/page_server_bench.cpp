// A call through the served page on a kept-alive connection against the same
// call through the command road alone: what the HTTP road adds must stay well
// under a millisecond.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "bench_page_road.hpp"
#include "shell/page_road.hpp"
#include "shell/page_server.hpp"

namespace {

constexpr const char* kPageBenchToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

using mq::bench::PageBenchRoad;

void BM_PageCallKeptAlive(benchmark::State& state) {
  PageBenchRoad road;
  mq::shell::PageRoad page(*road.config.access, road.modules, road.dispatcher, road.shell);
  mq::shell::PageServer server(page, kPageBenchToken, [](std::function<void()> work) { work(); });
  auto port = server.start(0);
  if (!port.ok()) {
    state.SkipWithError(port.error().message.c_str());
    return;
  }
  httplib::Client client("127.0.0.1", *port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  const std::string path = std::string("/ipc?token=") + kPageBenchToken;
  for (auto _ : state) {
    auto res = client.Post(path, R"({"cmd":"get_edition"})", "application/json");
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
