// XDG base folders: data under $XDG_DATA_HOME (default ~/.local/share), logs
// under $XDG_STATE_HOME (default ~/.local/state), temporary documents under
// $XDG_RUNTIME_DIR or a private folder of the shared temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "core/failure/failure.hpp"
#include "platform/paths.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

fs::path temp_documents_candidate() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime != nullptr && runtime[0] == '/' && fs::is_directory(runtime, ec)) {
    return fs::path(runtime) / "merquelia";
  }
  fs::path shared = fs::temp_directory_path(ec);
  if (ec) shared = "/tmp";
  return shared / fmt::format("merquelia-{}", ::geteuid());
}

Error temp_folder_error(const fs::path& folder, int err) {
  return system_failure(err, fmt::format("No se pudo preparar la carpeta temporal {}", folder.string()));
}

Result<std::filesystem::path> base_dir(const char* variable, const char* home_default) {
  const char* value = std::getenv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Error{"No se encontró la carpeta personal del usuario (HOME)."};
  }
  return std::filesystem::path(home) / home_default;
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto base = TRY(base_dir("XDG_DATA_HOME", ".local/share"));
  return base / kAppIdentifier;
}

Result<std::filesystem::path> log_dir() {
  auto base = TRY(base_dir("XDG_STATE_HOME", ".local/state"));
  return base / kAppIdentifier / "logs";
}

Result<std::filesystem::path> config_dir() {
  auto base = TRY(base_dir("XDG_CONFIG_HOME", ".config"));
  return base / kAppIdentifier;
}

Result<std::filesystem::path> temp_documents_dir() {
  const fs::path folder = temp_documents_candidate();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return temp_folder_error(folder, errno);
  // Checked through the opened folder itself, so the path cannot be swapped
  // between the check and the change of mode.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return Error{fmt::format("La carpeta temporal {} no es segura: no es una carpeta sino un enlace o un archivo.",
                               folder.string())};
    }
    return temp_folder_error(folder, errno);
  }
  struct stat st{};
  int failure = ::fstat(fd, &st) != 0 ? errno : 0;
  const bool foreign = failure == 0 && st.st_uid != ::geteuid();
  if (failure == 0 && !foreign && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) failure = errno;
  ::close(fd);
  if (failure != 0) return temp_folder_error(folder, failure);
  if (foreign) {
    return Error{fmt::format("La carpeta temporal {} no es segura: pertenece a otro usuario.", folder.string())};
  }
  return folder;
}

}  // namespace mq::platform
