/*
 * Supplies the key, platform name and manifest address that the updater works with. Only the key
 * can change while the process runs, hence the mutex; the rest comes from constants, the build's
 * architecture and the default cloud address.
 */
#include "updater/settings.hpp"

#include <mutex>

#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "config/build_config.hpp"
#include "core/version.hpp"

namespace mq::updater {
namespace {

std::mutex g_settings_mutex;
std::optional<std::string> g_public_key;  // guarded by g_settings_mutex

// Resumes after the inserted text, so a replacement that contains the pattern is not expanded
// again. `from` must not be empty, since an empty pattern matches everywhere and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string update_public_key() {
  std::lock_guard lock(g_settings_mutex);
  return g_public_key.value_or(std::string(kDefaultUpdatePublicKey));
}

void set_update_public_key(std::optional<std::string> key) {
  std::lock_guard lock(g_settings_mutex);
  g_public_key = std::move(key);
}

std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string update_platform_key() { return fmt::format("{}-{}", kUpdateTarget, update_arch()); }

Result<std::string> update_manifest_url() {
  const std::string base = cloud::default_cloud_base_url();
  const auto scheme_end = base.find("://");
  if (scheme_end == std::string::npos) {
    return Error{fmt::format("Dirección del servidor de actualizaciones no válida: {}", base)};
  }
  const auto path_start = base.find('/', scheme_end + 3);
  // Cuts at the first slash after "://", so "host:8443/api" keeps its port and loses "/api".
  // Without a slash the position is npos and substr keeps the whole address.
  const std::string origin = base.substr(0, path_start);
  std::string query = std::string(config::kUpdateManifestQuery);
  query = replace_all(std::move(query), "{{current_version}}", kRunningVersion);
  query = replace_all(std::move(query), "{{target}}", kUpdateTarget);
  query = replace_all(std::move(query), "{{arch}}", update_arch());
  return fmt::format("{}{}?{}", origin, config::kUpdateManifestPath, query);
}

}  // namespace mq::updater
