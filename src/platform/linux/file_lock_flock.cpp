#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/file_lock.hpp"
#include "platform/linux/errno_text.hpp"

namespace mq::platform {
namespace {

constexpr std::chrono::milliseconds kLockRetryStep{50};

}  // namespace

Result<FileLock> FileLock::lock_open(int fd, const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return Error{fmt::format("No se pudo bloquear {}: {}", path.string(), errno_text(err))};
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::close(fd);
      return Error{fmt::format("{} sigue bloqueado por otro programa.", path.string()), ErrorKind::Busy};
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kLockRetryStep, deadline - now));
  }
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  // Read-only and without O_TRUNC: a second program, or a link put in the
  // file's place, can never empty anything. Close-on-exec keeps the lock from
  // living on in a browser or a restarted program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return Error{fmt::format("No se pudo abrir {}: {}", path.string(), errno_text(errno))};
  return lock_open(fd, path, limit);
}

Result<FileLock> FileLock::acquire_folder(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{fmt::format("No se pudo abrir {}: {}", folder.string(), errno_text(errno))};
  return lock_open(fd, folder, limit);
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

// Closing the only descriptor of the open file lets go of the lock.
FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace mq::platform
