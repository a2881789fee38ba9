// Readers of the values the application of the push's answers takes from JSON:
// the provisional id a creation event stored in its payload, the accounting
// flags of a pushed sale's diagnostics, and how one event's result is
// classed (permanent rejection, remote id, acknowledgement without an
// entity). None fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::sync_outbox {

// The member as a signed 64-bit integer; none when the value is not an
// object or the member is missing, not an integer or beyond the signed range.
std::optional<std::int64_t> json_int64_member(const json::Json& object, std::string_view key);

// The member as a 64-bit integer; none when the value is not an object or the
// member is missing, not an integer or beyond the signed range.
std::optional<std::int64_t> payload_local_category_id(const json::Json& payload);
std::optional<std::int64_t> payload_local_brand_id(const json::Json& payload);

// "true" or "false" for a boolean at value[section][flag], else "unknown".
std::string read_accounting_state_flag(const json::Json& value, std::string_view section, std::string_view flag);

// Whether a rejection is final: a "technical_conflict" status, or a code the
// cloud will refuse again whatever is retried (compared byte for byte).
bool is_permanent_push_failure(std::string_view code, std::string_view status);

// The cloud id of the record an accepted event created or changed: the
// result's "remote" must name the event's entity ("order" events name
// "sale", "expense" events "purchase"); its "<entity>_id" (for a purchase,
// "id") decides, else its "id"; only a signed 64-bit integer of at least 1
// counts.
std::optional<std::int64_t> read_push_remote_id(const json::Json& result, std::string_view event_type);

// An acceptance the cloud gave without keeping any record (an id of 0 for
// order and client updates and payment creations, or warnings alone for an
// adjustment or a return): applied by nobody, so it is kept for review.
bool is_entityless_ack(const json::Json& result, std::string_view event_type);

}  // namespace mq::sync_outbox
