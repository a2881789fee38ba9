// The program's log file as the page reaches it: its own lines written in,
// the last lines read back, the folder shown and opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "commands/support/backup/operations.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/utf8.hpp"
#include "platform/open_external.hpp"
#include "platform/paths.hpp"
#include "platform/file_sync.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFrontendLineChars = 4000;
constexpr std::uint64_t kMostRecentLines = 2000;

// Exact words only: "ERROR" and "debug" log at info.
log::Level frontend_log_level(std::string_view level) {
  if (level == "error") return log::Level::Error;
  if (level == "warn") return log::Level::Warn;
  return log::Level::Info;
}

// The whole file; nullopt when it is not there (its metadata cannot be read).
Result<std::optional<std::string>> read_log_file(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::optional<std::string>{};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return system_failure(err);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>{std::move(text)};
}

// The last `count` lines of the text, each without its "\n" (and a "\r"
// before it), joined with "\n". A final line break starts no empty line.
std::string last_lines(std::string_view text, std::uint64_t count) {
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  std::size_t begin = 0;
  std::uint64_t breaks = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == '\n' && ++breaks == count) {
      begin = i;
      break;
    }
  }
  text.remove_prefix(begin);
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

}  // namespace

Result<void> frontend_log(const std::string& level, const std::string& message) {
  // Masked before the cut, so a cut never leaves part of a secret unmasked.
  const std::string masked = redact::redact_text(message);
  const std::string line =
      text::escape_control_chars(text::first_chars(masked, kFrontendLineChars), text::LineBreaks::Spaces);
  log::write(frontend_log_level(level), "frontend", line);
  return success();
}

Result<std::string> read_recent_logs(std::uint64_t lines) {
  const std::uint64_t count = std::clamp<std::uint64_t>(lines, 1, kMostRecentLines);
  const fs::path folder = TRY(platform::log_dir());
  const auto text = TRY(read_log_file(folder / "merquelia.log"));
  if (!text) return std::string();
  // A line cut short by a crash may end inside a character: it is shown
  // repaired rather than hiding the whole log.
  return text::repair_utf8(last_lines(*text, count));
}

Result<std::string> get_logs_path() {
  const fs::path folder = TRY(platform::log_dir());
  return text::repair_utf8(folder.string());
}

Result<void> open_logs_folder() {
  const fs::path folder = TRY(platform::log_dir());
  platform::make_private_folders(folder).ignore("a missing folder shows when it is opened");
  TRY(platform::open_external(folder.string()));
  log::info(kBackupLogTarget, "Abriendo carpeta de logs: {}", text::repair_utf8(folder.string()));
  return success();
}

}  // namespace mq::backup
