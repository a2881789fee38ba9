// The ZIP reader's file steps as the program takes them: through the file
// functions of file_sync.hpp and so under their test seam, as every file the
// program writes.
#pragma once

#include "core/zip/zip_reader.hpp"
#include "platform/file_sync.hpp"

namespace mq::platform {

inline constexpr zip::FileSteps kZipFileSteps{&write_all, &sync_descriptor, &rename_file};

}  // namespace mq::platform
