// Inside the unit: the app_meta delete the configuration store uses and the
// identification label of cash reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json_fwd.hpp"

#include "db/queries/meta_queries.hpp"

namespace mq::sales_channels {

// "DELETE FROM app_meta WHERE key=?1": the number of rows deleted, or the
// engine's error.
using db::delete_app_meta_key;

// The object's member as a JSON integer within the signed 64-bit range; none
// for a missing member, another kind or a non-object.
std::optional<std::int64_t> channel_member_integer(const json::Json& object, std::string_view key);

// "C.I." for exactly ten ASCII digits once trimmed; "RUC" otherwise.
std::string_view identification_label(std::string_view identification);

}  // namespace mq::sales_channels
