// An exclusive advisory lock on a file, the way one program claims a folder
// for itself: held until the object is dropped or the process ends, never
// passed on to the programs this one starts.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/result.hpp"

namespace mq::platform {

class FileLock {
 public:
  // Takes the lock on `path`, made (empty, 0600) when missing and otherwise
  // opened for reading only, so nothing in it is ever changed. While another
  // holder has it, tries again until `limit` has passed. Still held then:
  // an ErrorKind::Busy error; any other failure: the system's text.
  static Result<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds limit);
  // The same lock on a folder itself, which must exist: it holds whatever
  // is done to the files inside, a lock file deleted or replaced included.
  static Result<FileLock> acquire_folder(const std::filesystem::path& folder, std::chrono::milliseconds limit);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : m_fd(fd) {}
  // Locks the open descriptor, trying again until `limit` has passed; the
  // descriptor is closed on failure.
  static Result<FileLock> lock_open(int fd, const std::filesystem::path& path, std::chrono::milliseconds limit);
  int m_fd = -1;
};

}  // namespace mq::platform
