// The resident memory of a served run over many mixed calls, as the page
// makes them: a sale, the product searches of the sale screen (blank, a
// word, two letters in every product, a code) and the sales list, round
// after round; and a sale beside a year's dashboard, round after round, on
// a shop holding a year of the reports' sales. Reported as counters, from a
// sample taken once the first tenth of the rounds warmed the caches to one
// at the end: the process's resident memory, the heap the program holds,
// what glibc keeps freed (in all, and in each of its heaps: a thread's arena
// keeps what the thread freed), the threads, and the engine's page caches,
// schemas and statements on the connections kept, so that a growth shows
// where it lives. The long run (scripts/served-memory) goes on for
// MQ_BENCH_MEMORY_MINUTES and prints a sample each minute.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_database.hpp"
#include "page_bench_road.hpp"
#include "report_bench_shop.hpp"
#include "sale_bench_shop.hpp"

namespace {

using mq::bench::must;

// One glibc heap: the main one or a thread arena, as malloc_info reports it.
struct ArenaSample {
  double system_mb = 0;
  double free_mb = 0;
};

struct MemorySample {
  double resident_mb = 0;
  int threads = 0;
  std::vector<ArenaSample> arenas;
  double heap_mb = 0;
  double heap_free_mb = 0;
  double connections = 0;
  double page_cache_mb = 0;
  double schema_mb = 0;
  double statements_mb = 0;
};

constexpr double kMiB = 1024.0 * 1024.0;

// The size="…" of the first `tag` at or after `from` in `xml`, in MiB;
// `from` moves past it.
double size_after(const std::string& xml, std::string_view tag, std::size_t& from) {
  const auto at = xml.find(tag, from);
  if (at == std::string::npos) return 0;
  const auto size = xml.find(R"(size=")", at);
  if (size == std::string::npos) return 0;
  from = size + 6;
  return std::strtod(xml.c_str() + from, nullptr) / kMiB;
}

// Each heap glibc keeps, with what it holds of the system and what of that
// lies freed: a thread's arena keeps what the thread freed.
std::vector<ArenaSample> arenas_now() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  if (out == nullptr) return {};
  ::malloc_info(0, out);
  std::fclose(out);
  const std::string xml(text, size);
  std::free(text);
  std::vector<ArenaSample> arenas;
  for (auto at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at)) {
    ArenaSample arena;
    arena.free_mb = size_after(xml, R"(<total type="fast")", at);
    arena.free_mb += size_after(xml, R"(<total type="rest")", at);
    arena.system_mb = size_after(xml, R"(<system type="current")", at);
    arenas.push_back(arena);
  }
  return arenas;
}

int threads_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// The heaps as "system MB (freed MB)", the main one first.
std::string arenas_text(const std::vector<ArenaSample>& arenas) {
  std::string text;
  for (const auto& arena : arenas) {
    text += fmt::format("{}{:.1f} ({:.1f})", text.empty() ? "" : ", ", arena.system_mb, arena.free_mb);
  }
  return text;
}

MemorySample memory_now(mq::db::Database& database) {
  MemorySample sample;
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  sample.resident_mb = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMiB;
  sample.threads = threads_now();
  sample.arenas = arenas_now();
  // None under a sanitizer, whose allocator glibc does not see.
  const auto heap = ::mallinfo2();
  sample.heap_mb = static_cast<double>(heap.uordblks + heap.hblkhd) / kMiB;
  sample.heap_free_mb = static_cast<double>(heap.fordblks) / kMiB;
  const auto engine = database.engine_memory();
  sample.connections = static_cast<double>(engine.connections);
  sample.page_cache_mb = static_cast<double>(engine.page_caches) / kMiB;
  sample.schema_mb = static_cast<double>(engine.schemas) / kMiB;
  sample.statements_mb = static_cast<double>(engine.statements) / kMiB;
  return sample;
}

// The minutes of the long run; none for a run of rounds.
int long_run_minutes() {
  const char* minutes = std::getenv("MQ_BENCH_MEMORY_MINUTES");
  return minutes == nullptr ? 0 : std::atoi(minutes);
}

const int kMemoryRounds = mq::bench::sized(400, 3);

