// Putting a local backup back: a database file or a backup package, prepared
// in a private folder, given this installation's identity, then swapped in
// as the active file.
#include <fmt/format.h>

#include <system_error>

#include "commands/company/company/company.hpp"
#include "commands/support/backup/backup.hpp"
#include "commands/support/backup/operations.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/uuid.hpp"
#include "core/zip/zip_reader.hpp"
#include "platform/file_sync.hpp"
#include "platform/zip_file_steps.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "updater/program_exit.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;

// A signature file is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kSignatureFileLimit = 1 << 20;

// Shared by RestoreFolder, which makes its folders below it, and remove_interrupted_restores,
// which deletes the whole of it.
constexpr const char* kRestoreFolders = "temp_restore_local";

// The restore's own folder under "temp_restore_local", new for each restore
// so that nothing a killed one left meets it, removed with all it holds when
// the restore ends, whatever the outcome.
class RestoreFolder {
 public:
  static Result<RestoreFolder> create(const fs::path& data_dir) {
    fs::path folder = data_dir / kRestoreFolders / text::random_uuid();
    auto made = make_private_folder(folder);
    if (!made.ok()) return Error{fmt::format("Error creando directorio temporal: {}", made.error().message)};
    return RestoreFolder(std::move(folder));
  }
  // The source is emptied by hand because a moved-from path may still hold its text, and its
  // destructor would then delete the folder the new object owns. This happens on the way out of
  // create and into the optional in restore_backup.
  RestoreFolder(RestoreFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
  RestoreFolder& operator=(RestoreFolder&&) = delete;
  RestoreFolder(const RestoreFolder&) = delete;
  // A removal that fails goes unreported; what stays behind is left for
  // remove_interrupted_restores. The parent folder is not touched here.
  ~RestoreFolder() {
    if (m_path.empty()) return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  explicit RestoreFolder(fs::path path) : m_path(std::move(path)) {}
  // Empty means that this object owns no folder and its destructor does nothing.
  fs::path m_path;
};

enum class BackupKind { DatabaseFile, Package };

// Judges by the name alone, in any letter case: "copia.ZIP" is a package, and a file without an
// extension gives nullopt. The content is looked at later, by check_database_file or the ZIP
// reader.
std::optional<BackupKind> backup_kind(const fs::path& file) {
  const std::string extension = lower_extension(file);
  if (extension == "zip") return BackupKind::Package;
  if (extension == "db" || extension == "sqlite") return BackupKind::DatabaseFile;
  return std::nullopt;
}

// Copies from the descriptor already opened, so the bytes come from the same file that
// check_database_file judged, even if the path has since been given to another one.
Result<fs::path> prepare_database_file(const platform::RegularFile& backup, const RestoreFolder& folder) {
  const fs::path prepared = folder.path() / "temp.db";
  auto copied = platform::copy_file_synced(backup, prepared);
  if (!copied.ok()) return Error{fmt::format("Error preparando base de datos temporal: {}", copied.error().message)};
  return prepared;
}

// Looks at the end of the whole entry name, so a database inside a folder of the package, such as
// "datos/tienda.db", counts too.
bool names_a_database(std::string_view entry) { return entry.ends_with(".db") || entry.ends_with(".sqlite"); }

// The first entry, in archive order, whose name ends ".db" or ".sqlite",
// written out bounded by the free space where it goes.
Result<fs::path> prepare_package_database(const zip::ZipReader& package, const RestoreFolder& folder) {
  for (std::uint64_t index = 0; index < package.entry_count(); ++index) {
    const std::string name = TRY(package.entry_name(index));
    if (!names_a_database(name)) continue;
    // The output name is fixed, so nothing in the entry's own name can decide where the database
    // is written.
    auto out = zip::OutputFile::create(folder.path() / "extracted.db", platform::kZipFileSteps);
    if (!out.ok()) return Error{fmt::format("Error extrayendo base de datos: {}", out.error().message)};
    std::error_code ec;
    const std::uint64_t room = fs::space(folder.path(), ec).available;
    // When the free space cannot be read, fs::space reports the largest possible number; 0 is
    // passed in its place so that the extraction is not left unbounded.
    auto written = package.extract(index, *out, ec ? 0 : room);
    // Kept only after a complete extraction; a failure of either step ends in the same message
    // below.
    if (written.ok()) written = out->keep();
    if (!written.ok()) return Error{fmt::format("Error escribiendo base extraída: {}", written.error().message)};
    return folder.path() / "extracted.db";
  }
  return Error{"El archivo ZIP no contiene una base de datos (.db / .sqlite)"};
}

// The package's signature files into "signatures"; each one that cannot be
// read or written is left out.
void restore_signature_files(const zip::ZipReader& package, const fs::path& data_dir) {
  const fs::path folder = data_dir / "signatures";
  // Without the folder no signature is restored, but the database restore goes on: this function
  // has no way to fail its caller.
  if (!make_private_folder(folder).ok()) return;
  for (std::uint64_t index = 0; index < package.entry_count(); ++index) {
    auto written = package.extract_into_folder(index, folder, ".p12", kSignatureFileLimit, platform::kZipFileSteps);
    if (!written.ok()) {
      log::warn(kBackupLogTarget, "No se pudo restaurar un archivo de firma del respaldo: {}", written.error().message);
    }
  }
}

Result<void> swap_in(db::Database& db, command::Gate& gate, const fs::path& prepared) {
  // The closed gate is held in this local until the swap has returned. If it cannot be closed
  // within the wait, the function returns here, before any file is replaced.
  const auto road_closed = TRY(gate.close_for_swap(database_files::kSwapWait));
  database_files::DatabaseSwap swap;
  swap.file = database_files::active_db_path(db.data_dir());
  swap.replacement = prepared;
  swap.release_failed = "Error cerrando base de datos antes de restaurar: ";
  swap.replace_failed = "Error restaurando base de datos: ";
  swap.reopen_failed = "Error restaurando base de datos: ";
  swap.migrate_failed = "Error restaurando base de datos: ";
  // Kept apart from the other texts because here the outcome is unknown: the user must not be told
  // that the restore failed or that it succeeded.
  swap.undecided =
      "No se pudo confirmar si la restauración quedó hecha: falló después del cambio de archivo y no se pudo volver "
      "a la base anterior. Reinicia el programa antes de seguir vendiendo; al abrir dirá con qué base trabaja. "
      "Causa: ";
  return database_files::swap_database_file(db, road_closed, swap);
}

}  // namespace

Result<void> remove_interrupted_restores(const fs::path& data_dir) {
  const fs::path folder = data_dir / kRestoreFolders;
  std::error_code ec;
  // The status is that of the name itself, so a link whose target is gone still counts as present
  // and is removed as a link.
  if (!fs::exists(fs::symlink_status(folder, ec))) return success();
  fs::remove_all(folder, ec);
  if (ec) return system_failure(ec, fmt::format("No se pudo borrar {}", folder.string()));
  log::info(kBackupLogTarget, "Se borró {}, que quedó de una restauración interrumpida.", folder.string());
  return success();
}

Result<void> restore_backup(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                            const std::string& backup_path) {
  TRY(text::check_text_bounds({{"La ruta del archivo de backup", backup_path, text::kPathBound}}));
  std::optional<std::int64_t> owner;
  {
    // The lock lasts only for this block; read_restore_carry_over takes it again further down.
    auto guard = db.lock();
    TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
    // Taken from the active database while it is still the current one. With no company signed in
    // and no positive db_company_id it stays empty, and check_restored_database then accepts a
    // backup of whichever company.
    owner = TRY(restore_company(ctx, guard.conn()));
  }
  const fs::path backup(backup_path);
  std::error_code ec;
  if (!fs::exists(backup, ec)) return Error{fmt::format("El archivo de backup no existe: {}", backup_path)};
  const auto kind = backup_kind(backup);
  if (!kind) return Error{"El archivo debe ser una base de datos (.db / .sqlite) o un paquete de respaldo (.zip)"};
  // Opened once, as it is now: a device or a FIFO behind the name would be
  // copied without end or wait for ever.
  auto opened = platform::open_regular_file(backup);
  // The path was found a moment ago, but it can vanish before it is opened; the message is then
  // the same as for one that was never there.
  if (!opened.ok() && opened.error().kind == ErrorKind::NotFound) {
    return Error{fmt::format("El archivo de backup no existe: {}", backup_path)};
  }
  if (!opened.ok() && opened.error().kind == ErrorKind::InvalidArgs) {
    return Error{fmt::format("El archivo de backup no es un archivo regular: {}", backup_path)};
  }
  if (!opened.ok()) return Error{fmt::format("Error leyendo el archivo de backup: {}", opened.error().message)};
  // The live file read byte by byte would miss what its write-ahead log holds.
  if (fs::equivalent(backup, database_files::active_db_path(db.data_dir()), ec)) {
    // The comparison is of the files and not of their names, so a link to the active database is
    // caught as well.
    return Error{"El archivo elegido es la base de datos en uso; elija una copia de respaldo."};
  }
  // Has to come before the swap: afterwards the active file is the backup, and this installation's
  // own device id and token could no longer be read from it.
  const RestoreCarryOver carried = TRY(read_restore_carry_over(db));

  // Declared outside the branches so that the folder outlives swap_in; owned by a branch, it would
  // be deleted with the prepared file before the swap could use it.
  std::optional<RestoreFolder> folder;
  fs::path prepared;
  if (*kind == BackupKind::DatabaseFile) {
    // Refuses a wrong or oversized file before a folder is made or a byte copied. Space is
    // measured in the data folder because the working folder lies below it.
    TRY(check_database_file(*opened, db.data_dir()));
    folder.emplace(TRY(RestoreFolder::create(db.data_dir())));
    prepared = TRY(prepare_database_file(*opened, *folder));
    // Checks integrity, tables and company before it writes the identity, all on the copy, so a
    // refusal here leaves the active database as it was.
    TRY(restore_carry_over(carried, owner, prepared));
  } else {
    // The reader takes over the descriptor opened above instead of opening the path again, so
    // opened must not be used for reading after this.
    auto package = zip::ZipReader::open_descriptor(opened->release());
    if (!package.ok() && package.error().kind == ErrorKind::Corrupt) {
      return Error{fmt::format("Error leyendo contenido del archivo ZIP: {}", package.error().message)};
    }
    if (!package.ok()) return Error{fmt::format("Error abriendo archivo ZIP: {}", package.error().message)};
    folder.emplace(TRY(RestoreFolder::create(db.data_dir())));
    prepared = TRY(prepare_package_database(*package, *folder));
    TRY(restore_carry_over(carried, owner, prepared));
    // Comes after the carry-over, so a package whose database is refused leaves the signatures
    // folder untouched.
    restore_signature_files(*package, db.data_dir());
  }
  TRY(swap_in(db, gate, prepared));
  log::info(kBackupLogTarget, "Respaldo restaurado desde {}. Reiniciando aplicación...", backup_path);
  // The swap is already done, so a failed restart is only logged: an error here would tell the
  // page that the restore had not happened.
  auto restarted = updater::restart_after_swap();
  if (!restarted.ok()) {
    log::warn(kBackupLogTarget, "No se pudo reiniciar tras restaurar; se sigue con la base restaurada: {}",
              restarted.error().message);
  }
  return success();
}

}  // namespace mq::backup
