// The wordings the push and the application of its answers put before a
// lower error, and the refusal of a batch without a device identity.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::sync_outbox {

// Each answers its wording followed by the lower error's text, keeping its kind.
Error unreadable_event_error(const Error& cause);
Error plain_error(const Error& cause);
Error event_query_error(const Error& cause);

// The device id when present, else the fixed refusal that keeps the events pending.
Result<std::string> require_event_device_id(const std::optional<std::string>& device_id);

}  // namespace mq::sync_outbox
