// HTTP status codes written with the program's name for them, as error
// texts show them: "404, no encontrado".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mq::cloud {

// The Spanish name of a status: its own, or its class's.
std::string_view status_name(std::uint16_t status);

// The code, a comma and the name.
std::string status_with_reason(std::uint16_t status);

}  // namespace mq::cloud
