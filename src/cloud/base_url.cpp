#include "cloud/base_url.hpp"

#include <mutex>

#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::cloud {
namespace {

std::mutex g_default_mutex;
std::optional<std::string> g_default_override;

}  // namespace

std::string default_cloud_base_url() {
  std::lock_guard lock(g_default_mutex);
  return g_default_override.value_or(std::string(kDefaultCloudBaseUrl));
}

void set_default_cloud_base_url(std::optional<std::string> url) {
  std::lock_guard lock(g_default_mutex);
  g_default_override = std::move(url);
}

std::string resolve_cloud_base_url(db::Conn& c) {
  auto stmt = c.prepare("SELECT value FROM app_meta WHERE key = 'cloud_base_url'");
  if (stmt.ok()) {
    auto row = stmt->step();
    if (row.ok() && *row) {
      std::string value = stmt->text(0);
      if (!text::trim_unicode_space(value).empty()) return value;
    }
  }
  return default_cloud_base_url();
}

}  // namespace mq::cloud
