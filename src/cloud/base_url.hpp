// The cloud API base address of this installation.
#pragma once

#include <string>
#include <string_view>

namespace mq::db {
class Conn;
}

namespace mq::cloud {

// The built-in address, used when the installation has none of its own. The
// sign-in and the PIN setting always use it.
inline constexpr std::string_view kDefaultCloudBaseUrl = "https://app.merquelia.com/api/desktop-sync/v1";

// The `app_meta` value "cloud_base_url" exactly as stored when it is not
// blank; otherwise, and on any database error, kDefaultCloudBaseUrl. Callers
// remove trailing "/" before appending their path. The caller holds the
// database lock. Never fails.
std::string resolve_cloud_base_url(db::Conn& c);

}  // namespace mq::cloud
