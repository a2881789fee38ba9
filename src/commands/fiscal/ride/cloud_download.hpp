// The refusals of downloading a sale's authorised documents (its XML and its
// RIDE) from the cloud, handed on by ride.hpp.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::ride {

// "Error creando cliente HTTP: " followed by the client's error, keeping its kind.
Error http_client_build_error(const Error& cause);

// The access token when present, else the fixed refusal of a download without
// a cloud session.
Result<std::string> require_cloud_session_for_download(const std::optional<std::string>& access_token);

// The RIDE download's answer for a sale it cannot read, whatever the cause.
Error sale_not_found_for_pdf();

}  // namespace mq::ride
