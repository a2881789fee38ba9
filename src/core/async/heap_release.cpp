#include "core/async/heap_release.hpp"

#include <malloc.h>

#include <atomic>

namespace mq::async {
namespace {

std::atomic<std::uint64_t> g_releases{0};

}  // namespace

void hold_heap_trim_threshold() {
  // A threshold glibc refuses leaves its own: nothing but memory is lost.
  static_cast<void>(::mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold));
}

void release_freed_heap() {
  // Whether any page went back changes nothing for the caller.
  static_cast<void>(::malloc_trim(0));
  g_releases.fetch_add(1, std::memory_order_relaxed);
}

LongWorkRelease::~LongWorkRelease() {
  if (time::now() - m_started >= kLongWork) release_freed_heap();
}

std::uint64_t heap_releases() { return g_releases.load(std::memory_order_relaxed); }

}  // namespace mq::async
