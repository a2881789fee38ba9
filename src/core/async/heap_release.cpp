#include "core/async/heap_release.hpp"

#include <malloc.h>

#include <atomic>

namespace mq::async {
namespace {

std::atomic<std::uint64_t> g_releases{0};

}  // namespace

void bound_heap_arenas() {
  // A bound glibc refuses leaves its default: nothing but memory is lost.
  static_cast<void>(::mallopt(M_ARENA_MAX, kHeapArenas));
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
