// The support operations on profiles and database files through the command
// road, with support mode open: the profile list, the files each one writes
// or deletes, and the live database after a swap that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "support/app_fixture.hpp"
#include "support/database_files.hpp"
#include "support/file_text.hpp"
#include "platform/file_sync.hpp"
#include "support/opener_recorder.hpp"
#include "support/refused_column_read.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "updater/program_exit.hpp"

namespace mq::support {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The bcrypt hash of the password the tests unlock with. The 04 is bcrypt's lowest cost, 2^4 = 16
// rounds, which keeps each unlock quick.
constexpr const char* kOpsPasswordHash = "$2b$04$KaG9U28MVyQmBn4wyuFYgeBqhpkQM.BdhA2hkxxk2LMKPeyvMUT.C";

// Each test starts with support mode open and the marker "vieja" in the live database. The marker
// tells the databases apart: a test exports or imports a copy, changes the live marker, and then
// sees from live_marker which content the program ended up on.
class SupportDatabaseTest : public testing::AppFixture {
 protected:
  // An export opens the backups folder: never the desktop's viewer here.
  testing::OpenerRecorder opener;

  // The hash has to be stored before the unlock that checks against it, and the inner block
  // releases the database lock before the command runs. A fatal failure here makes GoogleTest skip
  // the test body.
  void SetUp() override {
    AppFixture::SetUp();
    set_live_marker("vieja");
    {
      auto guard = database().lock();
      ASSERT_TRUE(guard.conn()
                      .exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
                                        "('support_password_hash', '") +
                            kOpsPasswordHash + "', 'x')")
                      .ok());
    }
    ASSERT_TRUE(call("support_unlock", {{"password", "Soporte-2026!x"}}).ok);
  }
  // The hooks are set through free functions and would outlast the fixture. Some hold references
  // to locals of a test body, which are gone by now, so they are cleared before the program is
  // taken down, also when a test stopped halfway.
  void TearDown() override {
    database_files::for_test_set_swap_step_hook({});
    updater::set_restart_after_swap({});
    AppFixture::TearDown();
  }

  fs::path data() { return database().data_dir(); }
  // Writes to whichever file the program has open at the moment, so after a swap it marks the new
  // database.
  void set_live_marker(const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('marca_soporte', '" +
                          value + "', 'x')")
                    .ok());
  }
  // A missing row, or a query that cannot be prepared, gives "<sin fila>", which no test uses as a
  // marker and which differs from an empty value.
  std::string live_marker() {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT value FROM app_meta WHERE key = 'marca_soporte'");
    if (!st.ok() || !st->step().value()) return "<sin fila>";
    return st->text(0);
  }
  // Asks the connection itself, so the answer is the file really open, whatever the profile list
  // says.
  std::string live_file() {
    auto guard = database().lock();
    return guard.conn().file_name();
  }
  void save_profiles(const std::string& active, std::vector<database_files::DbProfile> profiles) {
    ASSERT_TRUE(database_files::save_db_profiles(data(), {active, std::move(profiles)}).ok());
  }
  std::string profiles_text() { return testing::file_text(data() / "db_profiles.json"); }
  // With the error code a missing "backups" folder gives an empty list instead of an exception.
  // The order of the names is unspecified, so callers check that there is just one before they use
  // the first.
  std::vector<std::string> backups_named(const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data() / "backups", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }
  // Creates missing parent folders and replaces earlier content. The stream is a temporary, closed
  // at the end of its statement, so the file is complete on return.
  void touch(const fs::path& file, const std::string& content = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  // A migrated copy of the live database, as a support technician finds it
  // in "backups".
  std::string exported_backup() {
    const auto answer = call("support_export_db");
    EXPECT_TRUE(answer.ok) << answer.json;
    // The answer is a JSON string. Parsing it removes the quotes and leaves the bare file name
    // within "backups".
    return json::parse(answer.json).value().get<std::string>();
  }
  // Every file under the data folder with its size, but the live database's
  // own, which the program's background writers may touch.
  std::set<std::string> data_files() {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(data())) {
      const std::string rel = fs::relative(entry.path(), data()).string();
      // The prefix also leaves out the "-wal" and "-shm" files of the live database.
      if (rel.starts_with("merquelia.db")) continue;
      // A file is listed as "backups/copia.db:1", a folder as "backups/". A change that keeps the
      // size does not show, which is why the tests compare the text of the profile list
      // separately.
      files.insert(rel + (entry.is_regular_file() ? ":" + std::to_string(entry.file_size()) : "/"));
    }
    return files;
  }
};

