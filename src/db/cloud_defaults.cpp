/*
 * Keeps one process-wide address override behind a mutex, shared by the getter and setter.
 */
#include "db/cloud_defaults.hpp"

#include <mutex>

namespace mq::db {
namespace {

std::mutex g_default_cloud_mutex;
std::optional<std::string> g_default_cloud_override;

}  // namespace

std::string default_cloud_base_url() {
  std::lock_guard lock(g_default_cloud_mutex);
  // Returns a copy made under the lock; an empty override still counts as set.
  return g_default_cloud_override.value_or(std::string(kDefaultCloudBaseUrl));
}

void set_default_cloud_base_url(std::optional<std::string> url) {
  std::lock_guard lock(g_default_cloud_mutex);
  g_default_cloud_override = std::move(url);
}

}  // namespace mq::db