// The rounds of one run, sampled as the header says, into the counters.
void run_memory(benchmark::State& state, mq::db::Database& database, int rounds, const std::function<void()>& round,
                const std::int64_t& calls) {
  const int minutes = long_run_minutes();
  MemorySample first;
  MemorySample last;
  for (auto _ : state) {
    if (minutes > 0) {
      const auto started = std::chrono::steady_clock::now();
      int minute = 0;
      // The first minute warms the caches.
      while (std::chrono::steady_clock::now() - started < std::chrono::minutes(minutes)) {
        round();
        const auto at = static_cast<int>(
            std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started).count());
        if (at > minute) {
          minute = at;
          last = memory_now(database);
          if (minute == 1) first = last;
          std::fprintf(stderr,
                       "minute %d: %lld calls, resident %.1f MB, heap %.1f MB held, %.1f MB freed kept; "
                       "%.0f connections: page caches %.1f MB, schemas %.1f MB, statements %.1f MB; "
                       "%d threads, heaps MB (freed): %s\n",
                       minute, static_cast<long long>(calls), last.resident_mb, last.heap_mb, last.heap_free_mb,
                       last.connections, last.page_cache_mb, last.schema_mb, last.statements_mb, last.threads,
                       arenas_text(last.arenas).c_str());
        }
      }
    } else {
      const int warm = std::max(1, rounds / 10);
      for (int i = 0; i < warm; ++i) round();
      first = memory_now(database);
      for (int i = warm; i < rounds; ++i) round();
      last = memory_now(database);
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["resident_start_mb"] = first.resident_mb;
  state.counters["resident_end_mb"] = last.resident_mb;
  state.counters["heap_start_mb"] = first.heap_mb;
  state.counters["heap_end_mb"] = last.heap_mb;
  state.counters["heap_freed_kept_end_mb"] = last.heap_free_mb;
  state.counters["connections_end"] = last.connections;
  state.counters["page_caches_end_mb"] = last.page_cache_mb;
  state.counters["schemas_end_mb"] = last.schema_mb;
  state.counters["statements_end_mb"] = last.statements_mb;
  state.counters["threads_end"] = last.threads;
  state.counters["heaps_end"] = static_cast<double>(last.arenas.size());
  double arenas_free = 0;
  for (const auto& arena : last.arenas) arenas_free += arena.free_mb;
  state.counters["heaps_freed_end_mb"] = arenas_free;
}

// One served call, which must answer, counted.
void post_counted(mq::bench::ServedPage& served, const std::string& call, std::int64_t& calls) {
  auto res = served.post(call);
  must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served call",
       res ? res->body.substr(0, 300) : call.substr(0, 100));
  ++calls;
}

// The shop opened again as a program starts on its file: no cache is warm
// from the seeding, so a cache's growth toward its bound shows.
void open_as_started(mq::bench::BenchDatabase& shop) {
  shop.database.reset();
  shop.database = mq::bench::open_program_database(shop.file(), shop.file().parent_path());
  const auto migrated = mq::db::migrate(*shop.database);
  must(migrated.ok(), "migrate", migrated.ok() ? "" : migrated.error().message);
}

void BM_ServedMemoryMixedCalls(benchmark::State& state) {
  mq::bench::BenchDatabase shop("served-memory", mq::bench::sale_bench_seed());
  open_as_started(shop);
  mq::bench::PageBenchRoad road;
  road.states.add(*shop.database);
  mq::bench::ServedPage served(road);
  must(served.error().empty(), "page server", served.error());
  const auto search = [](const std::string& text) {
    return fmt::format(
        R"({{"cmd":"fetch_products","args":{{"warehouseId":2,"page":1,"perPage":50,"search":"{}",)"
        R"("excludeServiceCombo":true}}}})",
        text);
  };
  const std::vector<std::string> reads = {
      search(""), search("producto 12"), search("du"), search("B1234"),
      R"({"cmd":"get_sales","args":{"page":1,"perPage":20,"search":"","sortBy":"date","sortOrder":"desc"}})",
  };
  std::int64_t sales = 0;
  std::int64_t calls = 0;
  const auto post = [&](const std::string& call) { post_counted(served, call, calls); };
  run_memory(state, *shop.database, kMemoryRounds, [&] {
    ++sales;
    post(mq::bench::sale_call(sales));
    for (const auto& call : reads) post(call);
  }, calls);
}
BENCHMARK(BM_ServedMemoryMixedCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const int kDashboardRounds = mq::bench::sized(60, 2);

void BM_ServedMemorySalesBesideYearDashboards(benchmark::State& state) {
  mq::bench::BenchDatabase shop("served-memory-year",
                                mq::bench::report_shop_seed() + mq::bench::sale_bench_seed());
  open_as_started(shop);
  mq::bench::PageBenchRoad road;
  road.states.add(*shop.database);
  mq::bench::ServedPage served(road);
  must(served.error().empty(), "page server", served.error());
  const std::string year =
      R"({"cmd":"get_dashboard_report","args":{"dateFrom":"2024-01-01","dateTo":"2024-12-31"}})";
  std::int64_t sales = 0;
  std::int64_t calls = 0;
  const auto post = [&](const std::string& call) { post_counted(served, call, calls); };
  run_memory(state, *shop.database, kDashboardRounds, [&] {
    ++sales;
    post(mq::bench::sale_call(sales));
    post(year);
  }, calls);
}
BENCHMARK(BM_ServedMemorySalesBesideYearDashboards)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
