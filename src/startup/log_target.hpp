// The target of the start-up's log lines.
#pragma once

#include <string_view>

namespace mq::startup {

inline constexpr std::string_view kStartupLogTarget = "app_lib::startup";

}  // namespace mq::startup