// The quotes belong to the value, because it is compared with the raw JSON of the answer.
const std::string kOpsLocked = "\"Sesión de soporte no autorizada.\"";

// The backup, the second profile and its file give the commands something to act on, so that the
// closed support mode is what refuses them.
TEST_F(SupportDatabaseTest, EveryOperationIsRefusedWhileLockedAndTouchesNoFile) {
  touch(data() / "backups" / "copia.db");
  save_profiles("principal", {{"principal", "Principal", "merquelia.db"}, {"otra", "Otra", "databases/otra.db"}});
  touch(data() / "databases" / "otra.db");
  ASSERT_TRUE(call("support_lock").ok);
  // Taken after the lock command, so that only what the refused calls do could make a difference.
  const auto before = data_files();
  const std::string profiles = profiles_text();
  const std::pair<const char*, json::Json> calls[] = {
      {"support_list_profiles", json::Json::object()},
      {"support_rename_profile", {{"slug", "otra"}, {"name", "Nueva"}}},
      {"support_delete_profile", {{"slug", "otra"}}},
      {"support_switch_profile", {{"slug", "otra"}}},
      {"support_reset_db", json::Json::object()},
      {"support_import_from_backup", {{"backupFilename", "copia.db"}, {"name", "Copia"}, {"makeActive", true}}},
      {"support_export_db", json::Json::object()},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, args).json, kOpsLocked);
  }
  EXPECT_EQ(data_files(), before);
  EXPECT_EQ(profiles_text(), profiles);
  // data_files leaves the live database out, so its content is checked through the marker.
  EXPECT_EQ(live_marker(), "vieja");
}

TEST_F(SupportDatabaseTest, ListAndRenameWorkOnTheStoredList) {
  // There is no stored list yet: the answer is the default one, with the live database as its only
  // profile.
  EXPECT_EQ(call("support_list_profiles").json,
            R"({"active":"principal","profiles":[{"slug":"principal","name":"Principal","file":"merquelia.db"}]})");
  EXPECT_FALSE(fs::exists(data() / "db_profiles.json"));  // reading writes nothing

  EXPECT_EQ(call("support_rename_profile", {{"slug", "nadie"}, {"name", "X"}}).json,
            "\"Perfil 'nadie' no encontrado.\"");
  // The name is kept exactly as given: the outer spaces and the double space stay, and an empty
  // name is accepted too.
  ASSERT_EQ(call("support_rename_profile", {{"slug", "principal"}, {"name", " Caja  1 "}}).json, "null");
  EXPECT_EQ(call("support_list_profiles").json,
            R"({"active":"principal","profiles":[{"slug":"principal","name":" Caja  1 ","file":"merquelia.db"}]})");
  ASSERT_EQ(call("support_rename_profile", {{"slug", "principal"}, {"name", ""}}).json, "null");
  EXPECT_EQ(database_files::load_db_profiles(data()).profiles[0].name, "");
}

