// The working folders of a package build and of a restore: one per run,
// this user's alone, since each holds a copy of the whole company.
#include <system_error>

#include "commands/support/cloud_backup/operations.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::cloud_backup {

Result<std::filesystem::path> make_work_folder(const std::filesystem::path& data_dir, std::string_view kind,
                                               std::string_view failure) {
  namespace fs = std::filesystem;
  const fs::path parent = data_dir / kind;
  const fs::path folder = parent / sync_outbox::new_local_id();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) fs::permissions(parent, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    Error error = system_failure(ec);
    error.message.insert(0, failure);
    return error;
  }
  return folder;
}

void remove_work_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Result<void> remove_interrupted_work_folders(const std::filesystem::path& data_dir, std::string_view kind) {
  namespace fs = std::filesystem;
  const fs::path parent = data_dir / kind;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(parent, ec))) return success();
  fs::remove_all(parent, ec);
  if (ec) return system_failure(ec, "No se pudo borrar " + parent.string());
  log::info(kCloudBackupLog, "Se borró {}, que quedó de un respaldo en la nube interrumpido.", parent.string());
  return success();
}

}  // namespace mq::cloud_backup
