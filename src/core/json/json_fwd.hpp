// The JSON value type by name only, for headers that pass or return it
// without reading it. What it is and how it is read: core/json/json.hpp.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace mq::json {

using Json = nlohmann::ordered_json;

}  // namespace mq::json
