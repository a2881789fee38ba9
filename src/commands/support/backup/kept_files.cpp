// The program's own files as a destination: one judgement for every command
// that writes, deletes or points its copies at a path the page or a terminal
// gives.
#include <sys/stat.h>

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "commands/support/backup/operations.hpp"
#include "core/db/database.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "platform/paths.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeptFileRefusal = "No se puede usar un archivo propio del programa como destino: {}";

// The path the system will reach: every link in the part that exists
// followed, "." and ".." and repeated separators folded, a name not there yet
// joined as written.
fs::path followed_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path followed = fs::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal();
  return followed;
}

// Part by part: "/a/bc" is not inside "/a/b"; a folder is inside itself.
bool lies_within(const fs::path& file, const fs::path& folder) {
  auto part = file.begin();
  for (const auto& own : folder) {
    if (own.empty()) continue;
    if (part == file.end() || *part != own) return false;
    ++part;
  }
  return true;
}

// A database file's name as the engine may leave it beside a backup.
bool names_backup_or_companion(const fs::path& file) {
  const std::string name = file.filename().string();
  for (const std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    if (name.ends_with(suffix)) return has_backup_extension(name.substr(0, name.size() - suffix.size()));
  }
  return has_backup_extension(file) ||
         lower_extension(file) == "db-wal" || lower_extension(file) == "db-shm";
}

// Every company file the profiles name, wherever it lies, with its companions.
std::vector<fs::path> company_database_files(const fs::path& data_dir) {
  std::vector<fs::path> files;
  const auto add = [&files](const fs::path& file) {
    files.push_back(file);
    for (auto& companion : database_files::database_companions(file)) files.push_back(std::move(companion));
  };
  add(database_files::active_db_path(data_dir));
  const auto state = database_files::load_db_profiles(data_dir);
  for (const auto& profile : state.profiles) {
    const fs::path file(profile.file);
    add(file.is_absolute() ? file : data_dir / file);
  }
  return files;
}

// The same file under another name (a hard link, a bind mount).
bool same_file_as(const struct stat& destination, const fs::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 && st.st_dev == destination.st_dev && st.st_ino == destination.st_ino;
}

// The folders whose every file is the program's, each with its links followed.
std::vector<fs::path> kept_folders(db::Database& db) {
  std::vector<fs::path> folders{followed_path(db.data_dir())};
  for (auto folder : {platform::log_dir(), platform::config_dir()}) {
    if (folder.ok()) folders.push_back(followed_path(folder.value()));
  }
  return folders;
}

}  // namespace

Result<void> refuse_kept_backup_folder(db::Database& db, const fs::path& folder) {
  const fs::path chosen = followed_path(folder);
  if (chosen == followed_path(db.data_dir() / "backups")) return success();
  for (const auto& kept : kept_folders(db)) {
    if (lies_within(chosen, kept)) {
      return Error{"La carpeta de respaldos no puede estar en la carpeta de datos, de registros o de claves del "
                   "programa."};
    }
  }
  return success();
}

bool names_company_database(db::Database& db, const fs::path& file) {
  const fs::path target = followed_path(file);
  const auto companies = company_database_files(db.data_dir());
  for (const auto& company : companies) {
    if (target == followed_path(company)) return true;
  }
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) return false;
  for (const auto& company : companies) {
    if (same_file_as(st, company)) return true;
  }
  return false;
}

Result<void> refuse_kept_destination(db::Database& db, const fs::path& destination) {
  const auto refuse = [](std::string_view what) { return Error{fmt::format(kKeptFileRefusal, what)}; };
  const fs::path target = followed_path(destination);
  for (const auto& folder : kept_folders(db)) {
    if (lies_within(target, folder)) return refuse("está en la carpeta de datos, de registros o de claves");
  }
  if (names_company_database(db, target)) return refuse("es una base de datos de la empresa");
  const std::string custom = TRY(stored_backup_directory(db));
  if (!custom.empty() && lies_within(target, followed_path(custom)) && names_backup_or_companion(target)) {
    return refuse("es un respaldo");
  }
  return success();
}

}  // namespace mq::backup
