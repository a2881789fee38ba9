// Built-in cloud values. They are setting defaults: the schema creation
// seeds `cloud_base_url` with the address, and readers fall back to it, so
// tests point the setting at a fake cloud instead.
#pragma once

#include <string_view>

namespace mq::db {

// The maker's service host followed by the desktop sync path.
inline constexpr std::string_view kDefaultCloudBaseUrl = "https://app.merquelia.com/api/desktop-sync/v1";

}  // namespace mq::db
