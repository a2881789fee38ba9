// cloud_backup_restore through the fake cloud: the link and the package it
// fetches, the checks a package must pass, what it carries into the restored
// database, and the restart that ends it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "commands/support/cloud_backup/cloud_backup_fixture.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/write_faults.hpp"
#include "core/json/writer.hpp"
#include "platform/secrets.hpp"
#include "support/database_files.hpp"
#include "support/disk_faults.hpp"
#include "support/table_dump.hpp"
#include "support/zip_maker.hpp"
#include "database_files/database_file.hpp"
#include "updater/program_exit.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CloudBackupRestore : public CloudBackupFixture {
 protected:
  void SetUp() override {
    CloudBackupFixture::SetUp();
    updater::set_restart_after_swap([this]() -> Result<void> {
      // The program restarts on the restored file, already migrated.
      restarted_on.push_back(value("SELECT value FROM app_meta WHERE key = 'mark'"));
      return success();
    });
  }
  void TearDown() override {
    updater::set_restart_after_swap({});
    CloudBackupFixture::TearDown();
  }

  void mark(const std::string& text) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('mark', '" + text + "', 'x')");
  }
  std::string marked() { return value("SELECT value FROM app_meta WHERE key = 'mark'"); }

  // A package of the live database as it is now, made by the program.
  std::string package_of_now() {
    auto built = cloud_backup::build_cloud_backup_package(database());
    EXPECT_TRUE(built.ok()) << built.error().message;
    if (!built.ok()) return {};
    std::string bytes = bytes_of(built->package_path);
    fs::remove_all(built->working_folder);
    return bytes;
  }
  // The database entry of such a package, as Python reads it out.
  std::string packed_database(const std::string& package) {
    const fs::path zip = home().path() / "hecho.zip";
    std::ofstream(zip, std::ios::binary) << package;
    const fs::path db = home().path() / "hecho.db";
    read_package(zip, db);
    return bytes_of(db);
  }
  std::string zip_of(const std::vector<ZipEntry>& entries) {
    const fs::path zip = home().path() / "armado.zip";
    make_zip(zip, entries);
    return bytes_of(zip);
  }

  // The cloud answers the link of backup 12 with `link` and the package at
  // the cloud's "/files/12.zip" with `package`.
  void serve(const std::string& package, std::optional<json::Json> link = std::nullopt) {
    cloud.script("GET", "/backup/download/12",
                 FakeReply::json(200, link.value_or(json::Json{{"url", cloud.base_url() + "/files/12.zip"}}))
                     .times(1));
    cloud.script("GET", "/files/12.zip", FakeReply::text(200, package, "application/zip").times(1));
  }
  command::Answer restore() { return call("cloud_backup_restore", {{"backupId", 12}}); }

  std::vector<fs::path> restore_work_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(database().data_dir() / "temp_cloud_restore", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      out.push_back(it->path());
    }
    return out;
  }

  std::vector<std::string> restarted_on;
};

TEST_F(CloudBackupRestore, PutsThePackageInPlaceCarriesThisInstallationAndRestarts) {
  mark("de la nube");
  const std::int64_t signature = add_signature("sridata", "bytes de la firma");
  const std::string package = package_of_now();
  // What changes here after the backup: the mark, this device's id and the
  // token of a later sign-in.
  mark("local");
  exec("UPDATE app_meta SET value = 'c0ffee00-0000-4000-8000-000000000001' WHERE key = 'device_id'");
  keep_token("token.posterior.firma");
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_token_issued_at', "
       "'2026-12-10T08:00:00+00:00', 'x')");
  serve(package);

  const auto answer = restore();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");  // no restart installed would have answered so too
  EXPECT_EQ(restarted_on, std::vector<std::string>{"de la nube"});
  EXPECT_EQ(marked(), "de la nube");

  // This installation's identity and credential, not the package's.
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'device_id'"), "c0ffee00-0000-4000-8000-000000000001");
  for (const char* sql : {"SELECT value FROM app_meta WHERE key = 'cloud_access_token'",
                          "SELECT access_token FROM auth_session WHERE id = 1"}) {
    SCOPED_TRACE(sql);
    const std::string stored = value(sql);
    EXPECT_EQ(stored.find("token.posterior"), std::string::npos) << "kept in clear";
    EXPECT_EQ(platform::unprotect_secret(stored), "token.posterior.firma");
  }
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'cloud_token_issued_at'"), "2026-12-10T08:00:00+00:00");
  EXPECT_EQ(value("SELECT value || '|' || updated_at FROM app_meta WHERE key = 'last_cloud_restore_at'"),
            std::string(kNow) + "|" + kNow);

  // The signature file went to the signature folder under its entry's name.
  EXPECT_EQ(bytes_of(database().data_dir() / "signatures" / ("firma_" + std::to_string(signature) + ".p12")),
            "bytes de la firma");
  EXPECT_TRUE(restore_work_files().empty());

  const auto link = cloud.requests("GET", "/backup/download/12");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0].target, "/api/desktop-sync/v1/backup/download/12?device_id=c0ffee00-0000-4000-8000-000000000001"
                            "&empresa_id=42");
  EXPECT_EQ(link[0].header("authorization"), "Bearer token.posterior.firma");
  EXPECT_EQ(link[0].header("accept"), "application/json");
  const auto fetched = cloud.requests("GET", "/files/12.zip");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].header("authorization"), "Bearer token.posterior.firma");
}

