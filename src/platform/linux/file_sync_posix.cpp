/*
 * Reads, writes, copies and replaces files through POSIX calls, taking care that new content
 * reaches the disk before it takes the place of the old. A replacement is written under a
 * temporary name beside its target, flushed, closed and renamed over it, and then the folder is
 * flushed so that the new name lasts too. Many steps first ask file_step_fails, through which a
 * test can make a chosen one fail as if the disk were full. Failures travel in errno, so it is
 * saved before a close or an unlink can overwrite it.
 */
#include "platform/file_sync.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/failure/failure.hpp"

namespace mq::platform {

namespace {

// Null unless a test has armed it. Being atomic, it lets the ordinary path skip the mutex, which
// guards the counters inside the armed object.
std::atomic<FileFaults*> g_file_faults{nullptr};
std::mutex g_file_faults_mutex;

// Counts a file step; true when it must fail (errno is then ENOSPC).
bool file_step_fails(std::string_view step, const std::filesystem::path& path) {
  if (g_file_faults.load(std::memory_order_acquire) == nullptr) return false;
  std::lock_guard lock(g_file_faults_mutex);
  // Read again under the mutex, because the faults may have been disarmed since the first look.
  FileFaults* faults = g_file_faults.load(std::memory_order_acquire);
  if (faults == nullptr) return false;
  // A decide function replaces the counting: steps and failed stay as they were. It runs with the
  // mutex held, so it must not call anything here that is itself a step, or it would lock the same
  // mutex twice.
  if (faults->decide != nullptr) {
    if (!faults->decide(step, path)) return false;
    errno = ENOSPC;
    return true;
  }
  ++faults->steps;
  // With fail_at 3, only the third step fails, and the fourth goes through; with stays, the third
  // and all later ones fail. A fail_at of 0 fails none: the count is already 1 here, and the first
  // test guards the other case.
  const bool fail = faults->stays ? faults->fail_at > 0 && faults->steps >= faults->fail_at
                                  : faults->steps == faults->fail_at;
  if (!fail) return false;
  // Only the first step to fail is noted. errno is set after this, since building the text could
  // change it.
  if (faults->failed.empty()) faults->failed = std::string(step) + " " + path.string();
  errno = ENOSPC;
  return true;
}

}  // namespace

// Taking the mutex waits for a step being counted. Once a call with null returns, no step still
// uses the earlier object, and its owner may destroy it.
void for_test_arm_file_faults(FileFaults* faults) {
  std::lock_guard lock(g_file_faults_mutex);
  g_file_faults.store(faults, std::memory_order_release);
}

// Walks the path from its start: for /a/b it looks at /, /a and /a/b, making what is missing with
// mode 0700. Folders already there keep their permissions.
Result<void> make_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    struct stat there{};
    if (::stat(partial.c_str(), &there) == 0) continue;
    // A folder made is a step on the disk, as a file's write is.
    if (file_step_fails("mkdir", partial)) return system_failure(errno);
    // EEXIST means that someone else made the folder after the stat above, which serves just as
    // well.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return system_failure(errno);
  }
  struct stat st{};
  // The loop passes over anything that exists, a plain file included, so the whole path is checked
  // once more to be a folder. An empty path skips the loop and fails here.
  if (::stat(folder.c_str(), &st) != 0) return system_failure(errno);
  if (!S_ISDIR(st.st_mode)) return system_failure(ENOTDIR);
  return success();
}

namespace {

// Opens `path` with `flags` and flushes it, as one step of the seam.
Result<void> flush_opened(const std::filesystem::path& path, int flags) {
  if (file_step_fails("sync", path)) return system_failure(errno);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  const int rc = ::fsync(fd);
  // The close that follows may change errno.
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return system_failure(saved);
  return success();
}

}  // namespace

Result<void> sync_file(const std::filesystem::path& path) { return flush_opened(path, O_RDONLY); }

// O_DIRECTORY makes the open fail when the path is not a folder.
Result<void> flush_folder(const std::filesystem::path& folder) { return flush_opened(folder, O_RDONLY | O_DIRECTORY); }

// Best effort: it is no step of the seam and tells nobody of a failure. flush_folder is the one to
// use when the result matters.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Counts as one step however many writes it takes, even for no bytes. `named` only tells the seam
// which file is meant; the bytes go to fd, which stays open for the caller.
Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& named) {
  if (file_step_fails("write", named)) return system_failure(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno);
    // A write may take less than it was given: of 10 bytes it may take 6, and the next turn offers
    // the other 4.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

Result<void> sync_descriptor(int fd, const std::filesystem::path& named) {
  if (file_step_fails("sync", named) || ::fsync(fd) != 0) return system_failure(errno);
  return success();
}

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!file_step_fails("rename", to) && ::rename(from.c_str(), to.c_str()) == 0) return success();
  // Saved before the error is built and set again after it, because write_user_file reads errno
  // once this has failed.
  const int failure = errno;
  Error error = system_failure(failure);
  errno = failure;
  return error;
}

