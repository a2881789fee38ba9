#include "remote_support/support_context.hpp"

namespace mq::remote_support {

namespace {

// "." components and a trailing separator make no difference.
std::filesystem::path comparable(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return comparable(a) == comparable(b);
}

bool support_context_eq(const SupportContext& a, const SupportContext& b) {
  return a.empresa_id == b.empresa_id && a.device_id == b.device_id && a.base_url == b.base_url &&
         comparable(a.db_path) == comparable(b.db_path) &&
         comparable(a.data_dir) == comparable(b.data_dir) && a.access_token == b.access_token &&
         a.support_key == b.support_key && a.support_key_confirmed == b.support_key_confirmed &&
         (a.log_dir && b.log_dir ? comparable(*a.log_dir) == comparable(*b.log_dir) : a.log_dir == b.log_dir);
}

bool same_cloud_address(std::string_view a, std::string_view b) {
  while (a.ends_with('/')) a.remove_suffix(1);
  while (b.ends_with('/')) b.remove_suffix(1);
  return a == b;
}

}  // namespace mq::remote_support
