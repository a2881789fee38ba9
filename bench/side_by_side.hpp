// A pair whose two sides run in turn in one run, so that both meet the disk
// as it is at that moment: a shared machine's disk drifts between two
// benchmarks timed one after the other. The program's benchmark runs the
// rounds, reports its side's times and keeps the plain side's for its pair,
// which reports them (or runs rounds of its own when it runs alone).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace mq::bench {

struct SideBySideTimes {
  std::vector<double> program;
  std::vector<double> plain;
};

// The seconds `work` takes.
inline double seconds_of(const std::function<void()>& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// `rounds` of the two in turn, which goes first alternating.
inline SideBySideTimes in_turn(std::int64_t rounds, const std::function<void()>& program,
                               const std::function<void()>& plain) {
  SideBySideTimes out;
  for (std::int64_t n = 1; n <= rounds; ++n) {
    if (n % 2 == 0) {
      out.program.push_back(seconds_of(program));
      out.plain.push_back(seconds_of(plain));
    } else {
      out.plain.push_back(seconds_of(plain));
      out.program.push_back(seconds_of(program));
    }
  }
  return out;
}

using SideBySideRounds = std::function<SideBySideTimes(std::int64_t rounds)>;

inline void report_program_side(benchmark::State& state, std::vector<SideBySideTimes>& kept,
                                const SideBySideRounds& run) {
  SideBySideTimes times = run(state.max_iterations);
  std::size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times.program[i++]);
  kept.push_back(std::move(times));
}

inline void report_plain_side(benchmark::State& state, std::vector<SideBySideTimes>& kept,
                              const SideBySideRounds& run) {
  if (kept.empty()) kept.push_back(run(state.max_iterations));
  const SideBySideTimes times = std::move(kept.front());
  kept.erase(kept.begin());
  std::size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times.plain[i++]);
}

}  // namespace mq::bench
