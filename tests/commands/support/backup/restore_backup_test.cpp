// Putting a local backup back through the command: database files and
// packages, the refusals that leave the running database as it was, the
// carry-over, a backup from another machine, and the closed command road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string_view>

#include "commands/support/backup/backup_fixture.hpp"
#include "platform/file_sync.hpp"
#include "platform/secrets.hpp"
#include "support/database_files.hpp"
#include "support/disk_faults.hpp"
#include "support/scoped_env.hpp"
#include "support/table_dump.hpp"
#include "support/zip_maker.hpp"
#include "database_files/database_file.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

// A refused restore is taken to have left the running database alone when the dumps of these
// tables before and after are equal. A change in a table not listed here goes unnoticed, so a
// table whose survival matters has to be added.
const std::vector<std::string> kComparedTables = {"app_meta", "auth_session", "desktop_users", "sales",
                                                  "permissions"};

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string instead of an error.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The running database and each backup differ in two app_meta rows: the marker ('en uso' against
// the backup's own) and device_id ('equipo-actual' against 'equipo-del-respaldo'). After a restore
// the marker tells whose content is active, and device_id tells whether the identity of this
// device was carried into it.
class RestoreBackupTest : public testing::BackupFixture {
 protected:
  void SetUp() override {
    BackupFixture::SetUp();
    live_exec("INSERT OR REPLACE INTO app_meta VALUES ('marca_respaldo', 'en uso', 'x');"
              "INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-actual', 'x');");
  }
  void TearDown() override {
    // The swap test installs a hook that captures its local variables by reference. Left in place,
    // a later swap would call into variables that no longer exist, so it is emptied before the
    // base fixture is torn down.
    database_files::for_test_set_swap_step_hook({});
    BackupFixture::TearDown();
  }
  // A copy of the running database as another moment left it.
  fs::path backup_file(const std::string& name, const std::string& marker) {
    // The copy takes whatever the running database holds at this moment. Rows a test writes before
    // the call are in the backup too, and rows written afterwards, such as a sign-in, are not.
    const fs::path file = home() / "origen" / name;
    fs::create_directories(file.parent_path());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(database_files::copy_live_database(database(), file).ok());
    testing::set_meta_in_file(file, "marca_respaldo", marker);
    testing::set_meta_in_file(file, "device_id", "equipo-del-respaldo");
    // Gives the backup a company that the restore accepts. Tests that need another company, or
    // none, change this row after the call.
    testing::set_meta_in_file(file, "db_company_id", "1");
    return file;
  }
  // A refusal comes back as its message and a success as "<answered>", so one string comparison
  // covers both outcomes.
  std::string restore(const fs::path& file) { return refusal_of("restore_backup", {{"backupPath", file.string()}}); }
  std::string live_marker() { return live_value("SELECT value FROM app_meta WHERE key = 'marca_respaldo'"); }
  bool no_restore_folder_left() {
    const fs::path folder = data() / "temp_restore_local";
    std::error_code ec;
    // The overload with an error code returns false when the folder cannot be read, which fails
    // the test instead of throwing.
    return !fs::exists(folder) || fs::is_empty(folder, ec);
  }
};

// The three restores run one after another on the same application, so each round replaces the
// database the previous round put in place. The backups are copied after the token rows are
// written and hold the same token, while device_id differs between the two files and so shows that
// the running value wins.
TEST_F(RestoreBackupTest, ADatabaseFileOfEitherExtensionTakesThePlaceOfTheActiveOne) {
  live_exec("INSERT OR REPLACE INTO app_meta VALUES ('cloud_access_token', 'mqsec1:de-este-equipo', 'x');"
            "INSERT OR REPLACE INTO app_meta VALUES ('cloud_token_issued_at', '2026-12-01T00:00:00+00:00', 'x');");
  // The extension is matched without regard to case. The name also serves as the marker: after the
  // first round the active marker is "copia.db", and the second passes only if it becomes
  // "copia.SQLITE".
  for (const char* name : {"copia.db", "copia.SQLITE", "respaldo.Db"}) {
    SCOPED_TRACE(name);
    const fs::path file = backup_file(name, name);
    const std::string original = bytes_of(file);
    EXPECT_EQ(restore(file), "<answered>");
    EXPECT_EQ(live_marker(), name);
    EXPECT_EQ(live_value("SELECT value FROM app_meta WHERE key = 'device_id'"), "equipo-actual");
    EXPECT_EQ(live_value("SELECT value FROM app_meta WHERE key = 'cloud_access_token'"), "mqsec1:de-este-equipo");
    EXPECT_EQ(live_value("SELECT value FROM app_meta WHERE key = 'cloud_token_issued_at'"),
              "2026-12-01T00:00:00+00:00");
    EXPECT_EQ(bytes_of(file), original);  // the backup itself is only read
    EXPECT_TRUE(no_restore_folder_left());
    // A successful restore keeps the database it replaced under this path. The refusal test relies
    // on the opposite: there the file must not exist.
    EXPECT_TRUE(fs::exists(database_files::previous_database_path(app().database_path)));
  }
  EXPECT_EQ(answer_of("get_edition"), "offline_full");
}

// Inside a package the extensions are matched with regard to case, unlike the name of the chosen
// file itself: "paquete.ZIP" is accepted, while "BASE.DB" and "FIRMA.P12" are passed over. The
// first matching database is therefore "datos/merquelia.sqlite", which also shows that an entry in
// a folder counts.
TEST_F(RestoreBackupTest, APackageGivesItsFirstDatabaseEntryAndItsSignatureFiles) {
  const std::string first = bytes_of(backup_file("a.db", "la primera"));
  const std::string second = bytes_of(backup_file("b.db", "la segunda"));
  // A signature of the same name is already there, so the test sees the package's file replace it:
  // "la vieja" becomes "P12 siete".
  write_file(data() / "signatures" / "firma_7.p12", "la vieja");
  const fs::path package = home() / "paquete.ZIP";
  testing::make_zip(package, {{"manifest.json", "{}"},
                              {"BASE.DB", "no es la base"},
                              {"datos/merquelia.sqlite", first},
                              {"merquelia.db", second},
                              {"firmas/firma_7.p12", "P12 siete"},
                              {"..\\..\\fuera.p12", "P12 de fuera"},
                              {"FIRMA.P12", "mayusculas"},
                              {"firmas/.p12", "sin nombre"}});
  EXPECT_EQ(restore(package), "<answered>");
  EXPECT_EQ(live_marker(), "la primera");
  EXPECT_EQ(live_value("SELECT value FROM app_meta WHERE key = 'device_id'"), "equipo-actual");
  // Collecting name and content of the whole folder makes an unexpected extra file fail as well,
  // and a set makes the directory's order irrelevant. An entry keeps only the last part of its
  // name, with backslashes counted as separators, so "..\..\fuera.p12" arrives as "fuera.p12";
  // "firmas/.p12" has no name before its extension and is skipped.
  std::set<std::string> signatures;
  for (const auto& e : fs::directory_iterator(data() / "signatures")) {
    signatures.insert(e.path().filename().string() + "=" + bytes_of(e.path()));
  }
  EXPECT_EQ(signatures, (std::set<std::string>{"firma_7.p12=P12 siete", "fuera.p12=P12 de fuera"}));
  EXPECT_FALSE(fs::exists(home() / "fuera.p12"));
  EXPECT_TRUE(no_restore_folder_left());
}

// The package's database is taken out through the platform's file steps: the
// folder it goes into, a write or the flush that fails refuses in Spanish, and leaves the running
// database as it was and no extracted file. The restore fails there, before
// any check, so the entry need not be a database.
TEST_F(RestoreBackupTest, AFailedWriteOrFlushOfTheExtractionRefusesAndLeavesNothing) {
  // The entry is 100 KiB of plain text, enough for the extraction to have something to write.
  const fs::path package = home() / "paquete.zip";
  testing::make_zip(package, {{"merquelia.db", std::string(100 * 1024, 'x')}});
  const auto before = testing::table_dump(database(), kComparedTables);
  bool flushed = false;
  // Each round makes a later file step fail: first the folders, then the writes, at last the
  // flush. The loop ends once the flush has been the failing step, and the limit of 100 stops it
  // if that never happens.
  for (int n = 1; !flushed && n < 100; ++n) {
    platform::FileFaults faults{.fail_at = n};
    platform::for_test_arm_file_faults(&faults);
    const std::string answer = restore(package);
    // The fault plan is a local of this round and is armed by pointer, so it must be disarmed
    // before the round ends. Doing it right after the restore also keeps the faults away from the
    // checks below.
    platform::for_test_arm_file_faults(nullptr);
    SCOPED_TRACE(faults.failed);
    // The record of the failed step starts with the operation and ends with the path. That tells
    // which of the two messages to expect: one for creating the folder, one for writing the
    // extracted database.
    if (faults.failed.starts_with("mkdir ")) {
      // The folders the extraction goes into, made first.
      ASSERT_TRUE(faults.failed.find("/temp_restore_local") != std::string::npos) << answer;
      EXPECT_EQ(answer, "Error creando directorio temporal: el disco está lleno; libera espacio e intenta de nuevo.");
    } else {
      ASSERT_TRUE(faults.failed.ends_with("extracted.db")) << answer;
      flushed = faults.failed.starts_with("sync ");
      EXPECT_EQ(answer, "Error escribiendo base extraída: el disco está lleno; libera espacio e intenta de nuevo.");
    }
    EXPECT_EQ(testing::table_dump(database(), kComparedTables), before);
    EXPECT_TRUE(no_restore_folder_left());
  }
  // Without this, a loop that used up its rounds before reaching the flush would pass.
  EXPECT_TRUE(flushed);
}

// Each case pairs a file that must not be restored with the start of its refusal. All of them run
// against one signed-in application, and after each one the tables, the extraction folder and the
// path of the replaced database are checked.
TEST_F(RestoreBackupTest, RefusedBackupsLeaveTheRunningDatabaseAsItWas) {
  const fs::path no_db_package = home() / "sin_base.zip";
  testing::make_zip(no_db_package, {{"manifest.json", "{}"}, {"BASE.DB", "mayusculas"}, {"notas.txt", "x"}});
  write_file(home() / "texto.zip", "esto no es un zip");
  write_file(home() / "copia.bak", "x");
  write_file(home() / "copia", "x");
  // 8192 bytes is a whole number of 4096-byte pages, so this file is refused for what it holds and
  // not for its size. The same text inside a package, further down, gets a different message.
  write_file(home() / "notas.db", std::string(8192, 'x'));
  // Sparse, so it takes no room: a copy before the checks would fill the disk.
  const fs::path huge = home() / "enorme.db";
  write_file(huge, "no es una base de datos");
  // The cast comes before the shift because 4 << 30 does not fit in a 32-bit int; the result is 4
  // GiB.
  fs::resize_file(huge, std::uint64_t{4} << 30);
  // An SQLite header over a size of no whole pages.
  const fs::path torn = backup_file("cortada.db", "cortada");
  // SQLite pages are powers of two of at least 512 bytes, so cutting 100 bytes from a whole file
  // leaves a size that no page size divides, while the header at the front stays intact.
  fs::resize_file(torn, fs::file_size(torn) - 100);
  const fs::path damaged = backup_file("danada.db", "danada");
  {
    // Opening for both reading and writing keeps the existing content; output alone would truncate
    // the file. Overwriting 12288 bytes from the middle leaves header and size as they were, so
    // only the integrity check can find the damage.
    std::fstream out(damaged, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(fs::file_size(damaged) / 2));
    out << std::string(3 * 4096, '\x5a');
  }
  const fs::path text_package = home() / "texto_como_base.zip";
  testing::make_zip(text_package, {{"merquelia.db", std::string(8192, 'x')}});
  // What passes the integrity check and is still no copy of this shop.
  write_file(home() / "vacia.db", "");
  // SQLite opens a file of zero bytes as a valid empty database, so the refusal has to come from
  // something other than the integrity check. The case is tried both as a plain file and as a
  // package entry.
  const fs::path empty_package = home() / "vacia.zip";
  testing::make_zip(empty_package, {{"merquelia.db", ""}});
  const fs::path other_schema = home() / "otra_app.db";
  ASSERT_TRUE(testing::database_files_detail::RawDb(other_schema, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                  .exec("CREATE TABLE notas (texto TEXT); INSERT INTO notas VALUES ('x')"));
  const fs::path other_company = backup_file("otra_empresa.db", "otra empresa");
  testing::set_meta_in_file(other_company, "db_company_id", "7");
  const fs::path no_company = backup_file("sin_empresa.db", "sin empresa");
  // The stored company id, the session and the companies table are cleared together, so that none
  // of the three can still name a company for this backup.
  ASSERT_TRUE(testing::database_files_detail::RawDb(no_company)
                  .exec("DELETE FROM app_meta WHERE key = 'db_company_id'; DELETE FROM auth_session; "
                        "DELETE FROM companies"));
  // Names of a database that hold no file: read, they would never end.
  fs::create_symlink("/dev/zero", home() / "cero.db");
  fs::create_symlink("/dev/zero", home() / "cero.zip");
  ASSERT_EQ(::mkfifo((home() / "tuberia.db").c_str(), 0600), 0);
  fs::create_directories(home() / "carpeta.db");
  // The sign-in comes after the backups were copied and before the reference dump: the backups do
  // not hold this session, and the dump does, so a refusal that lost it would show.
  sign_in_with_setting_system();
  const std::string kNotOurs = "El respaldo no es una base de datos de Merquelia; no se restauró.";
  const std::string kExtension =
      "El archivo debe ser una base de datos (.db / .sqlite) o un paquete de respaldo (.zip)";
  const std::string kDamaged =
      "Fallo de integridad en base de respaldo: la copia está dañada y no se puede usar; elige otra copia de respaldo.";
  struct Case {
    fs::path file;
    std::string refusal;
  };
  const Case cases[] = {
      {home() / "no_existe.db", "El archivo de backup no existe: " + (home() / "no_existe.db").string()},
      {app().database_path, "El archivo elegido es la base de datos en uso; elija una copia de respaldo."},
      {home() / "copia.bak", kExtension},
      {home() / "copia", kExtension},
      {home() / "cero.db", "El archivo de backup no es un archivo regular: " + (home() / "cero.db").string()},
      {home() / "cero.zip", "El archivo de backup no es un archivo regular: " + (home() / "cero.zip").string()},
      {home() / "tuberia.db", "El archivo de backup no es un archivo regular: " + (home() / "tuberia.db").string()},
      {home() / "carpeta.db", "El archivo de backup no es un archivo regular: " + (home() / "carpeta.db").string()},
      {no_db_package, "El archivo ZIP no contiene una base de datos (.db / .sqlite)"},
      {home() / "texto.zip", "Error leyendo contenido del archivo ZIP: no es un archivo ZIP"},
      {home() / "notas.db", kNotOurs},
      {huge, kNotOurs},
      {torn, "El respaldo está dañado: su tamaño no corresponde a una base de datos; no se restauró."},
      {text_package, "Error verificando la base de respaldo: el archivo no es una base de datos de este programa."},
      {damaged, kDamaged},
      {home() / "vacia.db", kNotOurs},
      {empty_package, kNotOurs},
      {other_schema, kNotOurs},
      {other_company, "El respaldo es de otra empresa (#7); esta instalación trabaja con la empresa #1."},
      {no_company, "El respaldo no indica su empresa; no se restauró sobre la empresa #1."},
  };
  // One dump is the reference for all the cases. Since no refusal may change anything, a case that
  // did would make the later ones fail as well.
  const auto before = testing::table_dump(database(), kComparedTables);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    // Only the start is compared, so a message may go on with further detail. The damaged file is
    // restored once more below, where the text must match to its end.
    EXPECT_THAT(restore(c.file), ::testing::StartsWith(c.refusal));
    EXPECT_EQ(testing::table_dump(database(), kComparedTables), before);
    EXPECT_TRUE(no_restore_folder_left());
    EXPECT_FALSE(fs::exists(database_files::previous_database_path(app().database_path)));
  }
  // The check's own English (its page numbers, "*** in database main ***")
  // never reaches the person.
  const std::string told = restore(damaged);
  EXPECT_EQ(told, kDamaged);
  for (const char* english : {"***", "database main", "btree", "error code", "Page", "page"}) {
    EXPECT_EQ(told.find(english), std::string::npos) << told;
  }
}

// Every write and flush the disk makes for a restore fails in turn, the
// fold of the prepared copy's log into it on its close included: the
// restore refuses and leaves the running database as it was, or answers
// with a restored file that the next start opens whole.
TEST_F(RestoreBackupTest, AFailedDiskStepOfTheStagingRefusesOrLeavesAWholeFile) {
  // The file named here is the only source for the counting run and for each round after it, so a
  // restore that altered it would disturb the later rounds.
  const fs::path file = backup_file("respaldo.db", "del respaldo");
  // Enough pages for the identity's log to take several writes to fold in.
  {
    testing::database_files_detail::RawDb raw(file);
    // Each of the 400 rows holds 400 characters, since hex doubles the 200 random bytes: about 160
    // KB in the table and as much again in its index. The closing checkpoint moves all of it from
    // the log into the main file and empties the log, so the main file alone is a complete backup.
    ASSERT_TRUE(raw.exec("PRAGMA journal_mode=WAL; CREATE TABLE relleno (n INTEGER PRIMARY KEY, t TEXT);"
                         "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 400) "
                         "INSERT INTO relleno SELECT n, hex(randomblob(200)) FROM k;"
                         "CREATE INDEX relleno_t ON relleno (t); PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // The first run lets all steps succeed and only counts them. That count is the range of the loop
  // below, which makes the first step fail, then the second, and so on.
  testing::DiskFaults counted;
  ASSERT_TRUE(testing::arm_disk_faults(database(), &counted));
  ASSERT_EQ(restore(file), "<answered>");
  testing::disarm_disk_faults();
  ASSERT_GT(counted.steps, 0);
  int refused = 0;
  for (int n = 1; n <= counted.steps; ++n) {
    // The counting run, and each round that succeeds, leaves 'del respaldo' as the active marker.
    // Without this reset the check after a success would pass even if nothing had been replaced.
    // It has to precede both the dump and the arming of the faults.
    live_exec("INSERT OR REPLACE INTO app_meta VALUES ('marca_respaldo', 'en uso', 'x')");
    const auto before = testing::table_dump(database(), kComparedTables);
    testing::DiskFaults faults{.fail_at = n};
    ASSERT_TRUE(testing::arm_disk_faults(database(), &faults));
    const std::string answer = restore(file);
    // Disarmed before anything is checked, so that the dump and the integrity check read through a
    // working disk.
    testing::disarm_disk_faults();
    SCOPED_TRACE("paso " + std::to_string(n) + ": " + faults.failed + "\n  " + answer);
    // Either outcome is accepted for a given step. What must never appear is a refusal with
    // changed tables, or a success without the backup's content.
    if (answer != "<answered>") {
      ++refused;
      EXPECT_EQ(testing::table_dump(database(), kComparedTables), before);
    } else {
      EXPECT_EQ(live_marker(), "del respaldo");
    }
    EXPECT_TRUE(no_restore_folder_left());
    // The next start: the active file opens whole.
    EXPECT_EQ(testing::integrity_of(app().database_path), "ok");
  }
  // If no round refused, the faults never reached the restore and the loop proved nothing.
  EXPECT_GT(refused, 0);
}

// SQLite calls this while it prepares a statement. For a read the two names are the table and the
// column; other actions may pass null, which must be ruled out before a string_view is built.
// SQLITE_DENY makes the statement fail, whereas SQLITE_IGNORE would yield NULL and look like a
// session without a company.
int refuse_session_company(void*, int action, const char* table, const char* column, const char*, const char*) {
  const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr &&
                      std::string_view(table) == "auth_session" && std::string_view(column) == "empresa_id";
  return denied ? SQLITE_DENY : SQLITE_OK;
}

// The company a backup must belong to is read honestly: taken for none, a
// failed read of the session would let another company's backup in.
TEST_F(RestoreBackupTest, AnUnreadableSessionCompanyRefusesTheRestore) {
  const fs::path other_company = backup_file("otra_empresa.db", "otra empresa");
  // The backup belongs to company 7, so letting it in would be visible as a change of the running
  // data. The expected message speaks of the session and not of the other company, which shows
  // that the restore stopped at the failed read.
  testing::set_meta_in_file(other_company, "db_company_id", "7");
  sign_in_with_setting_system();
  // With the stored company id gone, the session is the place left to read the company from, and
  // that read is the one denied.
  live_exec("DELETE FROM app_meta WHERE key = 'db_company_id'");
  const auto before = testing::table_dump(database(), kComparedTables);
  {
    // The inner block gives the lock back before the restore runs, while the authorizer stays on
    // the connection.
    auto guard = database().lock();
    sqlite3_set_authorizer(guard.conn().raw(), refuse_session_company, nullptr);
  }
  const std::string answer = restore(other_company);
  {
    auto guard = database().lock();
    // Removed before the dump below, which reads auth_session and would itself be denied.
    sqlite3_set_authorizer(guard.conn().raw(), nullptr, nullptr);
  }
  EXPECT_EQ(answer, "Error leyendo la sesión: la base de datos no autorizó la operación.");
  EXPECT_EQ(testing::table_dump(database(), kComparedTables), before);
  EXPECT_TRUE(no_restore_folder_left());
}

// This device's id that cannot be read is not "no id": the restored file
// would come back as the device that made the backup.
TEST_F(RestoreBackupTest, AnUnreadableDeviceIdRefusesTheRestore) {
  const fs::path file = backup_file("respaldo.db", "del respaldo");
  sign_in_with_setting_system();
  const auto before = testing::table_dump(database(), kComparedTables);
  // The settings can be read again once this returns, which the dump and the device_id query below
  // depend on.
  const std::string answer = refusal_while_settings_unreadable("restore_backup", {{"backupPath", file.string()}});
  EXPECT_EQ(answer, "Error leyendo la identidad del equipo: la base de datos no autorizó la operación.");
  EXPECT_EQ(testing::table_dump(database(), kComparedTables), before);
  EXPECT_EQ(live_value("SELECT value FROM app_meta WHERE key = 'device_id'"), "equipo-actual");
  EXPECT_TRUE(no_restore_folder_left());
}

// The backup was made where another key protected the stored credentials:
// here they read as absent, and the program goes on without them.
TEST_F(RestoreBackupTest, OnAnotherMachineTheBackupsProtectedValuesCountAsAbsent) {
  std::string elsewhere_token;
  std::string elsewhere_pass;
  {
    // The variable decides where the protection key is kept, so the values made inside this block
    // use another key. The old setting returns at the end of the block, before the restore.
    testing::ScopedEnv other_key("XDG_CONFIG_HOME", (home() / "otra_maquina").string());
    elsewhere_token = platform::protect_secret("token.de.otra").value();
    elsewhere_pass = platform::protect_secret("clave de firma").value();
  }
  // A precondition of the test: if this machine could open the value, the checks below would not
  // show what happens with a foreign one.
  ASSERT_EQ(platform::unprotect_secret(elsewhere_token), std::nullopt);
  const fs::path file = backup_file("otra_maquina.db", "de otra maquina");
  {
    testing::database_files_detail::RawDb raw(file);
    ASSERT_TRUE(raw.exec("INSERT OR REPLACE INTO app_meta VALUES ('cloud_access_token', '" + elsewhere_token +
                         "', 'x');"
                         "INSERT OR REPLACE INTO app_meta VALUES ('signature_passphrase:sridata', '" +
                         elsewhere_pass +
                         "', 'x');"
                         "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                         "user_name, user_email) VALUES (1, 3, 9, '" +
                         elsewhere_token + "', 'x', 'Ana', 'ana@x.ec');"));
  }
  // A running token would be written over the backup's during the restore. Removing it leaves the
  // foreign token in place, so the commands below really meet a value they cannot open.
  live_exec("DELETE FROM app_meta WHERE key IN ('cloud_access_token', 'cloud_token_issued_at')");

  EXPECT_EQ(restore(file), "<answered>");
  EXPECT_EQ(live_marker(), "de otra maquina");
  // The commands answer false or an empty token where they could have failed, and a new backup can
  // still be made: the first nine characters of its name are "respaldo_".
  EXPECT_EQ(answer_of("has_cloud_token"), false);
  EXPECT_EQ(answer_of("get_signature_passphrase_configured", {{"issuerType", "sridata"}}), false);
  EXPECT_EQ(answer_of("auth_session")["access_token"], "");
  EXPECT_EQ(answer_of("create_backup")["filename"].get<std::string>().substr(0, 9), "respaldo_");
}

// The other tests restore without signing in as long as there is no user. The same call is made
// twice here, so the permission alone turns the refusal into a success. The backup is copied
// before the user is added and does not contain that user.
TEST_F(RestoreBackupTest, OnceAUserExistsARestoreNeedsTheSettingsPermission) {
  const fs::path file = backup_file("copia.db", "nueva");
  add_user();
  EXPECT_EQ(restore(file), "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(live_marker(), "en uso");
  sign_in_with_setting_system();
  EXPECT_EQ(restore(file), "<answered>");
  EXPECT_EQ(live_marker(), "nueva");
}

TEST_F(RestoreBackupTest, CommandsArrivingDuringTheSwapAreRefusedAndTheRoadOpensAfterwards) {
  const fs::path file = backup_file("copia.db", "nueva");
  std::vector<std::string> during;
  database_files::for_test_set_swap_step_hook([&](database_files::SwapStep step) -> Result<void> {
    // The hook is told of several steps and sends a command only at the rename. It returns success
    // so that the swap goes on.
    if (step == database_files::SwapStep::Rename) during.push_back(call("get_edition").json);
    return success();
  });
  EXPECT_EQ(restore(file), "<answered>");
  // The raw JSON is compared, hence the quotes inside the string. Exactly one element also shows
  // that the rename step was reported once.
  EXPECT_THAT(during,
              ::testing::ElementsAre("\"La base de datos se está cambiando; intenta de nuevo en unos segundos.\""));
  EXPECT_EQ(answer_of("get_edition"), "offline_full");
}

}  // namespace
}  // namespace mq
