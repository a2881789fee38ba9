// The sales-channel configuration this desktop adopted from the cloud.
#pragma once

#include <optional>

#include "core/json/json.hpp"

namespace mq::db { class Conn; }

namespace mq::sales_channels {

// The stored configuration of the current company, or none. Never fails:
// what cannot be read counts as none. The store itself is not built yet, so
// for now no configuration is ever stored.
std::optional<json::Json> load_sales_channels_config(db::Conn& c);

}  // namespace mq::sales_channels
