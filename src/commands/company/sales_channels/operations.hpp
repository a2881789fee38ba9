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

// "C.I." for exactly ten ASCII digits once trimmed; "RUC" otherwise.
std::string_view identification_label(std::string_view identification);

}  // namespace mq::sales_channels