TEST_F(CloudBackupRestore, TheTokenGoesOnlyToTheCloudsOwnOriginAndNeverToASignedLink) {
  mark("de la nube");
  const std::string package = package_of_now();
  FakeCloud storage("/almacen");
  struct Case {
    const char* label;
    std::string link;
    bool on_storage;
    bool authorised;
  };
  const Case cases[] = {
      {"the cloud's own address", cloud.base_url() + "/files/12.zip", false, true},
      {"a signed link on the cloud's address",
       cloud.base_url() + "/files/12.zip?X-Amz-Signature=abc&X-Amz-Expires=60", false, false},
      {"another origin", storage.base_url() + "/12.zip", true, false},
      {"a signed link on another origin", storage.base_url() + "/12.zip?Signature=xyz", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    mark("local");
    cloud.script("GET", "/backup/download/12", FakeReply::json(200, {{"url", c.link}}).times(1));
    (c.on_storage ? storage : cloud)
        .script("GET", c.on_storage ? "/12.zip" : "/files/12.zip",
                FakeReply::text(200, package, "application/zip").times(1));
    const auto answer = restore();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(marked(), "de la nube");
    const auto fetched = c.on_storage ? storage.requests() : cloud.requests("GET", "/files/12.zip");
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back().header("authorization").has_value(), c.authorised);
    EXPECT_EQ(cloud.requests("GET", "/backup/download/12").back().header("authorization"),
              std::string("Bearer ") + kToken);
  }
}

TEST_F(CloudBackupRestore, AcceptsAFingerprintInCapitalsOrNoneAtAll) {
  mark("de la nube");
  const std::string database_bytes = packed_database(package_of_now());
  const std::string upper = [&] {
    std::string hex = crypto::sha256_hex(database_bytes);
    for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return hex;
  }();
  const std::string manifests[] = {
      json::write_text({{"db_sha256", " " + upper + "\n"}}),
      json::write_text({{"schema", "desktop.backup.v1"}}),
      json::write_text({{"db_sha256", ""}}),
      json::write_text({{"db_sha256", 7}}),
      "[1, 2]",
  };
  for (const auto& manifest : manifests) {
    SCOPED_TRACE(manifest);
    mark("local");
    serve(zip_of({{"manifest.json", manifest}, {"merquelia.db", database_bytes}}));
    const auto answer = restore();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(marked(), "de la nube");
  }
}

