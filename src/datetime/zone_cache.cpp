#include "datetime/zone_cache.hpp"

#include <mutex>
#include <shared_mutex>

#include "datetime/zone.hpp"

namespace mq::datetime {
namespace {

std::shared_mutex g_mutex;
const date::time_zone* g_zone = nullptr;  // null: the default zone

}  // namespace

const date::time_zone* cached_zone() {
  const date::time_zone* zone = nullptr;
  try {
    std::shared_lock lock(g_mutex);
    zone = g_zone;
  } catch (...) {
    // An unusable lock leaves the default zone; the SQL functions must answer.
  }
  // Resolved outside the lock: no other lock is taken while it is held.
  return zone ? zone : default_zone();
}

void store_cached_zone(const date::time_zone* zone) {
  try {
    std::unique_lock lock(g_mutex);
    g_zone = zone;
  } catch (...) {
    // An unusable lock stores nothing; readers keep the previous zone.
  }
}

}  // namespace mq::datetime