TEST_F(SupportDatabaseTest, DeleteRemovesOnlyFilesThatReallyLieInTheDatabasesFolder) {
  // Two files that must survive: one in the data folder but beside "databases", the other outside
  // the data folder, reached only through the link made below.
  const fs::path outside = data() / "fuera.db";
  const fs::path elsewhere = data().parent_path() / "ajeno.db";
  touch(outside);
  touch(elsewhere);
  // An SQLite database in write-ahead mode is up to three files, and a delete must take all of
  // them.
  for (const char* suffix : {"", "-wal", "-shm"}) touch(data() / (std::string("databases/company_5.db") + suffix));
  touch(data() / "databases" / "compartida.db");
  fs::create_symlink(elsewhere, data() / "databases" / "enlace.db");
  // Three profiles name compartida.db: the active one, "gemela" with the same relative path and
  // "absoluta" with the full path. Comparing the stored texts would miss the last, so the files
  // themselves have to be compared.
  save_profiles("compartida", {{"principal", "Principal", "merquelia.db"},
                               {"company_5", "Empresa 5", "databases/company_5.db"},
                               {"escape", "Escape", "databases/../fuera.db"},
                               {"enlace", "Enlace", "databases/enlace.db"},
                               {"absoluta", "Absoluta", (data() / "databases/compartida.db").string()},
                               {"gemela", "Gemela", "databases/compartida.db"},
                               {"compartida", "Compartida", "databases/compartida.db"}});

  EXPECT_EQ(call("support_delete_profile", {{"slug", "compartida"}}).json,
            "\"No puedes eliminar la base de datos activa.\"");
  EXPECT_EQ(call("support_delete_profile", {{"slug", "nadie"}}).json, "\"Perfil 'nadie' no encontrado.\"");
  // Each delete succeeds even where the file has to stay: the profile leaves the list and the file
  // is left alone without an error.
  for (const char* slug : {"principal", "company_5", "escape", "enlace", "absoluta", "gemela"}) {
    SCOPED_TRACE(slug);
    EXPECT_EQ(call("support_delete_profile", {{"slug", slug}}).json, "null");
  }
  // This one lies outside "databases" and is also the file the program has open.
  EXPECT_TRUE(fs::exists(data() / "merquelia.db"));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(fs::exists(data() / (std::string("databases/company_5.db") + suffix))) << suffix;
  }
  EXPECT_TRUE(fs::exists(outside));                                  // "databases/.." leads out
  EXPECT_TRUE(fs::exists(elsewhere));                                // a link that leads out
  EXPECT_TRUE(fs::exists(data() / "databases" / "compartida.db"));  // the active file, under another profile
  const auto left = database_files::load_db_profiles(data());
  EXPECT_EQ(left.active, "compartida");
  ASSERT_EQ(left.profiles.size(), 1u);
  EXPECT_EQ(left.profiles[0].slug, "compartida");
}

// Kept at namespace scope so that the hook can be a lambda without captures.
fs::path g_unsaved_profiles;  // the temporary file the failing save loses

// The list has to be saved before any file is deleted. In the other order a failed save would
// leave a profile in the list whose database is gone.
TEST_F(SupportDatabaseTest, ADeleteWhoseListCannotBeSavedKeepsTheFiles) {
  touch(data() / "databases" / "company_6.db");
  save_profiles("principal", {{"principal", "Principal", "merquelia.db"},
                              {"company_6", "Empresa 6", "databases/company_6.db"}});
  const std::string profiles = profiles_text();
  g_unsaved_profiles = data() / "db_profiles.json.tmp";
  // The save writes a temporary file and renames it over the list. Removing that file just before
  // the rename makes the rename fail and leaves the old list as it was.
  platform::for_test_set_before_rename([] { fs::remove(g_unsaved_profiles); });
  const auto answer = call("support_delete_profile", {{"slug", "company_6"}});
  // TearDown does not clear this hook, so it is cleared here, before the checks.
  platform::for_test_set_before_rename(nullptr);
  EXPECT_THAT(answer.json, ::testing::StartsWith("\"Error guardando perfiles: "));
  EXPECT_TRUE(fs::exists(data() / "databases" / "company_6.db"));
  EXPECT_EQ(profiles_text(), profiles);
}