TEST_F(CloudBackupRestore, RefusedPackagesLeaveTheDatabaseAsItWas) {
  mark("de la nube");
  const std::string database_bytes = packed_database(package_of_now());
  const fs::path foreign = home().path() / "otra_empresa.db";
  std::ofstream(foreign, std::ios::binary) << database_bytes;
  set_meta_in_file(foreign, "db_company_id", "7");
  const std::string foreign_bytes = bytes_of(foreign);
  const std::string zeros(64, '0');
  struct Case {
    const char* label;
    std::string package;
    std::string answer;  // its start
  };
  const Case cases[] = {
      {"not a ZIP file", "esto no es un zip", "Error leyendo contenido del archivo ZIP: "},
      {"no manifest", zip_of({{"merquelia.db", database_bytes}}), "El respaldo no contiene manifest.json."},
      {"a manifest that is no JSON", zip_of({{"manifest.json", "{sin cerrar"}, {"merquelia.db", database_bytes}}),
       "Manifest inválido: "},
      {"the database in a folder",
       zip_of({{"manifest.json", "{}"}, {"datos/merquelia.db", database_bytes}}), "El respaldo no contiene merquelia.db."},
      {"another fingerprint",
       zip_of({{"manifest.json", json::write_text({{"db_sha256", zeros}})}, {"merquelia.db", database_bytes}}),
       "La huella criptográfica de la base no coincide con el manifest."},
      {"no database at all", zip_of({{"manifest.json", "{}"}, {"merquelia.db", "hola, no soy una base"}}),
       "Error verificando la base restaurada: el archivo no es una base de datos de este programa."},
      {"an empty file", zip_of({{"manifest.json", "{}"}, {"merquelia.db", ""}}),
       "El respaldo no es una base de datos de Merquelia; no se restauró."},
      {"another company's copy", zip_of({{"manifest.json", "{}"}, {"merquelia.db", foreign_bytes}}),
       "El respaldo es de otra empresa (#7); esta instalación trabaja con la empresa #"},
  };
  mark("local");
  const auto before = table_dump(database(), {"app_meta", "auth_session", "sales"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    serve(c.package);
    const auto answer = restore();
    ASSERT_FALSE(answer.ok);
    const std::string text = json::parse(answer.json)->get<std::string>();
    EXPECT_EQ(text.substr(0, c.answer.size()), c.answer) << text;
    EXPECT_EQ(table_dump(database(), {"app_meta", "auth_session", "sales"}), before);
    // The package and what was taken out of it go with every refusal.
    EXPECT_TRUE(restore_work_files().empty());
  }
  EXPECT_TRUE(restarted_on.empty());
}

TEST_F(CloudBackupRestore, LinkAndDownloadFailuresAreWorded) {
  struct Case {
    const char* label;
    FakeReply link;
    std::optional<FakeReply> package;
    std::string answer;  // its start
  };
  const Case cases[] = {
      {"a number", FakeReply::json(200, 5), std::nullopt, "Respuesta sin URL de descarga válida."},
      {"an object without url", FakeReply::json(200, {{"link", "https://x"}}), std::nullopt,
       "Respuesta sin URL de descarga válida."},
      {"an array", FakeReply::json(200, json::Json::array({"https://x"})), std::nullopt,
       "Respuesta sin URL de descarga válida."},
      {"a url that is no text", FakeReply::json(200, {{"url", 12}}), std::nullopt,
       "Respuesta sin URL de descarga válida."},
      {"a refusal", FakeReply::json(404, {{"message", "Respaldo no encontrado"}}), std::nullopt,
       "Respaldo no encontrado"},
      {"a 500 page", FakeReply::text(500, "<html>caído</html>", "text/html"), std::nullopt,
       "La nube de Merquelia respondió con un error (HTTP 500)."},
      {"a 200 without a body", FakeReply::status(200), std::nullopt,
       "El servidor aceptó la solicitud pero no devolvió ninguna respuesta."},
      {"the package refused", FakeReply::json(200, {{"url", cloud.base_url() + "/files/12.zip"}}),
       FakeReply::json(403, {{"message", "Enlace vencido"}}), "Error al descargar el archivo de respaldo (HTTP 403): Enlace vencido"},
      {"the package cut off", FakeReply::json(200, {{"url", cloud.base_url() + "/files/12.zip"}}),
       FakeReply::text(200, std::string(4000, 'x'), "application/zip").cut_body(100),
       "Error descargando archivo de respaldo: "},
  };
  mark("local");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("GET", "/backup/download/12", c.link.times(1));
    if (c.package) cloud.script("GET", "/files/12.zip", c.package->times(1));
    const auto answer = restore();
    ASSERT_FALSE(answer.ok);
    const std::string text = json::parse(answer.json)->get<std::string>();
    EXPECT_EQ(text.substr(0, c.answer.size()), c.answer) << text;
    EXPECT_EQ(marked(), "local");
  }
  // Nothing was downloaded, so nothing was written.
  EXPECT_FALSE(fs::exists(database().data_dir() / "temp_cloud_restore"));
  EXPECT_TRUE(restarted_on.empty());
}

