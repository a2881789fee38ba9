/*
 * Copies the live database before the migrations when the version marker in app_meta differs from
 * the running version. premigration_backup reads the marker, checks that there is a file with a
 * schema, copies it, moves the marker and only then trims old copies. A failure to read, create
 * the folder or copy ends the work with the marker untouched, so the next start tries again.
 * premigration_backup_name builds the names that parse_copy_name takes apart, so the two must
 * change together.
 */
#include "startup/premigration_backup.hpp"
#include "startup/log_target.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/time/local_stamp.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "platform/file_sync.hpp"

namespace mq::startup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "premig_";
constexpr std::string_view kSuffix = ".db";
constexpr std::size_t kStampLength = 15;  // YYYYMMDD_HHMMSS

// A failed read is an error, never "no marker": taken as none, it would copy
// the file again and trim away the oldest copy, the one in an earlier schema.
Result<std::optional<std::string>> read_marker(db::Database& db) {
  auto guard = db.lock();
  {
    // A file the migrations have not given app_meta yet has no marker.
    auto table = TRY(guard.conn().prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'app_meta'"));
    if (!TRY(table.step())) return std::optional<std::string>{};
  }
  auto stmt = TRY(guard.conn().prepare("SELECT value FROM app_meta WHERE key = 'last_premig_app_version'"));
  if (!TRY(stmt.step())) return std::optional<std::string>{};
  return stmt.opt_text(0);
}

Result<bool> has_schema(db::Database& db) {
  auto guard = db.lock();
  auto stmt = TRY(guard.conn().prepare("SELECT count(*) FROM sqlite_master"));
  // A count yields one row; should none come, the file is taken to have a schema, so a copy is
  // made rather than skipped.
  if (!TRY(stmt.step())) return true;
  return stmt.int64(0) > 0;
}

struct CopyName {
  VersionTriple version;
  std::string stamp;
  fs::path path;
};

// "premig_<version>_<YYYYMMDD>_<HHMMSS>.db", or nullopt for any other name.
std::optional<CopyName> parse_copy_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view middle(name);
  middle.remove_prefix(kPrefix.size());
  middle.remove_suffix(kSuffix.size());
  // The 2 is a version of at least one character and the underscore before the stamp.
  if (middle.size() < kStampLength + 2) return std::nullopt;
  const std::string_view stamp = middle.substr(middle.size() - kStampLength);
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool ok = i == 8 ? stamp[i] == '_' : (stamp[i] >= '0' && stamp[i] <= '9');
    if (!ok) return std::nullopt;
  }
  // The stamp is measured from the end, as its length is fixed and the version's is not:
  // "0.3.99_20250301_170509" has 22 characters, 15 of them stamp, so the version is the first 6
  // and the character at index 6 must be the underscore.
  const std::string_view version = middle.substr(0, middle.size() - kStampLength - 1);
  if (middle[version.size()] != '_' || version.empty()) return std::nullopt;
  return CopyName{parse_dotted_version(version), std::string(stamp), path};
}

}  // namespace

std::string premigration_backup_name(std::string_view version, time::TimePoint at) {
  return fmt::format("{}{}_{}{}", kPrefix, version, time::local_file_stamp(at), kSuffix);
}

void record_premigration_version(db::Database& db, std::string_view version) {
  auto guard = db.lock();
  // The lambda gives TRY a Result to return from, so a failed prepare and a failed run both reach
  // the one warning below.
  const auto written = [&]() -> Result<void> {
    auto stmt = TRY(guard.conn().prepare(
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
        "VALUES ('last_premig_app_version', ?1, datetime('now'))"));
    return stmt.bind(1, version).run();
  }();
  // Unrecorded, the next start only takes the copy again.
  if (!written.ok()) {
    log::warn(kStartupLogTarget, "[ARRANQUE] No se pudo anotar la versión del respaldo pre-migración: {}",
              written.error().message);
  }
}

void trim_premigration_backups(const fs::path& folder, std::size_t keep) {
  std::vector<CopyName> copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto copy = parse_copy_name(it->path())) copies.push_back(std::move(*copy));
  }
  // When the folder is missing or cannot be listed to its end, nothing is deleted.
  if (ec || copies.size() <= keep) return;
  // Numeric versions: as text, 0.3.100 would sort before 0.3.99 and the copy
  // just taken would be the first to go.
  std::sort(copies.begin(), copies.end(), [](const CopyName& a, const CopyName& b) {
    // Equal versions go by stamp, whose fixed-width digits sort by time as text; the path settles
    // the rest.
    return std::tie(a.version, a.stamp, a.path) < std::tie(b.version, b.stamp, b.path);
  });
  // Adding keep to i avoids an unsigned subtraction: 5 copies with keep 3 delete indexes 0 and 1,
  // the oldest.
  for (std::size_t i = 0; i + keep < copies.size(); ++i) {
    std::error_code removed;
    fs::remove(copies[i].path, removed);
    if (removed) {
      log::warn(kStartupLogTarget, "[ARRANQUE] No se pudo borrar respaldo viejo {}: {}",
                copies[i].path.string(), removed.message());
    }
  }
}

PremigrationMarker premigration_backup(const fs::path& data_dir, db::Database& db, std::string_view version) {
  const auto read = read_marker(db);
  if (!read.ok()) {
    log::warn(kStartupLogTarget, "[ARRANQUE] No se pudo leer la marca del respaldo pre-migración; los respaldos "
              "quedan como estaban: {}", read.error().message);
    // Recorded tells the caller that it has nothing left to write, not that the marker has moved.
    return PremigrationMarker::Recorded;
  }
  const auto& marker = read.value();
  // Compared for equality, not order: an older program started after a newer one takes a copy too.
  if (marker && *marker == version) return PremigrationMarker::Recorded;

  const fs::path database_file = database_files::active_db_path(data_dir);
  std::error_code ec;
  (void)fs::status(database_file, ec);
  if (ec || !fs::exists(database_file, ec)) {
    record_premigration_version(db, version);
    return PremigrationMarker::Recorded;
  }
  // A brand-new file: nothing to keep. The marker's table comes with the
  // migrations, so the caller records the version once they have run.
  const auto schema = has_schema(db);
  if (!schema.ok()) {
    log::warn(kStartupLogTarget, "[ARRANQUE] No se pudo leer el esquema de la base de datos; los respaldos "
              "quedan como estaban: {}", schema.error().message);
    return PremigrationMarker::Recorded;
  }
  if (!schema.value()) return PremigrationMarker::AfterMigrations;

  const fs::path folder = data_dir / "backups";
  if (auto made = platform::make_private_folders(folder); !made.ok()) {
    log::warn(kStartupLogTarget, "[ARRANQUE] No se pudo crear carpeta de backups: {}", made.error().message);
    return PremigrationMarker::Recorded;
  }
  const fs::path target = folder / premigration_backup_name(version, time::now());
  auto copied = database_files::copy_live_database(db, target);
  if (!copied.ok()) {
    log::warn(kStartupLogTarget, "[ARRANQUE] No se pudo crear respaldo pre-migración: {}",
              copied.error().message);
    return PremigrationMarker::Recorded;
  }
  log::info(kStartupLogTarget, "[ARRANQUE] Respaldo pre-migración creado: {}", target.string());
  // The marker must follow the copy: moved earlier, a failed copy would not be tried again.
  // Trimming comes last, so old copies go only once the new one exists.
  record_premigration_version(db, version);
  trim_premigration_backups(folder);
  return PremigrationMarker::Recorded;
}

}  // namespace mq::startup