TEST_F(SupportDatabaseTest, ExportIsAConsistentCopyOfTheLiveDatabase) {
  set_live_marker("exportada");  // still in the write-ahead log
  const std::string name = exported_backup();
  EXPECT_THAT(name, MatchesRegex("export_[0-9]{8}_[0-9]{6}\\.db"));
  // The copy is opened on its own, without the live database's log: a copy of the main file alone
  // could lack the value just written.
  EXPECT_EQ(testing::meta_in_file(data() / "backups" / name, "marca_soporte"), "exportada");
  // The folder is opened once, and it is the folder, not the exported file, that is handed to the
  // opener.
  EXPECT_THAT(opener.opened(), ElementsAre((data() / "backups").string()));
}

TEST_F(SupportDatabaseTest, ImportRefusesNamesOutsideTheBackupsFolderAndOtherExtensions) {
  // The extension is compared with its case, so "copia.DB" exists and is still refused.
  touch(data() / "backups" / "copia.DB");
  touch(data() / "secreto.db");
  fs::create_directories(data() / "backups" / "carpeta.db");
  // Reading this link would never end, and opening the pipe below would wait for a writer. Both
  // must be refused by their type before they are opened, or the test would hang.
  fs::create_symlink("/dev/zero", data() / "backups" / "cero.db");
  ASSERT_EQ(::mkfifo((data() / "backups" / "tuberia.db").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string error;
  };
  // A name with a path in it is refused for its form, wherever it leads: "../backups/copia.DB"
  // points to an existing file and is still reported as missing. The same case shows that the name
  // is checked before the extension.
  const Case cases[] = {
      {"no-existe.db", "\"El backup 'no-existe.db' no existe.\""},
      {"../secreto.db", "\"El backup '../secreto.db' no existe.\""},
      {"../backups/copia.DB", "\"El backup '../backups/copia.DB' no existe.\""},
      {(data() / "secreto.db").string(), "\"El backup '" + (data() / "secreto.db").string() + "' no existe.\""},
      {"..", "\"El backup '..' no existe.\""},
      {"", "\"El backup '' no existe.\""},
      {"carpeta.db", "\"El backup 'carpeta.db' no existe.\""},
      {"cero.db", "\"El backup 'cero.db' no es un archivo regular.\""},
      {"tuberia.db", "\"El backup 'tuberia.db' no es un archivo regular.\""},
      {"copia.DB", "\"El archivo debe ser una base de datos .db\""},
  };
  const std::string profiles = profiles_text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(call("support_import_from_backup", {{"backupFilename", c.file}, {"name", "X"}, {"makeActive", false}})
                  .json,
              c.error);
  }
  EXPECT_EQ(profiles_text(), profiles);
  // The refusals come so early that not even the folder for imported databases is created.
  EXPECT_FALSE(fs::exists(data() / "databases"));
}

