// The resident memory of a served run over many mixed calls, as the page
// makes them: a sale, the product searches of the sale screen (blank, a
// word, two letters in every product, a code) and the sales list, round
// after round. Reported as counters, from a sample taken
// once the first tenth of the rounds warmed the caches to one at the end:
// the process's resident memory, the heap the program holds and SQLite's own
// share of it and of that its page caches (bounded per connection), so that a
// growth shows where it lives. The long run (scripts/served-memory) goes on for
// MQ_BENCH_MEMORY_MINUTES and prints a sample each minute.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "page_bench_road.hpp"
#include "sale_bench_shop.hpp"

namespace {

using mq::bench::must;

struct MemorySample {
  double resident_mb = 0;
  double heap_mb = 0;
  double sqlite_mb = 0;
  double page_cache_mb = 0;
};

constexpr double kMiB = 1024.0 * 1024.0;

MemorySample memory_now() {
  MemorySample sample;
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  sample.resident_mb = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMiB;
  // None under a sanitizer, whose allocator glibc does not see.
  sample.heap_mb = static_cast<double>(::mallinfo2().uordblks) / kMiB;
  sqlite3_int64 used = 0;
  sqlite3_int64 highest = 0;
  // None: the program's engine keeps no count of its memory
  // (db::set_up_engine); the heap figure holds it.
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0);
  sample.sqlite_mb = static_cast<double>(used) / kMiB;
  // Without a page-cache buffer of its own, every cached page is counted here.
  sqlite3_status64(SQLITE_STATUS_PAGECACHE_OVERFLOW, &used, &highest, 0);
  sample.page_cache_mb = static_cast<double>(used) / kMiB;
  return sample;
}

// The minutes of the long run; none for a run of rounds.
int long_run_minutes() {
  const char* minutes = std::getenv("MQ_BENCH_MEMORY_MINUTES");
  return minutes == nullptr ? 0 : std::atoi(minutes);
}

const int kMemoryRounds = mq::bench::sized(400, 3);

void BM_ServedMemoryMixedCalls(benchmark::State& state) {
  mq::bench::BenchDatabase shop("served-memory", mq::bench::sale_bench_seed());
  // Opened again as a program starts on its file: no cache is warm from the
  // seeding, so a cache's growth toward its bound shows.
  shop.database.reset();
  shop.database = mq::bench::open_program_database(shop.file(), shop.file().parent_path());
  const auto migrated = mq::db::migrate(*shop.database);
  must(migrated.ok(), "migrate", migrated.ok() ? "" : migrated.error().message);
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
  const auto post = [&](const std::string& call) {
    auto res = served.post(call);
    must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served call",
         res ? res->body.substr(0, 300) : call.substr(0, 100));
    ++calls;
  };
  const auto round = [&] {
    ++sales;
    post(mq::bench::sale_call(sales));
    for (const auto& call : reads) post(call);
  };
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
          last = memory_now();
          if (minute == 1) first = last;
          std::fprintf(stderr,
                       "minute %d: %lld calls, resident %.1f MB, heap %.1f MB, SQLite %.1f MB, of it page caches "
                       "%.1f MB\n",
                       minute, static_cast<long long>(calls), last.resident_mb, last.heap_mb, last.sqlite_mb,
                       last.page_cache_mb);
        }
      }
    } else {
      const int warm = std::max(1, kMemoryRounds / 10);
      for (int i = 0; i < warm; ++i) round();
      first = memory_now();
      for (int i = warm; i < kMemoryRounds; ++i) round();
      last = memory_now();
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["resident_start_mb"] = first.resident_mb;
  state.counters["resident_end_mb"] = last.resident_mb;
  state.counters["heap_start_mb"] = first.heap_mb;
  state.counters["heap_end_mb"] = last.heap_mb;
  state.counters["sqlite_start_mb"] = first.sqlite_mb;
  state.counters["sqlite_end_mb"] = last.sqlite_mb;
  state.counters["page_cache_start_mb"] = first.page_cache_mb;
  state.counters["page_cache_end_mb"] = last.page_cache_mb;
}
BENCHMARK(BM_ServedMemoryMixedCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
