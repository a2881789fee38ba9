// The name this desktop gives itself when it signs in to the cloud.
// Unit-internal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq::auth::detail {

// `host` is the machine's host name (nullopt when it cannot be read) and
// `computer_name` the COMPUTERNAME variable (nullptr when unset). The host
// name, made valid UTF-8, when it is not blank; it is sent untrimmed. Else
// COMPUTERNAME when it is valid UTF-8, even empty. Else "Terminal".
std::string pick_device_name(std::optional<std::string_view> host, const char* computer_name);

// pick_device_name with this machine's values.
std::string device_name();

}  // namespace mq::auth::detail