TEST_F(CloudBackupRestore, TheLinkOfABaseWithTrailingSlashesIsTheSame) {
  exec("UPDATE app_meta SET value = '" + cloud.base_url() + "//' WHERE key = 'cloud_base_url'");
  cloud.script("GET", "/backup/download/12", FakeReply::json(200, 5));
  EXPECT_EQ(refused("cloud_backup_restore", {{"backupId", 12}}), "Respuesta sin URL de descarga válida.");
  EXPECT_EQ(cloud.requests().at(0).target,
            std::string("/api/desktop-sync/v1/backup/download/12?device_id=") + kDeviceId + "&empresa_id=42");
}

TEST_F(CloudBackupRestore, NeedsATokenAndTheSettingsPermissionBeforeAnyRequest) {
  sign_in(7, kCompany, {"setting_system"}, "");
  EXPECT_EQ(refused("cloud_backup_restore", {{"backupId", 12}}), "No se encontró token de acceso a la nube.");
  sign_in(7, kCompany, {"Pos_view"}, kToken);
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, updated_at) "
       "VALUES (7, 42, 'Ana', 'x', 'y', 1, 'x')");
  EXPECT_EQ(refused("cloud_backup_restore", {{"backupId", 12}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(refused("cloud_backup_restore", {{"backupId", 1.5}}).find("Dato inválido en «backupId»"), 0u);
}

TEST_F(CloudBackupRestore, SignatureEntriesAreWrittenUnderTheirPlainLastNameOnly) {
  mark("de la nube");
  const std::string database_bytes = packed_database(package_of_now());
  const fs::path signatures = database().data_dir() / "signatures";
  fs::create_directories(signatures);
  // A link planted where an entry lands is replaced, never followed.
  const fs::path outside = home().path() / "fuera.txt";
  std::ofstream(outside) << "intacto";
  fs::create_symlink(outside, signatures / "firma_7.p12");
  mark("local");
  serve(zip_of({{"manifest.json", "{}"},
                {"merquelia.db", database_bytes},
                {"firma_7.p12", "siete"},
                {"dentro/de/carpetas/firma_8.p12", "ocho"},
                {"windows\\firma_9.p12", "nueve"},
                {"../escapa.p12", "escapa"},
                {"MAYUSCULAS.P12", "no"},
                {".p12", "solo el final"}}));
  const auto answer = restore();
  ASSERT_TRUE(answer.ok) << answer.json;

  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(signatures)) {
    written.push_back(entry.path().filename().string() + "=" + bytes_of(entry.path()));
    EXPECT_FALSE(fs::is_symlink(entry.symlink_status())) << entry.path();
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"escapa.p12=escapa", "firma_7.p12=siete", "firma_8.p12=ocho",
                                               "firma_9.p12=nueve"}));
  EXPECT_EQ(bytes_of(outside), "intacto");
  EXPECT_FALSE(fs::exists(database().data_dir() / "escapa.p12"));
}

TEST_F(CloudBackupRestore, AFailedSwapPutsTheOldFileBackAndAnswersItsSentence) {
  mark("de la nube");
  const std::string package = package_of_now();
  using database_files::SwapStep;
  struct Case {
    SwapStep step;
    std::string answer;
  };
  const Case cases[] = {
      {SwapStep::Stage, "Error reemplazando base de datos activa: "},
      {SwapStep::Check, "Error reemplazando base de datos activa: "},
      {SwapStep::LeaveLog, "Error cerrando base de datos antes de restaurar: "},
      {SwapStep::Release, "Error cerrando base de datos antes de restaurar: "},
      {SwapStep::KeepPrevious, "Error reemplazando base de datos activa: "},
      {SwapStep::Companions, "Error reemplazando base de datos activa: "},
      {SwapStep::Rename, "Error reemplazando base de datos activa: "},
      {SwapStep::Reopen, "Error reconectando base de datos restaurada: "},
      {SwapStep::Migrate, "Error migrando esquema de base restaurada: "},
  };
  mark("local");
  const auto before = table_dump(database(), {"app_meta", "auth_session"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer + std::to_string(static_cast<int>(c.step)));
    database_files::for_test_set_swap_step_hook([&](SwapStep step) -> Result<void> {
      if (step == c.step) return Error{"falla provocada"};
      return success();
    });
    serve(package);
    const auto answer = restore();
    database_files::for_test_set_swap_step_hook({});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)->get<std::string>(), c.answer + "falla provocada");
    // The program goes on with its old database, whole.
    EXPECT_EQ(table_dump(database(), {"app_meta", "auth_session"}), before);
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(restore_work_files().empty());
  }
  EXPECT_TRUE(restarted_on.empty());
}

