// The per-user folders the program works in, named after the application
// identifier.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace mq::platform {

inline constexpr const char* kAppIdentifier = "com.merquelia.desktop.offline";

// Where the databases and the program's files live. Computed, not created.
Result<std::filesystem::path> data_dir();
// Where the log files go.
Result<std::filesystem::path> log_dir();

}  // namespace mq::platform
