// Built-in cloud values. They are setting defaults: the schema creation
// seeds `cloud_base_url` with the address, and readers fall back to it, so
// tests point the setting at a fake cloud instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq::db {

// The maker's service host followed by the desktop sync path.
inline constexpr std::string_view kDefaultCloudBaseUrl = "https://app.merquelia.com/api/desktop-sync/v1";

// The built-in address in force: kDefaultCloudBaseUrl unless the process set
// another. The schema seeds it, and the sign-in and the PIN setting always use
// it, so it is a setting for tests to point at their fake cloud.
std::string default_cloud_base_url();
// Replaces the built-in address for the rest of the process; nullopt goes
// back to kDefaultCloudBaseUrl. Safe from any thread.
void set_default_cloud_base_url(std::optional<std::string> url);

}  // namespace mq::db
