// This program's hold on its data folder: the folder made this user's alone,
// and the exclusive locks held for the program's whole life, so that every
// per-process guard (fiscal locks, gates) is a guard of the folder.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/result.hpp"
#include "platform/file_lock.hpp"

namespace mq::startup {

// The file in the data folder whose lock marks the folder's one program.
inline constexpr const char* kDataFolderLockFile = "merquelia.lock";

// Held for the program's life. The folder's own lock holds whatever is done
// to the files in it (the lock file deleted, a link put in its place); the
// lock file's is what earlier versions take, so they and this one still
// exclude each other during an update's hand-over.
struct DataFolderClaim {
  platform::FileLock folder;
  platform::FileLock file;
};

// Creates the data folder when missing and sets it to 0700 (its files are the
// shop's data; a refusal is logged); then takes the folder's lock and the lock file's, waiting up
// to `wait` in all while another program holds either, logging once that it
// waits. Still held then: an ErrorKind::Busy error; any other failure: the
// system's text.
Result<DataFolderClaim> claim_data_folder(const std::filesystem::path& data_dir, std::chrono::milliseconds wait);

}  // namespace mq::startup
