// Readers of the values the application of the push's answers takes from JSON:
// the provisional id a creation event stored in its payload, and the
// accounting flags of a pushed sale's diagnostics. None fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::sync_outbox {

// The member as a 64-bit integer; none when the value is not an object or the
// member is missing, not an integer or beyond the signed range.
std::optional<std::int64_t> payload_local_category_id(const json::Json& payload);
std::optional<std::int64_t> payload_local_brand_id(const json::Json& payload);

// "true" or "false" for a boolean at value[section][flag], else "unknown".
std::string read_accounting_state_flag(const json::Json& value, std::string_view section, std::string_view flag);

}  // namespace mq::sync_outbox
