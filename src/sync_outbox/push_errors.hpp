// The wordings the push and the application of its answers put before a
// lower error, and the refusal of a batch without a device identity.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::sync_outbox {

// Each answers its wording followed by the lower error's text, keeping its kind.
Error fiscal_review_identity_error(const Error& cause);
Error local_ack_error(const Error& cause);
Error sync_rejection_save_error(const Error& cause);
Error payment_sale_confirm_error(const Error& cause);
Error unreadable_event_error(const Error& cause);
Error plain_error(const Error& cause);
Error event_query_error(const Error& cause);

// The device id when present, else the fixed refusal that keeps the events pending.
Result<std::string> require_event_device_id(const std::optional<std::string>& device_id);

}  // namespace mq::sync_outbox
