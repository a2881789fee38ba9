// The cloud backup package: a consistent, compacted copy of the company
// database without its stored electronic documents, the manifest that names
// and fingerprints it, and the signature files it refers to.
#include <sqlite3.h>

#include <ctime>
#include <memory>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "commands/support/cloud_backup/package_archive.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::cloud_backup {
namespace {

namespace fs = std::filesystem;

struct SignatureFileRow {
  std::int64_t id = 0;
  std::optional<std::string> issuer_type;
  std::string p12_path;
};
constexpr auto json_record(const SignatureFileRow*) {
  return json::record_of<SignatureFileRow>("SignatureFileRow",
                                           json::member<&SignatureFileRow::issuer_type>(json::Presence::Optional));
}

std::string utc_file_stamp(time::TimePoint now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  if (::gmtime_r(&t, &utc) == nullptr) return "19700101_000000";
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &utc);
  return std::string(text, n);
}

// "VACUUM INTO" under the lock: one statement, so the copy holds one
// committed state of the live database, whatever other commands do around it.
Result<void> vacuum_live_database_into(db::Database& db, const fs::path& snapshot) {
  auto guard = db.lock();
  auto& c = guard.conn();
  // A checkpoint kept from finishing by a reader is no failure (it says so in
  // its row); one the database refuses is, and the copy is not made.
  auto checkpointed = c.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  if (!checkpointed.ok()) {
    return Error{"Error preparando snapshot de base de datos: " + checkpointed.error().message};
  }
  auto copied = [&]() -> Result<void> {
    auto stmt = TRY(c.prepare("VACUUM INTO ?1"));
    stmt.bind(1, snapshot.string());
    return stmt.run();
  }();
  if (!copied.ok()) {
    return Error{"Error creando snapshot de base de datos con VACUUM INTO: " + copied.error().message};
  }
  return success();
}

// A connection of its own on the snapshot, with SQLite's defaults and none
// of the shared connection's set-up (no hook, no functions, no WAL).
Result<std::unique_ptr<db::Conn>> open_snapshot(const fs::path& snapshot) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(snapshot.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto conn = raw != nullptr ? std::make_unique<db::Conn>(raw) : nullptr;
  if (rc != SQLITE_OK) {
    constexpr std::string_view kContext = "Error abriendo base de respaldo temporal";
    return conn ? db::db_error(*conn, kContext) : db::engine_failure(rc, sqlite3_errstr(rc), kContext);
  }
  return conn;
}

// The RIDE and the authorised XML of sales and returns stay on this desktop:
// the old inline columns are cleared (a file whose documents have not been
// moved yet still holds them there) and the side tables that hold them now
// are emptied. Both must succeed for the copy to go out.
Result<void> remove_stored_documents(db::Conn& snapshot) {
  auto cleared = snapshot.exec(
      "UPDATE sales SET ride_pdf = NULL, xml_autorizado = NULL WHERE ride_pdf IS NOT NULL OR xml_autorizado IS NOT "
      "NULL;"
      "UPDATE sale_returns_local SET ride_pdf = NULL, xml_autorizado = NULL WHERE ride_pdf IS NOT NULL OR "
      "xml_autorizado IS NOT NULL;");
  if (!cleared.ok()) return Error{"Error quitando documentos electrónicos de la copia: " + cleared.error().message};
  return db::remove_every_stored_document(snapshot, "Error quitando documentos electrónicos de la copia");
}

Result<std::int64_t> count_of(db::Conn& c, std::string_view sql) {
  const auto n = TRY(db::query_value<std::int64_t>(c, "Error contando registros de la copia", sql));
  return n.value_or(0);
}

struct SnapshotFacts {
  std::int64_t clients = 0;
  std::int64_t products = 0;
  std::int64_t sales = 0;
  std::int64_t company_id = 0;
  std::string device_id;
};

// Cleans, compacts, checks and reads the snapshot, then closes it.
Result<SnapshotFacts> prepare_snapshot(const fs::path& snapshot_path) {
  auto snapshot = TRY(open_snapshot(snapshot_path));
  TRY(remove_stored_documents(*snapshot));
  if (auto done = snapshot->exec("VACUUM;"); !done.ok()) {
    return Error{"Error compactando base temporal con VACUUM: " + done.error().message};
  }
  // A check that cannot run vouches for nothing.
  const auto check =
      TRY(db::query_value<std::string>(*snapshot, "Error verificando la integridad de la copia", "PRAGMA integrity_check;"));
  const std::string result = check.value_or("");
  if (result != "ok") return db::failed_integrity_check("Fallo de integridad en base de respaldo", result, db::CheckedFile::ActiveFile);

  SnapshotFacts facts;
  facts.clients = TRY(count_of(*snapshot, "SELECT COUNT(*) FROM clients_local"));
  facts.products = TRY(count_of(*snapshot, "SELECT COUNT(*) FROM products_local"));
  facts.sales = TRY(count_of(*snapshot, "SELECT COUNT(*) FROM sales"));
  facts.company_id = TRY(session_company_id(*snapshot));
  // Stores the id in the snapshot when it has none, before it is fingerprinted.
  facts.device_id = TRY(device_id_or_new(*snapshot));
  snapshot->close().ignore("the facts are read; the snapshot is a private copy");
  return facts;
}

