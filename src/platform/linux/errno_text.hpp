// The system's text for an errno value.
#pragma once

#include <string>
#include <system_error>

namespace mq::platform {

inline std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace mq::platform
