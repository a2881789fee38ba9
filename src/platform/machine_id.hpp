// The machine's own identifier, kept by the operating system across
// reinstallations of the program: the device identity is derived from it.
#pragma once

#include <optional>
#include <string>

namespace mq::platform {

// The raw identifier text as the system stores it, or nullopt when it cannot
// be read. The caller checks its form.
std::optional<std::string> read_machine_id_text();

}  // namespace mq::platform