TEST_F(SupportDatabaseTest, ImportAddsAProfileWithAUniqueSlug) {
  const std::string backup = exported_backup();
  struct Case {
    std::string name;
    std::string answer;
  };
  // The slug is the name in lower case, with each run of other characters turned into one hyphen
  // and none left at the end: "Sucursal Norte #2" gives "sucursal-norte-2", and a second import of
  // it "sucursal-norte-2-2". Letters such as ñ and é are kept. A blank name takes the backup's
  // file name as the profile name and "base" as the slug.
  const Case cases[] = {
      {"Sucursal Norte #2",
       R"({"slug":"sucursal-norte-2","name":"Sucursal Norte #2","file":"databases/sucursal-norte-2.db"})"},
      {"Sucursal Norte #2",
       R"({"slug":"sucursal-norte-2-2","name":"Sucursal Norte #2","file":"databases/sucursal-norte-2-2.db"})"},
      {"  ", R"({"slug":"base","name":")" + backup + R"(","file":"databases/base.db"})"},
      {"", R"({"slug":"base-2","name":")" + backup + R"(","file":"databases/base-2.db"})"},
      {"***", R"({"slug":"","name":"***","file":"databases/.db"})"},
      {"ÑANDÚ  Café-", R"({"slug":"ñandú-café","name":"ÑANDÚ  Café-","file":"databases/ñandú-café.db"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer =
        call("support_import_from_backup", {{"backupFilename", backup}, {"name", c.name}, {"makeActive", false}});
    ASSERT_EQ(answer.json, c.answer);
    const auto profile = json::parse(answer.json).value();
    // The import copies the backup byte for byte; it is not migrated while it is only a profile.
    EXPECT_EQ(testing::file_text(data() / profile["file"].get<std::string>()),
              testing::file_text(data() / "backups" / backup));
  }
  auto state = database_files::load_db_profiles(data());
  EXPECT_EQ(state.active, "principal");
  // The first profile and the six imports above.
  EXPECT_EQ(state.profiles.size(), 7u);
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());

  // A profile of another slug names the file the slug would take: the copy
  // goes to the next free name, never over a database in use.
  state.profiles.push_back({"mano", "Escrita a mano", "databases/../databases/sucursal.db"});
  save_profiles(state.active, state.profiles);
  // The path in the profile is spelled differently but leads to this file. No profile has the slug
  // "sucursal", so it is the file that makes the import move on to "sucursal-2".
  touch(data() / "databases" / "sucursal.db", "en uso");
  EXPECT_EQ(
      call("support_import_from_backup", {{"backupFilename", backup}, {"name", "Sucursal"}, {"makeActive", false}})
          .json,
      R"({"slug":"sucursal-2","name":"Sucursal","file":"databases/sucursal-2.db"})");
  EXPECT_EQ(testing::file_text(data() / "databases" / "sucursal.db"), "en uso");
}

TEST_F(SupportDatabaseTest, SwitchBacksUpTheActiveDatabaseMovesToTheProfileAndRestarts) {
  int restarts = 0;
  // Takes the place of the real restart, so that the test keeps running and can count the calls.
  updater::set_restart_after_swap([&]() -> Result<void> {
    ++restarts;
    return success();
  });
  const std::string backup = exported_backup();
  // Changed after the export, so the two databases can be told apart: the imported one says
  // "vieja", the live one "antes del cambio".
  set_live_marker("antes del cambio");
  ASSERT_TRUE(
      call("support_import_from_backup", {{"backupFilename", backup}, {"name", "Otra"}, {"makeActive", false}}).ok);
  EXPECT_EQ(call("support_switch_profile", {{"slug", "principal"}}).json, "\"Ese perfil ya es el activo.\"");
  EXPECT_EQ(call("support_switch_profile", {{"slug", "nadie"}}).json, "\"Perfil 'nadie' no encontrado.\"");
  // A refused switch makes no automatic copy.
  EXPECT_TRUE(backups_named("auto_").empty());

  ASSERT_EQ(call("support_switch_profile", {{"slug", "otra"}}).json, "null");
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(live_file(), (data() / "databases/otra.db").string());
  EXPECT_EQ(live_marker(), "vieja");  // the exported state
  EXPECT_EQ(database_files::load_db_profiles(data()).active, "otra");
  const auto autos = backups_named("auto_");
  ASSERT_EQ(autos.size(), 1u);
  EXPECT_THAT(autos[0], MatchesRegex("auto_[0-9]{8}_[0-9]{6}\\.db"));
  EXPECT_EQ(testing::meta_in_file(data() / "backups" / autos[0], "marca_soporte"), "antes del cambio");
  // The old file keeps its last state after the program has moved away from it, so switching back
  // loses nothing.
  EXPECT_EQ(testing::meta_in_file(data() / "merquelia.db", "marca_soporte"), "antes del cambio");
}

TEST_F(SupportDatabaseTest, ASwapThatFailsLeavesTheProgramOnItsOldDatabaseAndList) {
  const std::string backup = exported_backup();
  set_live_marker("la de siempre");
  ASSERT_TRUE(
      call("support_import_from_backup", {{"backupFilename", backup}, {"name", "Otra"}, {"makeActive", false}}).ok);
  // Each case names the step that is made to fail, the command that reaches it and the error that
  // must come back.
  struct Case {
    const char* label;
    database_files::SwapStep step;
    std::string command;
    json::Json args;
    std::string error;
  };
  const Case cases[] = {
      {"switch, reopen", database_files::SwapStep::Reopen, "support_switch_profile", {{"slug", "otra"}},
       "\"Error abriendo BD: fallo simulado\""},
      {"switch, migrate", database_files::SwapStep::Migrate, "support_switch_profile", {{"slug", "otra"}},
       "\"Error migrando BD: fallo simulado\""},
      {"activating import, reopen", database_files::SwapStep::Reopen, "support_import_from_backup",
       {{"backupFilename", backup}, {"name", "Nueva"}, {"makeActive", true}}, "\"Error abriendo BD: fallo simulado\""},
      {"reset, check", database_files::SwapStep::Check, "support_reset_db", json::Json::object(),
       "\"Error eliminando archivo de BD: fallo simulado\""},
      {"reset, release", database_files::SwapStep::Release, "support_reset_db", json::Json::object(),
       "\"Error cerrando BD: fallo simulado\""},
      {"reset, rename", database_files::SwapStep::Rename, "support_reset_db", json::Json::object(),
       "\"Error eliminando archivo de BD: fallo simulado\""},
      {"reset, migrate", database_files::SwapStep::Migrate, "support_reset_db", json::Json::object(),
       "\"Error migrando BD: fallo simulado\""},
  };
  const std::string profiles = profiles_text();
  // The cases run one after another on the same database, so each also depends on the one before
  // having been undone completely.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The hook is asked at each step and fails at the chosen one only; the steps before it really
    // happen. A failure at Migrate, for example, comes when the new file is already open, so the
    // program has to go back to the old one.
    database_files::for_test_set_swap_step_hook([&](database_files::SwapStep step) -> Result<void> {
      if (step == c.step) return Error{"fallo simulado"};
      return success();
    });
    EXPECT_EQ(call(c.command, c.args).json, c.error);
    database_files::for_test_set_swap_step_hook({});
    EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
    EXPECT_EQ(live_marker(), "la de siempre");
    set_live_marker("la de siempre");  // still writable
    EXPECT_EQ(profiles_text(), profiles);
    // The copy made for the activating import must be removed again when the swap fails.
    EXPECT_FALSE(fs::exists(data() / "databases" / "nueva.db"));
  }
}

TEST_F(SupportDatabaseTest, ResetPutsAnEmptyMigratedDatabaseInPlaceOfTheActiveOne) {
  const std::string profiles = profiles_text();
  ASSERT_EQ(call("support_reset_db").json, "null");
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
  // The new database has no marker row. A database without tables would give the same answer, so
  // the query below checks that the migrations have run.
  EXPECT_EQ(live_marker(), "<sin fila>");
  {
    auto guard = database().lock();
    EXPECT_TRUE(guard.conn().exec("SELECT count(*) FROM desktop_users").ok());  // migrated
  }
  // The new database takes the old one's path, so the list needs no change.
  EXPECT_EQ(profiles_text(), profiles);
  const auto autos = backups_named("auto_");
  ASSERT_EQ(autos.size(), 1u);
  EXPECT_EQ(testing::meta_in_file(data() / "backups" / autos[0], "marca_soporte"), "vieja");
  // The technician can still open support mode on the new database.
  restart_program();
  // The fixture wrote the hash to the old database only, so this unlock works because the reset
  // carried it over. After the restart support mode has to be opened again.
  EXPECT_EQ(call("support_unlock", {{"password", "Soporte-2026!x"}}).json, "null");
}

// The support password goes into the new file as the reset's last write: a
// reset that cannot write it does not put the new file in place, so the
// technician is never locked out of support mode.
TEST_F(SupportDatabaseTest, AResetThatCannotKeepTheSupportPasswordLeavesTheOldDatabase) {
  // Arms the faults on the open connection, runs one reset and disarms them, so that the writes a
  // test makes before and after are neither counted nor failed. The guard is released before the
  // command runs.
  const auto reset_with = [&](db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults_following(&guard.conn(), &faults);
    }
    auto answer = call("support_reset_db");
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  };
  // Counted on a file as a reset leaves it, the one the failing run starts on.
  ASSERT_EQ(call("support_reset_db").json, "null");
  // This run makes nothing fail; it counts the writes and keeps their statements.
  db::WriteFaults counted{.keep_statements = true};
  ASSERT_EQ(reset_with(counted).json, "null");
  // The count is of use only if the password is the last write, so that is checked first.
  ASSERT_THAT(counted.statements.back(), ::testing::StartsWith("INSERT OR REPLACE INTO app_meta"));
  set_live_marker("antes del reset");
  // Writes are counted from one. If the counted run made 40, fail_at is 40 and the fortieth, the
  // password's, fails after all the others have succeeded.
  db::WriteFaults last{.fail_at = counted.writes};
  EXPECT_EQ(reset_with(last).json,
            "\"Error conservando la contraseña de soporte: " + std::string(db::kWriteFaultMessage) + "\"");
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
  EXPECT_EQ(live_marker(), "antes del reset");
  // Support mode is closed first, so that the unlock has to check the password against the old
  // database again.
  ASSERT_TRUE(call("support_lock").ok);
  EXPECT_EQ(call("support_unlock", {{"password", "Soporte-2026!x"}}).json, "null");
}

