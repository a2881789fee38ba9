// The cloud API base address of this installation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/cloud_defaults.hpp"

namespace mq::db {
class Conn;
}

namespace mq::cloud {

// The built-in address, used when the installation has none of its own.
using db::kDefaultCloudBaseUrl;

// The built-in address in force: kDefaultCloudBaseUrl unless the process set
// another. The sign-in and the PIN setting always use this one, so it is a
// setting for tests to point at their fake cloud.
std::string default_cloud_base_url();
// Replaces the built-in address for the rest of the process; nullopt goes
// back to kDefaultCloudBaseUrl. Safe from any thread.
void set_default_cloud_base_url(std::optional<std::string> url);

// The `app_meta` value "cloud_base_url" exactly as stored when it is not
// blank; otherwise, and on any database error, default_cloud_base_url(). Callers
// remove trailing "/" before appending their path. The caller holds the
// database lock. Never fails.
std::string resolve_cloud_base_url(db::Conn& c);

}  // namespace mq::cloud