// The restore's time is written into the restored file before it is swapped
// in: one that cannot be written stops the restore with the old file in use.
TEST_F(CloudBackupRestore, ARestoreTimeThatCannotBeWrittenStopsItBeforeTheSwap) {
  mark("de la nube");
  serve(package_of_now());
  mark("local");
  const auto before = table_dump(database(), {"app_meta", "auth_session"});
  db::WriteFaults faults{.fail_matching = "'last_cloud_restore_at'"};
  {
    auto guard = database().lock();
    db::arm_write_faults_following(&guard.conn(), &faults);
  }
  const auto answer = restore();
  db::arm_write_faults(nullptr, nullptr);
  EXPECT_EQ(answer.json, json::write_text(json::Json(std::string("Error guardando la fecha de restauración: ") +
                                                     db::kWriteFaultMessage)));
  EXPECT_EQ(table_dump(database(), {"app_meta", "auth_session"}), before);
  EXPECT_TRUE(restore_work_files().empty());
  EXPECT_TRUE(restarted_on.empty());
}

// Each flush of the staged copy failing once, the disk whole again: the
// copy is the program's own file beside the active one, so its write is read
// back on the copy opened again; the restore goes on, or is refused with the
// database in use as it was, never answered as unknown.
TEST_F(CloudBackupRestore, AStagedCopysFailedFlushIsReadBackOrRefused) {
  mark("de la nube");
  const std::string package = package_of_now();
  const fs::path active = database().lock().conn().file_name();
  const auto fresh = [&] {
    mark("local");
    (void)database_files::forget_replaced_database(active);
    serve(package);
  };
  fresh();
  DiskFaults counted{.syncs_only = true};
  ASSERT_TRUE(arm_disk_faults(database(), &counted));
  ASSERT_TRUE(restore().ok);
  disarm_disk_faults();
  int staged = 0;
  for (int n = 1; n <= counted.steps; ++n) {
    SCOPED_TRACE("sincronización " + std::to_string(n) + " de " + std::to_string(counted.steps));
    fresh();
    DiskFaults faults{.fail_at = n, .syncs_only = true};
    ASSERT_TRUE(arm_disk_faults(database(), &faults));
    const auto answer = restore();
    disarm_disk_faults();
    if (faults.failed.find("merquelia_extracted.db") == std::string::npos) continue;
    ++staged;
    EXPECT_EQ(answer.json.find("No se pudo confirmar"), std::string::npos) << answer.json << "\n  " << faults.failed;
    EXPECT_EQ(marked(), answer.ok ? "de la nube" : "local") << answer.json << "\n  " << faults.failed;
    EXPECT_TRUE(restore_work_files().empty()) << faults.failed;
  }
  EXPECT_GT(staged, 0);
  (void)database_files::forget_replaced_database(active);
}

TEST_F(CloudBackupRestore, WhileTheRoadCannotBeClosedNothingChanges) {
  mark("de la nube");
  const std::string package = package_of_now();
  mark("local");
  serve(package);
  const auto before = table_dump(database(), {"app_meta"});
  {
    // Another swap holds the road; the restore's own close is refused at once.
    auto other_swap = app().gate.close_for_swap(std::chrono::milliseconds(0));
    ASSERT_TRUE(other_swap.ok());
    auto restored = cloud_backup::cloud_backup_restore(RequestCtx::local(), database(), app().gate, 12);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().message, "La base de datos se está cambiando; intenta de nuevo en unos segundos.");
  }
  EXPECT_EQ(table_dump(database(), {"app_meta"}), before);
  EXPECT_TRUE(restore_work_files().empty());
  EXPECT_TRUE(restarted_on.empty());
}

}  // namespace
}  // namespace mq::testing