namespace {
// Runs in replace_file when the temporary file is complete and closed but the target still has its
// earlier content.
std::atomic<void (*)()> g_before_rename{nullptr};
}  // namespace

void for_test_set_before_rename(void (*hook)()) { g_before_rename.store(hook); }

// A missing file is a success holding no string, while an empty file is a success holding an empty
// one; replace_file needs the difference to undo its work. After a failed read the part already
// gathered is dropped.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return system_failure(errno);
  }
  std::string content;
  char buffer[16384];
  int failure = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failure != 0) return system_failure(failure);
  return std::optional<std::string>{std::move(content)};
}

namespace {

// Writes `content` to `target` through a temporary name, outside the seam:
// the undo of a replacement whose folder could not be flushed.
void put_back(const std::filesystem::path& target, const std::optional<std::string>& content) {
  // There was no file before the replacement, so undoing it means removing the new one.
  if (!content) {
    (void)::unlink(target.c_str());
    return;
  }
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  (void)::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view rest = *content;
  bool whole = true;
  while (whole && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) whole = false;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  whole = whole && ::fsync(fd) == 0;
  ::close(fd);
  // Only a copy written and flushed in full is renamed over the target; a partial one is removed.
  if (!whole || ::rename(temporary.c_str(), target.c_str()) != 0) (void)::unlink(temporary.c_str());
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  // Kept to be put back when the folder cannot be flushed after the rename.
  auto earlier = read_file_if_present(target);
  if (!earlier.ok()) return earlier.error();
  // A leftover of an earlier failed write goes first; creating exclusively
  // then refuses anything put in its place meanwhile, a link included.
  (void)::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  // From here `failure` holds the errno of the first step that failed. The later steps run only
  // while it is 0, so the cause reported is the first.
  int failure = file_step_fails("write", target) ? errno : 0;
  while (failure == 0 && !content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno != EINTR) failure = errno;
    } else {
      content.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (failure == 0 && (file_step_fails("sync", target) || ::fsync(fd) != 0)) failure = errno;
  // The descriptor is closed in either case, but its error counts only if nothing failed earlier.
  // A close can be where a delayed write error appears.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (auto* hook = g_before_rename.load(); failure == 0 && hook != nullptr) hook();
  if (failure == 0 && (file_step_fails("rename", target) || ::rename(temporary.c_str(), target.c_str()) != 0)) {
    failure = errno;
  }
  if (failure != 0) {
    (void)::unlink(temporary.c_str());
    return system_failure(failure);
  }
  // Without the folder's flush the rename may not outlive a power cut: a
  // failed one is refused, with the earlier file back in place.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (auto flushed = flush_folder(folder); !flushed.ok()) {
    // The new content is already under the target's name, so answering an error requires the old
    // one back. put_back asks nothing of the seam, so a fault that stays armed cannot stop it.
    put_back(target, earlier.value());
    return flushed.error();
  }
  return success();
}

// The moved-from object is left with -1, so the descriptor is closed once only.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

RegularFile::~RegularFile() {
  if (m_fd >= 0) ::close(m_fd);
}

// From here on the caller has to close the descriptor; the destructor finds -1 and does nothing.
int RegularFile::release() { return std::exchange(m_fd, -1); }

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO with no writer opens at once and is then
  // refused; a terminal named here never becomes the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return system_failure(err);
  }
  struct stat st{};
  // Asks about the open descriptor and not the path, so what is checked is the very file that will
  // be read, even if the name changes meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return system_failure(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"no es un archivo regular", ErrorKind::InvalidArgs};
  }
  // O_NONBLOCK was only for the open. The flags are read first so that the others are kept when it
  // is cleared.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return system_failure(err);
  }
  return RegularFile(fd, static_cast<std::uint64_t>(st.st_size));
}

