// The cloud API base address of this installation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/cloud_defaults.hpp"

namespace mq::db {
class Conn;
}

namespace mq::cloud {

// The built-in address, used when the installation has none of its own.
using db::kDefaultCloudBaseUrl;

// The settable built-in address (db/cloud_defaults.hpp): the schema seeds it
// too, below the cloud layer.
using db::default_cloud_base_url;
using db::set_default_cloud_base_url;

// The `app_meta` value "cloud_base_url" exactly as stored when it is not
// blank; otherwise (none stored, or blank) default_cloud_base_url(). Callers
// remove trailing "/" before appending their path. The caller holds the
// database lock. Error: "Error leyendo la dirección de la nube: …".
Result<std::string> resolve_cloud_base_url(db::Conn& c);

}  // namespace mq::cloud
