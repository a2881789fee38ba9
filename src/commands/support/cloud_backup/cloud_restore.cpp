// Putting a cloud backup back: the download link, the package, its checks,
// this installation's identity carried in, the swap of the active file and
// the program's restart.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/crypto/sha256.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/company/company.hpp"
#include "commands/support/backup/backup.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/zip/zip_reader.hpp"
#include "db/connection.hpp"
#include "platform/secrets.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "updater/program_exit.hpp"
#include "platform/file_sync.hpp"
#include "platform/zip_file_steps.hpp"

namespace mq::cloud_backup {
namespace {

namespace fs = std::filesystem;

// Far above a real package, which is held in memory until it is written out.
constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;
// A floor for the download's time: a longer request limit set on the client wins over it.
constexpr std::chrono::minutes kDownloadTimeLimit{15};
// A manifest is a few hundred bytes; a signature file a few kilobytes.
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr std::uint64_t kMaxSignatureBytes = 1024 * 1024;

// Links that carry their own authorisation in the address; the token never
// goes to them.
bool is_presigned_storage_link(std::string_view url) {
  // One mark anywhere in the address is enough, and the match is case-sensitive. A link with
  // "X-Amz-Date=" in its query is taken as presigned, and download_package then sends it without
  // the bearer token.
  for (std::string_view mark : {"X-Amz-", "Signature=", "backblazeb2.com", "amazonaws.com",
                                "r2.cloudflarestorage.com"}) {
    if (url.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

// Asks the cloud for the address of one backup and gives back the text under "url". That address
// may lie outside the cloud's own origin, so download_package decides whether the token goes
// along.
Result<std::string> download_link(const CloudRequestIdentity& who, std::int64_t backup_id) {
  const json::Json answer = TRY(get_cloud_json(who, "/backup/download/" + std::to_string(backup_id),
                                               "Error solicitando descarga del respaldo: "));
  // The lookup runs only on an object; for any other answer end() stands in, and the test below
  // turns it into the error before the iterator is read.
  const auto url = answer.is_object() ? answer.find("url") : answer.end();
  if (!answer.is_object() || url == answer.end() || !url->is_string()) {
    return Error{"Respuesta sin URL de descarga válida."};
  }
  return url->get<std::string>();
}

// Fetches the whole package into memory. who.token must be set, since it is dereferenced here;
// cloud_backup_restore refuses earlier without one. A transport failure and an answer other than
// success get different sentences, the second with the HTTP status and the cloud's own message.
Result<std::string> download_package(const CloudRequestIdentity& who, const std::string& url) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = url;
  // The client adds it only on the cloud's own origin.
  if (!is_presigned_storage_link(url)) request.bearer = cloud::BearerToken{*who.token, who.base_url};
  request.timeout =
      std::max<std::chrono::milliseconds>(kDownloadTimeLimit, cloud::shared_http_client().limits().request);
  request.max_answer_bytes = kMaxPackageBytes;
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error descargando archivo de respaldo: " + sent.failure().text};
  if (!sent->is_success()) {
    return Error{"Error al descargar el archivo de respaldo (HTTP " + std::to_string(sent->status) +
                 "): " + cloud::cloud_error_message(sent->status, sent->body)};
  }
  return std::move(sent).value().body;
}

// Success is answered only once create, write and keep have all worked; the three failures share
// one prefix, so the text after it tells them apart.
Result<void> write_package_file(const fs::path& file, const std::string& bytes) {
  auto out = zip::OutputFile::create(file, platform::kZipFileSteps);
  if (!out.ok()) return Error{"Error guardando archivo ZIP temporal: " + out.error().message};
  if (auto written = out->write(bytes); !written.ok()) {
    return Error{"Error guardando archivo ZIP temporal: " + written.error().message};
  }
  if (auto kept = out->keep(); !kept.ok()) return Error{"Error guardando archivo ZIP temporal: " + kept.error().message};
  return success();
}

// The free space of the folder's file system: no database inflates past it.
std::uint64_t free_space(const fs::path& folder) {
  struct statvfs facts {};
  // When the system can't tell, the answer is 0, which leaves extract no room to write rather than
  // no limit.
  if (::statvfs(folder.c_str(), &facts) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The cast comes first so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

// Compares two hex digests without regard to the space around them or to ASCII case, so " AB12 "
// equals "ab12". The trim comes before the length test, or padding alone would make equal digests
// differ.
bool same_fingerprint(std::string_view a, std::string_view b) {
  a = text::trim_unicode_space(a);
  b = text::trim_unicode_space(b);
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The manifest's db_sha256 when it names one.
std::optional<std::string> manifest_fingerprint(const json::Json& manifest) {
  // A manifest that is no object, or whose db_sha256 is missing, empty or not a string, yields
  // nothing; the caller then skips the comparison, and the database's other checks still apply.
  if (!manifest.is_object()) return std::nullopt;
  const auto member = manifest.find("db_sha256");
  if (member == manifest.end() || !member->is_string() || member->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return member->get<std::string>();
}

}  // namespace

// Works in a fixed order: package to disk, manifest, database out of the ZIP, fingerprint,
// integrity, company, carried-over rows, and the signature files last, so a refused database
// leaves none of them in the data folder. Some refusals remove `folder` here and others leave it,
// so the caller removes it on every error.
Result<fs::path> prepare_restored_database(const fs::path& folder, const fs::path& data_dir,
                                           const std::string& package_bytes, const backup::RestoreCarryOver& carried,
                                           std::optional<std::int64_t> owner) {
  const fs::path package = folder / "backup.zip";
  TRY(write_package_file(package, package_bytes));
  auto opened = zip::ZipReader::open(package);
  if (!opened.ok()) {
    return Error{(opened.error().kind == ErrorKind::Corrupt ? "Error leyendo contenido del archivo ZIP: "
                                                            : "Error abriendo archivo ZIP: ") +
                 opened.error().message};
  }
  const zip::ZipReader& archive = *opened;

  const auto manifest_index = archive.find("manifest.json");
  if (!manifest_index) return Error{"El respaldo no contiene manifest.json."};
  auto manifest_text = archive.read(*manifest_index, kMaxManifestBytes);
  if (!manifest_text.ok()) return Error{"Error leyendo manifest.json: " + manifest_text.error().message};
  auto manifest = json::parse(*manifest_text);
  if (!manifest.ok()) return Error{"Manifest inválido: " + manifest.error().message};

  const auto database_index = archive.find("merquelia.db");
  if (!database_index) return Error{"El respaldo no contiene merquelia.db."};
  const fs::path extracted = folder / "merquelia_extracted.db";
  {
    // The block ends the output file's life before the database is hashed and opened by path.
    auto out = zip::OutputFile::create(extracted, platform::kZipFileSteps);
    if (!out.ok()) return Error{"Error creando archivo de base temporal: " + out.error().message};
    auto written = archive.extract(*database_index, *out, free_space(folder));
    // The file is kept only after a full extraction; either failure ends in the same message.
    if (written.ok()) written = out->keep();
    if (!written.ok()) return Error{"Error extrayendo base de datos: " + written.error().message};
  }

  // Hashed before any connection opens the file: the rows staged further down change its bytes,
  // and the manifest's fingerprint would no longer match.
  const std::string actual = TRY(crypto::sha256_file(extracted));
  if (const auto expected = manifest_fingerprint(*manifest); expected && !same_fingerprint(*expected, actual)) {
    remove_work_folder(folder);
    return Error{"La huella criptográfica de la base no coincide con el manifest."};
  }

  {
    auto conn = db::open_outside_connection(extracted);
    if (!conn.ok()) return Error{"Error abriendo base de datos extraída: " + conn.error().message};
    auto& c = **conn;
    const auto check = db::query_value<std::string>(c, "Error verificando la base restaurada", "PRAGMA integrity_check;");
    if (!check.ok()) {
      // The connection is closed before its file is removed, here and in the two refusals below.
      c.close().ignore("the read error is the answer; the work folder goes");
      remove_work_folder(folder);
      return check.error();
    }
    // SQLite answers the single row "ok" for a sound file and a description of the damage
    // otherwise; no value at all counts as a failure too.
    const std::string verdict = check->value_or("error");
    if (verdict != "ok") {
      c.close().ignore("the integrity error is the answer; the work folder goes");
      remove_work_folder(folder);
      return db::failed_integrity_check("Fallo de integridad en base restaurada", verdict, db::CheckedFile::Copy);
    }
    if (auto restorable = backup::check_restored_database(c, owner); !restorable.ok()) {
      c.close().ignore("the check is the answer; the work folder goes");
      remove_work_folder(folder);
      return restorable.error();
    }
    // The restore's time goes in with the carried-over rows, so that the
    // file swapped in holds it and nothing is left to write after the swap.
    backup::RestoreCarryOver staged = carried;
    staged.cloud_restore_at = time::now_rfc3339();
    // The connection is moved in, so `c` must not be used from here on, and this refusal has no
    // close of its own.
    if (auto written = backup::stage_carry_over(std::move(conn).value(), staged, extracted); !written.ok()) {
      remove_work_folder(folder);
      return written.error();
    }
  }

  // Written before the swap, so they stay even when it fails.
  const fs::path signatures = data_dir / "signatures";
  platform::make_private_folders(signatures).ignore("each file's write says what failed");
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
    const auto name = archive.entry_name(i);
    // Entries with an unreadable name or another ending are passed over; the test is
    // case-sensitive. A signature that can't be written is logged and skipped, and the restore
    // goes on without it.
    if (!name.ok() || !name->ends_with(".p12")) continue;
    if (auto written = archive.extract_into_folder(i, signatures, ".p12", kMaxSignatureBytes, platform::kZipFileSteps);
        !written.ok()) {
      log::warn(kCloudBackupLog, "[cloud-restore] firma omitida: {}", written.error().message);
    }
  }
  return extracted;
}

// Reads permission, company and identity under the lock, downloads and prepares the new file
// without it, then closes the gate for the swap and restarts. Until the swap the active database
// file stays in place, so an earlier refusal leaves the program on its current data.
Result<void> cloud_backup_restore(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                                  std::int64_t backup_id) {
  CloudRequestIdentity who;
  backup::RestoreCarryOver carried;
  std::optional<std::int64_t> owner;
  {
    // The hold ends with this block, so a download of many minutes doesn't keep the database
    // locked.
    auto guard = db.lock();
    auto& c = guard.conn();
    TRY(company::require_setting_system_unless_no_users(ctx, c));
    owner = TRY(backup::restore_company(ctx, c));
    who = TRY(read_cloud_request_identity(c));
    if (!who.token) return Error{"No se encontró token de acceso a la nube."};
    carried.device_id = who.device_id;
    // The token goes in as it is kept: protected.
    auto kept = platform::protect_secret(*who.token);
    // If protecting the token fails, the restore still goes on, only without a token among the
    // carried rows.
    if (kept.ok()) carried.cloud_access_token = std::move(kept).value();
    carried.cloud_token_issued_at = TRY(db::query_value<std::string>(
        c, "Error leyendo la fecha del token de la nube",
        "SELECT value FROM app_meta WHERE key = 'cloud_token_issued_at'"));
  }

  const std::string link = TRY(download_link(who, backup_id));
  const std::string package = TRY(download_package(who, link));
  if (db.data_dir().empty()) return Error{"Error obteniendo directorio de datos: carpeta de datos desconocida"};
  // Made after the download, so a failed request leaves no folder to clear.
  const fs::path folder = TRY(make_work_folder(db.data_dir(), kRestoreWorkFolders,
                                              "Error creando directorio temporal de restauración: "));
  auto prepared = prepare_restored_database(folder, db.data_dir(), package, carried, owner);
  if (!prepared.ok()) {
    // The package and what was taken out of it go with the refusal.
    remove_work_folder(folder);
    return prepared.error();
  }
  const fs::path restored = std::move(prepared).value();

  const fs::path active = database_files::active_db_path(db.data_dir());
  {
    // The closed gate is held to the end of the block, across the whole swap; a failure to close
    // it ends the restore with the active file untouched.
    auto road_closed = gate.close_for_swap(database_files::kSwapWait);
    if (!road_closed.ok()) {
      remove_work_folder(folder);
      return road_closed.error();
    }
    database_files::DatabaseSwap swap;
    swap.file = active;
    swap.replacement = restored;
    swap.release_failed = "Error cerrando base de datos antes de restaurar: ";
    swap.replace_failed = "Error reemplazando base de datos activa: ";
    swap.reopen_failed = "Error reconectando base de datos restaurada: ";
    swap.migrate_failed = "Error migrando esquema de base restaurada: ";
    auto swapped = database_files::swap_database_file(db, *road_closed, swap);
    // Removed before the result is looked at, since TRY returns on failure and would leave the
    // folder behind.
    remove_work_folder(folder);
    TRY(swapped);
  }
  log::info(kCloudBackupLog, "Respaldo en la nube restaurado con éxito. Reiniciando aplicación...");
  return updater::restart_after_swap();
}

}  // namespace mq::cloud_backup
