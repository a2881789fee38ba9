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
// Where the user's key file lives, outside the data folder.
Result<std::filesystem::path> config_dir();

// The private folder of the temporary documents the program writes and the
// page may load by path: "merquelia" in $XDG_RUNTIME_DIR when that names a
// folder, else "merquelia-<uid>" in the system temporary folder ($TMPDIR or
// /tmp), which other users share. Created 0700 when missing; refused when it
// is a link, not a folder or not the user's own, and narrowed to 0700 when
// others may enter it. Every writer and reader of such documents asks here.
Result<std::filesystem::path> temp_documents_dir();

}  // namespace mq::platform