// Reads up to the size found at opening. Bytes added later are left out, and a file cut from 100
// bytes to 60 gives 60. Files that report size 0, as many under /proc do, give an empty text.
Result<std::string> read_regular_file(const std::filesystem::path& path) {
  const RegularFile file = TRY(open_regular_file(path));
  std::string content(static_cast<std::size_t>(file.size()), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::read(file.fd(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  content.resize(done);
  return content;
}

Result<void> copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  const RegularFile source = TRY(open_regular_file(from));
  return copy_file_synced(source, to);
}

// Reads from the descriptor's current position and moves it, so the source must not have been read
// before if the whole file is wanted. The old destination is removed first, as O_EXCL refuses an
// existing name.
Result<void> copy_file_synced(const RegularFile& source, const std::filesystem::path& to) {
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) return system_failure(errno);
  const int in = source.fd();
  std::uint64_t left = source.size();
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return system_failure(errno);
  int failure = file_step_fails("write", to) ? errno : 0;
  std::vector<char> buffer(1 << 16);
  while (left > 0 && failure == 0) {
    // Never asks for more than the size found at opening: 70000 bytes are read as 65536 and then
    // 4464.
    const ssize_t n = ::read(in, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    left -= static_cast<std::uint64_t>(n);
    // Repeats until this block is written out. An interrupted write gives -1 with EINTR, which
    // leaves both `done` and `failure` alone, and the same bytes are tried again.
    for (ssize_t done = 0; done < n && failure == 0;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) failure = errno;
      if (w > 0) done += w;
    }
    if (failure != 0) break;
  }
  if (failure == 0 && (file_step_fails("sync", to) || ::fsync(out) != 0)) failure = errno;
  if (::close(out) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    (void)::unlink(to.c_str());
    return system_failure(failure);
  }
  return success();
}

// The texts are worded for writing: ENOENT speaks of the folder, since a missing file would simply
// be created.
std::string user_file_error_text(int err) {
  switch (err) {
    case ENOENT: return "la carpeta no existe";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case EACCES:
    case EPERM: return "no hay permiso para escribir ahí";
    case ENOSPC:
    case EDQUOT: return "no queda espacio en el disco";
    case EROFS: return "el disco es de solo lectura";
    case EISDIR: return "es una carpeta";
    case ENAMETOOLONG: return "el nombre es demasiado largo";
    case ELOOP: return "los enlaces de la ruta forman un ciclo";
    case EIO: return "error de lectura o escritura en el disco";
    default: return "error del sistema " + std::to_string(err);
  }
}

// Unlike replace_file, it follows links, keeps the permissions of an existing file, answers in
// words for the user and does not undo the rename if the folder's flush fails.
Result<void> write_user_file(const std::filesystem::path& destination, std::string_view bytes) {
  // What is there now, through its links: a FIFO, a device or a folder is
  // refused before anything is written, and without a wait.
  struct stat st{};
  const bool exists = ::stat(destination.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Error{user_file_error_text(errno)};
  if (exists && S_ISDIR(st.st_mode)) return Error{user_file_error_text(EISDIR)};
  if (exists && !S_ISREG(st.st_mode)) return Error{"no es un archivo regular", ErrorKind::InvalidArgs};
  // The file the name leads to is replaced, the links stay as they are.
  std::error_code ec;
  // Renaming over a link would replace the link itself, so the path is resolved to the real file
  // first.
  const std::filesystem::path target = exists ? std::filesystem::canonical(destination, ec) : destination;
  if (ec) return Error{user_file_error_text(ec.value())};
  // Written beside it and renamed over it: a full disk leaves the old file whole.
  static std::atomic<unsigned> serial{0};
  std::filesystem::path temporary = target;
  // The process number and the counter keep two writes to the same destination from sharing a
  // temporary name.
  temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".tmp";
  // A new file gets 0666 less the umask, such as 0644 with a umask of 022, as files a user creates
  // normally do.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    return Error{user_file_error_text(err), err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other};
  }
  // The mask drops the file type and keeps the permissions: 0100640 becomes 0640. fchmod does not
  // apply the umask, so the old mode returns exactly.
  int failure = exists && ::fchmod(fd, st.st_mode & 07777) != 0 ? errno : 0;
  // Should errno be 0 after a failure, EIO stands in for it; otherwise `failure` would stay 0 and
  // an incomplete file would be renamed into place.
  if (failure == 0 && !write_all(fd, bytes, destination).ok()) failure = errno != 0 ? errno : EIO;
  if (failure == 0 && !sync_descriptor(fd, destination).ok()) failure = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && !rename_file(temporary, target).ok()) failure = errno != 0 ? errno : EIO;
  if (failure != 0) {
    (void)::unlink(temporary.c_str());
    return Error{user_file_error_text(failure)};
  }
  // A bare name such as nota.txt has no parent path, and its folder is the current one.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  sync_folder(folder);
  return success();
}

}  // namespace mq::platform
