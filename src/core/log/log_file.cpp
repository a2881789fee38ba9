#include "core/log/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace mq::log {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;

// Support staff look for these names: they must not change.
constexpr std::string_view kFileName = "merquelia.log";
constexpr std::string_view kRotatedPrefix = "merquelia_";
constexpr std::string_view kRotatedSuffix = ".log";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// "2025-03-01_17-05-09" in UTC.
std::string rotation_stamp(time::TimePoint now) {
  const auto secs = chr::floor<chr::seconds>(now);
  const auto day = chr::floor<chr::days>(secs);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss hms{secs - day};
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// The text between "merquelia_" and ".log" of a rotated copy, which orders
// the copies oldest first; nullopt for any other name.
std::optional<std::string> rotated_key(const std::string& name) {
  if (name.size() < kRotatedPrefix.size() + kRotatedSuffix.size() ||
      !name.starts_with(kRotatedPrefix) || !name.ends_with(kRotatedSuffix)) {
    return std::nullopt;
  }
  return name.substr(kRotatedPrefix.size(),
                     name.size() - kRotatedPrefix.size() - kRotatedSuffix.size());
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LogFile::~LogFile() { close(); }

Result<void> LogFile::open(const fs::path& dir, std::uint64_t max_bytes, time::TimePoint now) {
  close();
  // The lines tell what the shop did: each folder made here is 0700.
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return Error{fmt::format("No se pudo crear la carpeta de registros {}: {}", dir.string(), errno_text(errno))};
  }
  m_dir = dir;
  m_max_bytes = max_bytes;
  m_active = true;  // from here on a failed open is retried line by line
  if (!open_current()) {
    return Error{fmt::format("No se pudo abrir el archivo de registro {}: {}",
                             (dir / kFileName).string(), errno_text(errno))};
  }
  struct stat st{};
  if (::fstat(m_fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= m_max_bytes) {
    rotate(now);
  }
  trim_rotated(2);
  return success();
}

void LogFile::write(std::string_view line, time::TimePoint now) {
  if (!m_active) return;
  if (m_fd < 0 && !open_current()) return;
  struct stat st{};
  // The size is asked each time: other processes may write to the file too.
  if (::fstat(m_fd, &st) == 0 && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) + line.size() > m_max_bytes) {
    rotate(now);
    if (m_fd < 0) return;
  }
  write_all(m_fd, line);
}

void LogFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_active = false;
}

bool LogFile::open_current() {
  const fs::path path = m_dir / kFileName;
  m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (m_fd < 0) return false;
  // A file an older version made 0644 is narrowed; a refusal (another
  // owner) leaves it as it is.
  struct stat st{};
  if (::fstat(m_fd, &st) == 0 && (st.st_mode & 077) != 0) (void)::fchmod(m_fd, st.st_mode & 0700);
  return true;
}

void LogFile::rotate(time::TimePoint now) {
  ::close(m_fd);
  m_fd = -1;
  trim_rotated(1);
  const fs::path target = m_dir / fmt::format("{}{}{}", kRotatedPrefix, rotation_stamp(now),
                                              kRotatedSuffix);
  std::error_code ec;
  if (fs::exists(target, ec)) {
    fs::path bak = target;
    bak += ".bak";
    fs::rename(target, bak, ec);
  }
  // When the rename fails the old file is reopened and keeps its lines.
  fs::rename(m_dir / kFileName, target, ec);
  open_current();
}

void LogFile::trim_rotated(std::size_t keep) {
  std::vector<std::pair<std::string, fs::path>> rotated;
  std::error_code ec;
  for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (auto key = rotated_key(name)) rotated.emplace_back(std::move(*key), it->path());
  }
  if (rotated.size() <= keep) return;
  std::sort(rotated.begin(), rotated.end());
  for (std::size_t i = 0; i + keep < rotated.size(); ++i) {
    fs::remove(rotated[i].second, ec);
  }
}

}  // namespace mq::log