struct PackagedSignatures {
  json::Json listed = json::Json::array();
  std::vector<PackagedSignature> files;
};

// The signature files of the live database that exist and can be read. A
// list that cannot be read refuses: a backup without its signatures would be
// accepted as whole.
Result<PackagedSignatures> read_signature_files(db::Database& db) {
  std::vector<SignatureFileRow> rows;
  {
    auto guard = db.lock();
    auto read = db::read_fitting_records<SignatureFileRow>(
        guard.conn(), "SELECT rowid AS id, issuer_type, file_path AS p12_path FROM signature_files_local ORDER BY rowid",
        {});
    if (!read.ok()) return db::db_error("Error leyendo las firmas electrónicas", read.error());
    rows = std::move(read).value();
  }
  PackagedSignatures out;
  for (const auto& row : rows) {
    std::error_code ec;
    if (!fs::exists(row.p12_path, ec)) continue;
    auto hash = crypto::sha256_file(row.p12_path);
    if (!hash.ok()) {
      log::warn(kCloudBackupLog, "[cloud-backup] firma {} omitida: {}", row.id, hash.error().message);
      continue;
    }
    const std::string entry = "firma_" + std::to_string(row.id) + ".p12";
    json::Json listed = json::Json::object();
    listed["file_name"] = entry;
    listed["id"] = row.id;
    listed["issuer_type"] = row.issuer_type.value_or("sridata");
    listed["sha256"] = *hash;
    out.listed.push_back(std::move(listed));
    out.files.push_back(PackagedSignature{entry, row.p12_path});
  }
  return out;
}

// Keys in ascending byte order, as the cloud reads and hashes them.
json::Json package_manifest(const SnapshotFacts& facts, const std::string& db_sha256, json::Json signatures) {
  json::Json manifest = json::Json::object();
  manifest["app_version"] = std::string(kRunningVersion);
  manifest["created_at"] = time::now_rfc3339();
  manifest["db_sha256"] = db_sha256;
  manifest["device_id"] = facts.device_id;
  manifest["empresa_id"] = facts.company_id;
  manifest["excluded"] = json::Json::array({"sales.ride_pdf", "sales.xml_autorizado", "sale_returns_local.ride_pdf",
                                            "sale_returns_local.xml_autorizado"});
  json::Json counts = json::Json::object();
  counts["clients"] = facts.clients;
  counts["products"] = facts.products;
  counts["sales"] = facts.sales;
  manifest["row_counts"] = std::move(counts);
  manifest["schema"] = "desktop.backup.v1";
  manifest["signatures"] = std::move(signatures);
  return manifest;
}

}  // namespace

Result<CloudBackupPackage> build_cloud_backup_package(db::Database& db) {
  if (db.data_dir().empty()) return Error{"Error obteniendo directorio de datos: carpeta de datos desconocida"};
  const fs::path folder = TRY(make_work_folder(db.data_dir(), kPackageWorkFolders, "Error creando carpeta temporal: "));
  const fs::path snapshot = folder / "merquelia_snapshot.db";
  const fs::path package = folder / ("respaldo_" + utc_file_stamp(time::now()) + ".zip");

  // A failed build leaves no copy of the database behind.
  auto built = [&]() -> Result<CloudBackupPackage> {
    TRY(vacuum_live_database_into(db, snapshot));
    const SnapshotFacts facts = TRY(prepare_snapshot(snapshot));
    const std::string db_sha256 = TRY(crypto::sha256_file(snapshot));
    PackagedSignatures signatures = TRY(read_signature_files(db));

    CloudBackupPackage out;
    out.manifest = package_manifest(facts, db_sha256, std::move(signatures.listed));
    const std::string manifest_text = json::write_text_indented(out.manifest, 2);
    TRY(write_package_archive(package, snapshot, manifest_text, signatures.files));
    out.package_sha256 = TRY(crypto::sha256_file(package));
    out.package_path = package;
    out.working_folder = folder;
    return out;
  }();
  if (!built.ok()) remove_work_folder(folder);
  return built;
}

}  // namespace mq::cloud_backup
