// Making a written file, and a rename inside a folder, survive a power cut.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace mq::platform {

// Flushes the file's contents to the disk; the error is the system's text.
Result<void> sync_file(const std::filesystem::path& path);

// Flushes the folder's entries (a rename just made in it). Best effort.
void sync_folder(const std::filesystem::path& folder);

}  // namespace mq::platform
