// The heap the program's threads keep freed. glibc gives a thread an arena
// of its own when others allocate beside it, and keeps in the arena what the
// thread freed, for its next allocation: a read connection's pages, reloaded
// after every commit on whichever thread reads next, left each server thread
// holding a freed copy of the largest read it served. The arenas are bounded
// once, at the program's start, so the threads share their freed heap; and a
// long piece of work gives back what it freed when it ends.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/time/clock.hpp"

namespace mq::async {

// Work at least this long (a year's report) freed what its sort and its
// pages took, hundreds of megabytes: a walk of the heaps costs little beside
// it. A short read frees little, and the next read takes it up again.
inline constexpr auto kLongWork = std::chrono::milliseconds(200);

// The arenas the threads share; the first is the main thread's heap.
inline constexpr int kHeapArenas = 2;

// Bounds glibc's arenas to kHeapArenas. Called once, first thing in a
// program's main, before it starts a thread.
void bound_heap_arenas();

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
