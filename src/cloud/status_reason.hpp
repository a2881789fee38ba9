// HTTP status codes written with their standard reason phrase, as error
// texts show them: "404 Not Found".
#pragma once

#include <cstdint>
#include <string>

namespace mq::cloud {

// The code, a blank and the phrase; "<unknown status code>" in place of the
// phrase for codes without one.
std::string status_with_reason(std::uint16_t status);

}  // namespace mq::cloud
