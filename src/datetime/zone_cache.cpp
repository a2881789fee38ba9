#include "datetime/zone_cache.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "datetime/zone.hpp"

namespace mq::datetime {
namespace {

std::shared_mutex g_mutex;
const date::time_zone* g_zone = nullptr;  // null: the default zone
std::optional<std::string> g_pending_name;  // stored, not looked up yet
std::uint64_t g_stores = 0;                 // raised by every store

}  // namespace

const date::time_zone* cached_zone() {
  const date::time_zone* zone = nullptr;
  std::optional<std::string> pending;
  std::uint64_t stores = 0;
  try {
    std::shared_lock lock(g_mutex);
    zone = g_zone;
    if (g_pending_name) pending = g_pending_name;
    stores = g_stores;
  } catch (...) {
    // An unusable lock leaves the default zone; the SQL functions must answer.
  }
  if (pending) {
    // Looked up outside the lock, and kept unless another store came since.
    zone = zone_or_default(*pending);
    try {
      std::unique_lock lock(g_mutex);
      if (g_stores == stores) {
        g_zone = zone;
        g_pending_name.reset();
      }
    } catch (...) {
      // Kept pending: the next read looks it up again.
    }
  }
  // Resolved outside the lock: no other lock is taken while it is held.
  return zone ? zone : default_zone();
}

void store_cached_zone(const date::time_zone* zone) {
  try {
    std::unique_lock lock(g_mutex);
    g_zone = zone;
    g_pending_name.reset();
    ++g_stores;
  } catch (...) {
    // An unusable lock stores nothing; readers keep the previous zone.
  }
}

void store_cached_zone_name(std::string name) {
  try {
    std::unique_lock lock(g_mutex);
    g_pending_name = std::move(name);
    ++g_stores;
  } catch (...) {
    // An unusable lock stores nothing; readers keep the previous zone.
  }
}

}  // namespace mq::datetime
