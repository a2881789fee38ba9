// The local copies: taking one, listing the backup folders, deleting one and
// the time of the last copy.
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <system_error>

#include "commands/company/company/company.hpp"
#include "commands/support/backup/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "database_files/database_file.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;

// "respaldo_" + the UTC time as %Y%m%d_%H%M%S + ".db": the page and the
// support tools read these names.
std::string backup_copy_name(time::TimePoint at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &utc);
  return fmt::format("respaldo_{}.db", std::string_view(stamp, n));
}

// The file's birth time where the file system keeps one, else its last
// change of content; empty when neither can be read.
std::string file_time_text(const fs::path& file) {
  struct statx st {};
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return {};
  if ((st.stx_mask & (STATX_BTIME | STATX_MTIME)) == 0) return {};
  const statx_timestamp& at = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime;
  const auto since_epoch = std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
  return time::to_rfc3339(time::TimePoint(std::chrono::duration_cast<time::TimePoint::duration>(since_epoch)));
}

// Regular files only: a link in a backup folder is neither listed nor
// deleted through it.
bool is_plain_file(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(file, ec));
}

std::optional<fs::path> canonical_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path found = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return found;
}

// The active file's name, from its connection.
Result<fs::path> active_database_file(db::Database& db) {
  auto guard = TRY(db.read());
  return fs::path(guard.conn().file_name());
}

constexpr std::string_view kUnconfirmedCopyNote =
    "Base de datos anterior a un reemplazo (una restauración o un cambio de empresa) que no terminó de forma "
    "confirmada. Se conserva por si los datos en uso no son los correctos; bórrala cuando lo hayas revisado.";

Result<bool> is_unconfirmed_previous_copy(db::Database& db, const fs::path& file) {
  const auto copies = database_files::unconfirmed_previous_copies(TRY(active_database_file(db)));
  return std::find(copies.begin(), copies.end(), file) != copies.end();
}

Result<void> deletable_backup(db::Database& db, const fs::path& file) {
  const auto refuse = [](std::string_view reason) { return Error{fmt::format("Error eliminando backup: {}", reason)}; };
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (fs::is_symlink(status)) return refuse("es un enlace simbólico");
  if (!fs::is_regular_file(status)) return refuse("no es un archivo");
  if (names_company_database(db, file)) return refuse("es una base de datos de la empresa");
  if (TRY(is_unconfirmed_previous_copy(db, file))) return success();
  if (!has_backup_extension(file)) return refuse("no es un archivo de respaldo");
  const auto parent = canonical_folder(file.parent_path());
  for (const auto& folder : TRY(scanned_backup_folders(db))) {
    if (parent && parent == canonical_folder(folder)) return success();
  }
  return refuse("no está en una carpeta de respaldos");
}

}  // namespace

Result<BackupFileInfo> create_backup(db::Database& db) {
  const fs::path folder = TRY(backup_dir(db));
  const std::string name = backup_copy_name(time::now());
  const fs::path target = folder / name;
  // A copy of the same second replaces the earlier one, which a refusal
  // then must not take away; unsure, the file is kept.
  std::error_code looked;
  const bool replaces = fs::exists(target, looked) || looked;
  auto copied = database_files::copy_live_database_unnamed(db, target);
  if (!copied.ok()) return failure_in("Error copiando archivo de BD", std::move(copied).error());
  const fs::path copy = std::move(copied).value();
  // Until its rename the copy is under a name no listing takes.
  const auto refuse = [&copy](Error error) {
    database_files::remove_live_database_copy(copy);
    return error;
  };
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(copy, ec);
  if (ec) return refuse(system_failure(ec, "Error leyendo metadatos"));
  const std::string now = time::now_rfc3339();
  // Unrecorded, the copy would leave the page showing an older last backup
  // as the latest: the date is written first and committed only once the
  // copy has its name, so a refusal before the commit leaves the folder and
  // the date as they were.
  auto guard = db.lock();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return refuse(db::db_error("Error guardando la fecha del último backup", tx.error()));
  auto stored = db::execute(guard.conn(), "Error guardando la fecha del último backup",
                            "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_backup_at', ?1, "
                            "?2)",
                            now, now);
  if (!stored.ok()) return refuse(stored.error());
  if (auto named = database_files::name_live_database_copy(copy, target); !named.ok()) {
    return Error{fmt::format("Error copiando archivo de BD: {}", named.error().message)};
  }
  if (auto committed = tx->commit("Error guardando la fecha del último backup"); !committed.ok()) {
    std::error_code removed;
    if (!replaces) fs::remove(target, removed);
    return std::move(committed).error();
  }
  return BackupFileInfo{name, target.string(), size, now, std::nullopt};
}

Result<std::vector<BackupFileInfo>> list_backups(db::Database& db) {
  std::vector<BackupFileInfo> found;
  std::set<std::string> taken;
  for (const auto& folder : TRY(scanned_backup_folders(db))) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& file = it->path();
      if (!has_backup_extension(file) || !is_plain_file(file)) continue;
      const std::string path = text::repair_utf8(file.string());
      if (!taken.insert(path).second) continue;
      std::error_code size_ec;
      const std::uintmax_t size = fs::file_size(file, size_ec);
      if (size_ec) continue;
      found.push_back(
          BackupFileInfo{text::repair_utf8(file.filename().string()), path, size, file_time_text(file), std::nullopt});
    }
  }
  // Beside the active file, not in a backup folder: listed so they are seen
  // and can be removed once the data in use is confirmed.
  for (const fs::path& copy : database_files::unconfirmed_previous_copies(TRY(active_database_file(db)))) {
    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(copy, size_ec);
    if (size_ec) continue;
    found.push_back(BackupFileInfo{text::repair_utf8(copy.filename().string()), text::repair_utf8(copy.string()), size,
                                   file_time_text(copy), std::string(kUnconfirmedCopyNote)});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const BackupFileInfo& a, const BackupFileInfo& b) { return a.created_at > b.created_at; });
  return found;
}

Result<void> delete_backup(const RequestCtx& ctx, db::Database& db, const std::string& backup_path) {
  {
    auto guard = TRY(db.read());
    TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
  }
  const fs::path file(backup_path);
  // A relative path would name a file wherever the program was started.
  if (!file.is_absolute()) return Error{"Error eliminando backup: la ruta debe ser completa"};
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return success();
  TRY(deletable_backup(db, file));
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return system_failure(ec, "Error eliminando backup");
  return success();
}

Result<std::string> get_last_backup_info(db::Database& db) {
  auto guard = TRY(db.read());
  constexpr std::string_view kContext = "Error leyendo la fecha del último backup";
  auto stmt = guard.conn().prepare("SELECT value FROM app_meta WHERE key = 'last_backup_at'");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row || stmt->is_null(0)) return Error{"Sin backup previo"};
  return stmt->text(0);
}

}  // namespace mq::backup
