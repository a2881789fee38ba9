// Which folder holds the local copies: the one the user chose, or "backups"
// in the data folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "commands/company/company/company.hpp"
#include "commands/support/backup/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/uuid.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;


// The same folder written two ways ("a/b" and "a/b/", "a/./b") compares equal.
fs::path comparable(const fs::path& folder) {
  // Only the text is normalized, so links are not resolved. "/a/./b/" becomes "/a/b/", whose empty
  // filename then makes parent_path drop the trailing separator, giving "/a/b". The root "/" has
  // no relative part and stays whole.
  fs::path normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// A file only this call creates, written and removed again: proof that the
// folder takes new files.
Result<void> write_test_file(const fs::path& folder) {
  const fs::path probe = folder / (".write_test_" + text::random_uuid() + ".tmp");
  // O_EXCL makes the open fail if the name is already taken, even by a link, so the unlink below
  // can only remove a file this call created.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  const bool written = ::write(fd, "test", 4) == 4;
  // Kept at once, since the close and the unlink that follow may change errno.
  const int err = errno;
  const bool closed = ::close(fd) == 0;
  (void)::unlink(probe.c_str());
  if (!written) return system_failure(err);
  if (!closed) return system_failure(errno);
  return success();
}

}  // namespace

// An empty result means no folder was chosen: a missing row and a value of blanks alone both end
// that way. A failed read stays an error, so it is not mistaken for the default. The read guard
// ends with this call, before callers touch the disk.
Result<std::string> stored_backup_directory(db::Database& db) {
  auto guard = TRY(db.read());
  const auto stored = TRY(db::query_value<std::string>(guard.conn(), "Error leyendo la carpeta de respaldos",
                                                       "SELECT value FROM app_meta WHERE key = 'backup_directory'"));
  if (!stored) return std::string();
  return std::string(text::trim_unicode_space(*stored));
}

Result<void> make_private_folder(const fs::path& folder) { return platform::make_private_folders(folder); }

// Creates the folder on each call if it is missing, so even commands that only report or list
// folders can make it.
Result<fs::path> default_backup_dir(db::Database& db) {
  const fs::path folder = db.data_dir() / "backups";
  auto made = make_private_folder(folder);
  if (!made.ok()) return Error{fmt::format("Error creando directorio de backups: {}", made.error().message)};
  return folder;
}

// A stored folder that is relative or cannot be made falls back to the default without an error,
// so a copy still has somewhere to go when, say, a drive is not mounted. A failed read of the
// setting is returned instead.
Result<fs::path> backup_dir(db::Database& db) {
  const fs::path custom = TRY(stored_backup_directory(db));
  // A relative folder would depend on where the program was started.
  if (!custom.empty() && custom.is_absolute() && make_private_folder(custom).ok()) return custom;
  return default_backup_dir(db);
}

// The folder in use comes first, then the default one, so copies made before another folder was
// chosen are still listed and can be deleted.
Result<std::vector<fs::path>> scanned_backup_folders(db::Database& db) {
  std::vector<fs::path> folders{TRY(backup_dir(db))};
  const fs::path fallback = TRY(default_backup_dir(db));
  std::error_code ec;
  // When no folder is chosen, or the chosen one fell back, both paths are the same and a single
  // entry is kept.
  if (comparable(fallback) != comparable(folders.front()) && fs::is_directory(fallback, ec)) {
    folders.push_back(fallback);
  }
  return folders;
}

// Lowers ASCII letters only and drops the dot: "copia.DB" gives "db". A file named just ".db" has
// no extension for std::filesystem and gives an empty text.
std::string lower_extension(const fs::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& ch : extension) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return extension;
}

bool has_backup_extension(const fs::path& file) {
  const std::string extension = lower_extension(file);
  return extension == "db" || extension == "sqlite" || extension == "zip";
}

// The last value tells whether a folder is stored, not whether it is in use: with an unusable one
// it is true while both paths are the default.
Result<BackupDirInfo> get_backup_dir_info(db::Database& db) {
  const fs::path fallback = TRY(default_backup_dir(db));
  if (TRY(stored_backup_directory(db)).empty()) return BackupDirInfo{fallback.string(), fallback.string(), false};
  const fs::path current = TRY(backup_dir(db));
  return BackupDirInfo{current.string(), fallback.string(), true};
}

// An absent or blank path resets to the default. Otherwise the folder is stored only after it has
// been accepted, created and proved writable, so a refusal leaves the previous setting in place.
Result<BackupDirInfo> set_backup_dir(const RequestCtx& ctx, db::Database& db,
                                     const std::optional<std::string>& custom_path) {
  const std::string now = time::now_rfc3339();
  const std::string folder(custom_path ? text::trim_unicode_space(*custom_path) : std::string_view());
  {
    auto guard = db.lock();
    db::Conn& c = guard.conn();
    TRY(company::require_setting_system_unless_no_users(ctx, c));
    if (!folder.empty()) {
      if (!fs::path(folder).is_absolute()) {
        return Error{"La carpeta de respaldos debe ser una ruta completa (que empiece por \"/\")."};
      }
      // Asked before the folder is made, so a refused path creates nothing on disk.
      TRY(refuse_kept_backup_folder(db, folder));
      auto made = make_private_folder(folder);
      if (!made.ok()) {
        return Error{fmt::format("No se pudo acceder o crear la carpeta seleccionada: {}", made.error().message)};
      }
      // Making the folder succeeds on one that already exists, whatever its permissions, so only a
      // real file shows that copies can be written there.
      auto writable = write_test_file(folder);
      if (!writable.ok()) {
        return Error{
            fmt::format("No se tienen permisos de escritura en la carpeta seleccionada: {}", writable.error().message)};
      }
      TRY(db::execute(c, "Error guardando configuración de carpeta de backup",
                      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('backup_directory', ?1, ?2)",
                      folder, now));
    } else {
      // Without a row there is nothing to delete and the reset still succeeds.
      auto reset = c.exec("DELETE FROM app_meta WHERE key = 'backup_directory'");
      if (!reset.ok()) return db::db_error("Error restableciendo carpeta de backup", reset.error());
    }
  }
  const fs::path fallback = TRY(default_backup_dir(db));
  if (folder.empty()) return BackupDirInfo{fallback.string(), fallback.string(), false};
  return BackupDirInfo{folder, fallback.string(), true};
}

// backup_dir has already created the folder when needed, so the file manager is given one that
// exists.
Result<void> open_backups_folder(db::Database& db) {
  const fs::path folder = TRY(backup_dir(db));
  auto opened = platform::open_external(folder.string());
  if (!opened.ok()) return Error{fmt::format("Error abriendo explorador: {}", opened.error().message)};
  log::info(kBackupLogTarget, "Abriendo carpeta de backups: {}", folder.string());
  return success();
}

}  // namespace mq::backup
