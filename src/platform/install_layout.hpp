// The per-user install of the program: one folder per version and one stable
// link that names the version that runs.
//
//   <root>/versions/<version>/bin/<program>   the files of each version
//   <root>/current -> versions/<version>      switched by renaming a new link
//                                             over it, so it always names a
//                                             complete version
//
// A restart, an update and a rollback start the program through the link.
// Version texts become folder names, so only plain versions are accepted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::platform {

// The folder under the XDG data home that holds the per-user install.
inline constexpr std::string_view kInstallFolderName = "merquelia-desktop";

// Three runs of 1 to 9 ASCII digits joined by "." and nothing else
// ("0.3.124"). The only version texts used as folder or file names.
bool is_plain_version(std::string_view text);

struct InstallLayout {
  std::filesystem::path root;

  std::filesystem::path versions() const { return root / "versions"; }
  std::filesystem::path current() const { return root / "current"; }
  // The caller has checked the version with is_plain_version.
  std::filesystem::path version_dir(std::string_view version) const { return versions() / version; }
};

// The install this program runs from when its file lies in
// <root>/versions/<version>/...; otherwise the per-user one,
// $XDG_DATA_HOME (default ~/.local/share) + kInstallFolderName.
Result<InstallLayout> install_layout();

// The version the stable link names; nullopt without a link or when it names
// anything but a plain version folder.
std::optional<std::string> current_version(const InstallLayout& layout);

// Moves the prepared folder `staged` (on the same file system, normally
// under the root) into place as the folder of `version`. A folder of that
// version already there is replaced unless the stable link names it.
Result<void> place_version(const InstallLayout& layout, std::string_view version,
                           const std::filesystem::path& staged);

// Points the stable link at the folder of `version`, which must exist. A
// new link is made beside the old one and renamed over it.
Result<void> switch_current(const InstallLayout& layout, std::string_view version);

// A program file inside a version folder, reached through the stable link
// instead ("<root>/versions/0.3.124/bin/x" -> "<root>/current/bin/x");
// any other path unchanged.
std::filesystem::path through_current_link(const std::filesystem::path& program);

// A private folder for preparing a version: made under the root (0700),
// removed with everything in it when dropped.
class StagingFolder {
 public:
  static Result<StagingFolder> create(const InstallLayout& layout);
  StagingFolder(StagingFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& path() const { return m_path; }

 private:
  explicit StagingFolder(std::filesystem::path path) : m_path(std::move(path)) {}
  std::filesystem::path m_path;
};

}  // namespace mq::platform
