/*
 * Keeps program versions side by side under one install root and selects the active one through a
 * symbolic link. The root comes from the running program's own path when that lies inside a
 * version folder, otherwise from the user's data folder. To install, place_version renames a
 * prepared folder into the versions folder, and switch_current then points the link at it,
 * refusing a version whose folder isn't there. Both check the name with is_plain_version before
 * building a path from it, so it can't contain a slash or "..".
 */
#include "platform/install_layout.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/failure/failure.hpp"
#include "platform/file_sync.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

// Nine digits at most, so each number fits a 32-bit int.
constexpr std::size_t kMaxDigits = 9;

Result<fs::path> xdg_data_home() {
  const char* value = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over in favour of HOME, as the XDG rules ask.
  if (value != nullptr && value[0] == '/') return fs::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Error{"No se encontró la carpeta personal del usuario (HOME)."};
  }
  return fs::path(home) / ".local/share";
}

// <root>/versions/<version>/... -> the root and the rest below the version.
std::optional<std::pair<fs::path, fs::path>> split_version_path(const fs::path& program) {
  // Walk up from the file until the parent of a plain version folder is
  // named "versions".
  for (fs::path p = program; p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
    const fs::path parent = p.parent_path();
    // For /opt/mq/versions/1.4.2/bin/app the walk passes app and bin, stops at 1.4.2, and gives
    // /opt/mq and bin/app. With nested matches the innermost one wins.
    if (parent.filename() == "versions" && is_plain_version(p.filename().string())) {
      return std::make_pair(parent.parent_path(), program.lexically_relative(p));
    }
  }
  return std::nullopt;
}

}  // namespace

// Accepts exactly three dot-separated groups of digits. "1.4.2" ends with two pieces closed and
// one digit pending, so it passes; "1.4" closes one piece, "1.4." ends with no digit and "1..2"
// fails at its second dot.
bool is_plain_version(std::string_view text) {
  int pieces = 0;
  std::size_t digits = 0;
  for (char ch : text) {
    if (ch == '.') {
      if (digits == 0) return false;
      ++pieces;
      digits = 0;
    } else if (ch >= '0' && ch <= '9') {
      if (++digits > kMaxDigits) return false;
    } else {
      return false;
    }
  }
  return digits > 0 && pieces == 2;
}

Result<InstallLayout> install_layout() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  // readlink adds no terminator and cuts a long path without an error, so a result that fills the
  // buffer is treated as unknown and the data folder is used.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof exe) {
    if (auto split = split_version_path(fs::path(std::string(exe, static_cast<std::size_t>(n))))) {
      return InstallLayout{split->first};
    }
  }
  auto base = TRY(xdg_data_home());
  return InstallLayout{base / kInstallFolderName};
}

std::optional<std::string> current_version(const InstallLayout& layout) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(layout.current(), ec);
  if (ec) return std::nullopt;
  // Only the relative form that switch_current writes, such as versions/1.4.2, is recognised; an
  // absolute target counts as no current version.
  if (target.parent_path() != "versions") return std::nullopt;
  std::string version = target.filename().string();
  if (!is_plain_version(version)) return std::nullopt;
  return version;
}

Result<void> place_version(const InstallLayout& layout, std::string_view version, const fs::path& staged) {
  if (!is_plain_version(version)) return Error{fmt::format("Versión no válida: {}", version)};
  std::error_code ec;
  fs::create_directories(layout.versions(), ec);
  if (ec) return system_failure(ec, fmt::format("No se pudo crear {}", layout.versions().string()));
  const fs::path target = layout.version_dir(version);
  // symlink_status doesn't follow links, so even a dangling link under this name is found and
  // moved aside.
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (current_version(layout) == std::string(version)) {
      return Error{fmt::format("La versión {} es la que está en uso; no se reemplaza.", version)};
    }
    // Out of the way first, so the rename below never meets a half-removed folder.
    fs::path old = staged;
    old += ".old";
    fs::rename(target, old, ec);
    if (ec) return system_failure(ec, fmt::format("No se pudo apartar {}", target.string()));
    fs::remove_all(old, ec);
  }
  // A rename can't cross filesystems, so the staged folder has to be on the same one as the
  // versions folder.
  fs::rename(staged, target, ec);
  if (ec) return system_failure(ec, fmt::format("No se pudo instalar {}", target.string()));
  sync_folder(layout.versions());
  return success();
}

Result<void> switch_current(const InstallLayout& layout, std::string_view version) {
  if (!is_plain_version(version)) return Error{fmt::format("Versión no válida: {}", version)};
  std::error_code ec;
  if (!fs::is_directory(layout.version_dir(version), ec)) {
    return Error{fmt::format("No existe la carpeta de la versión {}.", version)};
  }
  // Relative, so the install keeps working when its root is moved.
  const fs::path target = fs::path("versions") / version;
  // The process number keeps two running processes from using the same temporary link; one left by
  // an earlier process with that number is removed first.
  const fs::path fresh = layout.root / fmt::format(".current-{}", ::getpid());
  fs::remove(fresh, ec);
  fs::create_symlink(target, fresh, ec);
  if (ec) return system_failure(ec, "No se pudo crear el enlace de la versión");
  // rename replaces the old link in one step, so a reader finds either the old version or the new
  // one, never a missing link.
  if (::rename(fresh.c_str(), layout.current().c_str()) != 0) {
    // Saved first, because the cleanup may change errno.
    const int saved = errno;
    fs::remove(fresh, ec);
    return system_failure(saved, "No se pudo cambiar el enlace de la versión");
  }
  sync_folder(layout.root);
  return success();
}

// Turns a path inside one version into the same path below the current link, so it keeps leading
// to the active version after a switch. A path outside a version folder comes back unchanged.
fs::path through_current_link(const fs::path& program) {
  auto split = split_version_path(program);
  if (!split) return program;
  return InstallLayout{split->first}.current() / split->second;
}

Result<StagingFolder> StagingFolder::create(const InstallLayout& layout) {
  std::error_code ec;
  fs::create_directories(layout.root, ec);
  if (ec) return system_failure(ec, fmt::format("No se pudo crear {}", layout.root.string()));
  std::string pattern = (layout.root / ".incoming-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the pattern afterwards holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return system_failure(errno, fmt::format("No se pudo crear una carpeta temporal en {}", layout.root.string()));
  }
  return StagingFolder(fs::path(pattern));
}

// An empty path means there is nothing to remove. Errors go to ec, and a folder already renamed
// away isn't one.
StagingFolder::~StagingFolder() {
  if (m_path.empty()) return;
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

}  // namespace mq::platform