// A support password that cannot be read is not "no password": the reset is
// refused before it writes anything, not done without the password.
TEST_F(SupportDatabaseTest, AResetThatCannotReadTheSupportPasswordChangesNothing) {
  const auto before = data_files();
  const std::string profiles = profiles_text();
  // The refusal lasts as long as the object, and the lambda ends it as soon as the command has
  // answered. The checks below read the same column through live_marker and would fail otherwise.
  const auto answer = [&] {
    testing::RefusedColumnRead refused(database(), "app_meta", "value");
    return call("support_reset_db");
  }();
  EXPECT_EQ(answer.json, "\"Error leyendo la contraseña de soporte: la base de datos no autorizó la operación.\"");
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
  EXPECT_EQ(live_marker(), "vieja");
  EXPECT_EQ(data_files(), before);  // no automatic copy, no staged file
  EXPECT_EQ(profiles_text(), profiles);
  ASSERT_TRUE(call("support_lock").ok);
  EXPECT_EQ(call("support_unlock", {{"password", "Soporte-2026!x"}}).json, "null");
}

TEST_F(SupportDatabaseTest, AnActivatingImportMovesToTheImportedDatabase) {
  const std::string backup = exported_backup();
  set_live_marker("antes de importar");
  // An import that activates the copy answers null, while one that only adds a profile answers
  // with the profile.
  ASSERT_EQ(call("support_import_from_backup", {{"backupFilename", backup}, {"name", "Sucursal"}, {"makeActive", true}})
                .json,
            "null");
  EXPECT_EQ(live_file(), (data() / "databases/sucursal.db").string());
  EXPECT_EQ(live_marker(), "vieja");
  const auto state = database_files::load_db_profiles(data());
  EXPECT_EQ(state.active, "sucursal");
  EXPECT_EQ(state.profiles.size(), 2u);
  ASSERT_EQ(backups_named("auto_").size(), 1u);
  // The automatic copy holds the state just before the move, not that of the export.
  EXPECT_EQ(testing::meta_in_file(data() / "backups" / backups_named("auto_")[0], "marca_soporte"),
            "antes de importar");
}

