// The heap the program's threads keep freed. glibc gives each thread that
// allocates beside others an arena of its own, and gives back what lies
// freed at an arena's top only beyond a threshold, which it raises to twice
// the largest block it mapped apart and freed (up to 64 MB): a read
// connection's pages, reloaded after every commit on whichever thread reads
// next, left each server thread holding a freed copy of the largest read it
// served, growing with the file. The threshold is held at glibc's first one
// from the program's start (large blocks then keep mappings of their own,
// given back when freed); a long piece of work also gives back what it
// freed amid the heap, below an arena's top.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/time/clock.hpp"

namespace mq::async {

// Work at least this long (a year's report) freed what its sort and its
// pages took, hundreds of megabytes: a walk of the heaps costs little beside
// it. A short read frees little, and the next read takes it up again.
inline constexpr auto kLongWork = std::chrono::milliseconds(200);

// What an arena keeps freed at its top: glibc's first threshold.
inline constexpr int kHeapTrimThreshold = 128 * 1024;

// Holds glibc's threshold at kHeapTrimThreshold. Called once, first thing in
// a program's main.
void hold_heap_trim_threshold();

// Gives the freed memory of every arena back to the system.
void release_freed_heap();

// Gives the freed heap back when it ends, if kLongWork or more passed
// since it began: a road holds one over a command's work and answer. Timed
// on the program's clock, so a test's long work takes no time.
class LongWorkRelease {
 public:
  LongWorkRelease() : m_started(time::now()) {}
  ~LongWorkRelease();
  LongWorkRelease(const LongWorkRelease&) = delete;
  LongWorkRelease& operator=(const LongWorkRelease&) = delete;

 private:
  time::TimePoint m_started;
};

// The releases made since the process started, for tests that a road gives
// its long work's heap back.
std::uint64_t heap_releases();

}  // namespace mq::async
