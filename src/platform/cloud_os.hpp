// The operating-system name this desktop gives the cloud in its reports. The
// cloud knows the desktop edition by this name only, so it stays as it is on
// every platform.
#pragma once

#include <string_view>

namespace mq::platform {

inline constexpr std::string_view kCloudOsName = "windows";

}  // namespace mq::platform