// Every road that makes a file the active one passes the restore's gate:
// the import, made active or not, and the switch to a profile (one written
// by hand, or by an older program that imported without the gate). An empty
// file, another program's database, another company's and a huge file that
// is no database are refused, the last before anything of it is copied; the
// program stays on its file and list with no copy left behind.
TEST_F(SupportDatabaseTest, EveryRoadToTheActiveFileAppliesTheRestoresGate) {
  {
    auto guard = database().lock();
    // Gives the installation a company, number 1, with which the company of a file can be in
    // conflict.
    ASSERT_TRUE(guard.conn().exec("INSERT OR REPLACE INTO app_meta VALUES ('db_company_id', '1', 'x')").ok());
  }
  const std::string other_company = exported_backup();
  // Changes the exported copy only; the live database stays with company 1.
  testing::set_meta_in_file(data() / "backups" / other_company, "db_company_id", "7");
  // SQLite opens a file of zero bytes as a valid empty database, so opening it without an error
  // proves nothing.
  touch(data() / "backups" / "vacia.db", "");
  ASSERT_TRUE(testing::database_files_detail::RawDb(data() / "backups" / "otra_app.db",
                                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                  .exec("CREATE TABLE notas (texto TEXT); INSERT INTO notas VALUES ('x')"));
  // Sparse: it takes no room here, and copied it would fill the disk.
  touch(data() / "backups" / "enorme.db", "no es una base de datos");
  // 4 << 30 is 4 GiB, which does not fit a 32-bit int, hence the 64-bit type.
  fs::resize_file(data() / "backups" / "enorme.db", std::uint64_t{4} << 30);
  ASSERT_EQ(::mkfifo((data() / "backups" / "tuberia.db").c_str(), 0600), 0);
  const std::string kNotOurs = "\"El respaldo no es una base de datos de Merquelia; no se restauró.\"";
  struct Case {
    std::string file;
    std::string refusal;
    std::string switch_refusal;  // the same file as a profile's, when it differs
  };
  // An empty third value means that the switch gives the same refusal as the import. Only the pipe
  // differs, as the import names the backup and the switch names the profile.
  const Case cases[] = {
      {"vacia.db", kNotOurs, ""},
      {"otra_app.db", kNotOurs, ""},
      {"enorme.db", kNotOurs, ""},
      {other_company, "\"El respaldo es de otra empresa (#7); esta instalación trabaja con la empresa #1.\"", ""},
      {"tuberia.db", "\"El backup 'tuberia.db' no es un archivo regular.\"",
       "\"El archivo del perfil 'otra' no es un archivo regular.\""},
  };
  const std::string profiles = profiles_text();
  for (const auto& c : cases) {
    // A file that is only kept as a profile is checked as strictly as one made active at once.
    for (const bool make_active : {true, false}) {
      SCOPED_TRACE(c.file + (make_active ? ", made active" : ", kept as a profile"));
      EXPECT_EQ(call("support_import_from_backup",
                     {{"backupFilename", c.file}, {"name", "X"}, {"makeActive", make_active}})
                    .json,
                c.refusal);
      EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
      EXPECT_EQ(live_marker(), "vieja");
      EXPECT_EQ(profiles_text(), profiles);
      // The folder may have been created before the refusal, but no copy may remain in it.
      EXPECT_TRUE(!fs::exists(data() / "databases") || fs::is_empty(data() / "databases"));
      EXPECT_TRUE(backups_named("auto_").empty());
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ", switched to");
    // The profile is written straight to the list and points into "backups", so the file has
    // passed no check before the switch.
    save_profiles("principal", {{"principal", "Principal", "merquelia.db"}, {"otra", "Otra", "backups/" + c.file}});
    // Read again for each case, because the list has just been rewritten with another file.
    const std::string listed = profiles_text();
    EXPECT_EQ(call("support_switch_profile", {{"slug", "otra"}}).json,
              c.switch_refusal.empty() ? c.refusal : c.switch_refusal);
    EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
    EXPECT_EQ(live_marker(), "vieja");
    EXPECT_EQ(profiles_text(), listed);
    EXPECT_TRUE(backups_named("auto_").empty());
  }
  // A profile whose file is missing must be refused before it is opened, since SQLite can create a
  // missing file on opening and would put an empty database there.
  save_profiles("principal", {{"principal", "Principal", "merquelia.db"}, {"otra", "Otra", "databases/nadie.db"}});
  EXPECT_EQ(call("support_switch_profile", {{"slug", "otra"}}).json, "\"El archivo del perfil 'otra' no existe.\"");
  EXPECT_FALSE(fs::exists(data() / "databases" / "nadie.db"));
}

}  // namespace
}  // namespace mq::support
