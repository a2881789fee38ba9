// Going back to the earlier version: the archive kept at the update, the
// checks before anything changes, the safety copy, the blacklist and the
// start of the earlier program through the stable link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>

#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/support/update_checks/update_fixture.hpp"
#include "core/db/database.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/install_layout.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Reads in binary so that two programs can be compared byte for byte. A file that cannot be opened
// comes back as an empty string.
std::string read_installer_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Adds to the update fixture what a rollback leaves behind: the archived installers, the safety
// copies and the keys in app_meta. Nearly every check in the tests reads one of these three.
class RollbackTest : public testing::UpdateFixture {
 protected:
  void TearDown() override {
    // The hooks are kept outside the fixture and one test's hook refers to its local variables, so
    // they are cleared before anything else is torn down.
    set_rollback_hooks({});
    UpdateFixture::TearDown();
  }
  void set_meta(std::string_view key, std::string_view value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // A key that was never stored and a read that failed both give nullopt, which the tests use to
  // show that nothing was written.
  std::optional<std::string> meta(std::string_view key) {
    auto guard = database().lock();
    auto value = db::get_meta_value(guard.conn(), key);
    return value.ok() ? std::optional<std::string>(value.value()) : std::nullopt;
  }
  fs::path installers() const { return data_dir() / "installers"; }
  fs::path backups() const { return data_dir() / "backups"; }
  // Uses the error code forms throughout, so a backups folder that does not exist gives an empty
  // list and no exception. The order is the directory's own.
  std::vector<fs::path> safety_copies() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(backups(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with("pre_rollback_")) out.push_back(it->path());
    }
    return out;
  }
  void add_deleted_payment() {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("PRAGMA foreign_keys = OFF;"
                          "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, "
                          "montant, created_at, updated_at, deleted_at) VALUES ('p1', 's1', 1, '2026-01-01', 1, "
                          "5.0, '2026-01-01', '2026-01-01', '2026-01-02');"
                          "PRAGMA foreign_keys = ON;")
                    .ok());
  }
  // The update step that archives the running program for a later rollback.
  void archive() { archive_installer_for_rollback(database(), "0.3.124"); }
};

TEST_F(RollbackTest, RefusalsBeforeTheCopyChangeNothing) {
  // The cases share one database and run in order, each building on the keys left by those before
  // it. The first needs both keys absent, so it cannot be moved down. The last has no archive on
  // disk either, so its error also shows that deleted payments are checked before the file.
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::string error;
  };
  // The expected path is built from the data folder and the version, not from the stored path.
  const std::string archived = (installers() / "Merquelia_setup_v0.3.124").string();
  const Case cases[] = {
      {"no previous version", [] {}, "No se encontró el registro de la versión anterior."},
      {"no installer path", [&] { set_meta("rollback_previous_version", "0.3.124"); },
       "No se encontró la ruta del instalador de la versión anterior."},
      {"version that is no plain version",
       [&] {
         // The version becomes part of a file name, so a value with slashes would lead out of the
         // installers folder. It has to be refused before any path is made of it.
         set_meta("rollback_previous_version", "../../bin/sh");
         set_meta("rollback_previous_installer_path", "/bin/sh");
       },
       "La versión anterior registrada no es válida: ../../bin/sh"},
      // The stored path names a program that exists; it is never used.
      {"archive missing",
       [&] {
         set_meta("rollback_previous_version", "0.3.124");
         set_meta("rollback_previous_installer_path", "/bin/sh");
       },
       "El archivo instalador anterior no existe en el disco: " + archived},
      {"too old with deleted payments",
       [&] {
         set_meta("rollback_previous_version", "0.3.90");
         add_deleted_payment();
       },
       "La versión 0.3.90 no reconoce pagos eliminados y descuadraría la caja. Actualiza en lugar de volver "
       "atrás o contacta a soporte."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.setup();
    const auto answer = call("execute_rollback");
    EXPECT_FALSE(answer.ok);
    // An error is answered as a JSON string, so the expected text is encoded the same way before
    // comparing.
    EXPECT_EQ(answer.json, json::write_text(json::Json(c.error)));
    // These three are the first traces of a rollback, and each must be absent after every refusal.
    EXPECT_EQ(meta("rollback_blacklisted_version"), std::nullopt);
    EXPECT_EQ(meta("rollback_executed_at"), std::nullopt);
    EXPECT_TRUE(safety_copies().empty());
  }
  // Checked once for all cases: no refusal made the running program end.
  EXPECT_FALSE(ended());
}

TEST_F(RollbackTest, PreviousInstallerNeedsTheArchiveAndNoWarning) {
  const auto has = [this] {
    const auto answer = call("get_version_health_status");
    return json::parse(answer.json).value()["has_previous_installer"].get<bool>();
  };
  archive();
  EXPECT_TRUE(has());
  // The keys stay in the database, so the answer has to come from looking at the disk.
  fs::remove(installers() / "Merquelia_setup_v0.3.124");
  EXPECT_FALSE(has());

  set_meta("rollback_previous_version", "0.3.90");
  // The stored path still names the 0.3.124 file deleted above, so a yes here shows that the
  // archive is found by its version.
  write_program(installers() / "Merquelia_setup_v0.3.90", "0.3.90");
  EXPECT_TRUE(has());
  // The file is still in place. What changes the answer is the version, too old to know deleted
  // payments.
  add_deleted_payment();
  EXPECT_FALSE(has());
}

TEST_F(RollbackTest, ArchiveKeepsTheTwoNewestAndNeverOverwrites) {
  fs::create_directories(installers());
  // The three files get times 24, 23 and 22 hours ago, and the one archived next is the newest.
  // Keeping two leaves 0.3.102 and 0.3.124.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  int i = 0;
  for (const char* name : {"Merquelia_setup_v0.3.100", "Merquelia_setup_v0.3.101", "Merquelia_setup_v0.3.102"}) {
    std::ofstream(installers() / name) << name;
    // Must follow the write, which sets the modification time to now.
    fs::last_write_time(installers() / name, old + std::chrono::hours(i++));
  }
  archive();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(installers())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Merquelia_setup_v0.3.102", "Merquelia_setup_v0.3.124"}));
  EXPECT_EQ(read_installer_file(installers() / "Merquelia_setup_v0.3.124"), read_installer_file(running_dir() / "bin" / "merquelia"));
  EXPECT_EQ(meta("rollback_previous_version"), "0.3.124");
  EXPECT_EQ(meta("rollback_previous_installer_path"), (installers() / "Merquelia_setup_v0.3.124").string());

  // An archive already there stays as it is; the keys are written again.
  std::ofstream(installers() / "Merquelia_setup_v0.3.124", std::ios::trunc) << "kept";
  // A stale value, so that finding 0.3.124 afterwards proves the key was written again even though
  // the file was left alone.
  set_meta("rollback_previous_version", "0.3.1");
  archive();
  EXPECT_EQ(read_installer_file(installers() / "Merquelia_setup_v0.3.124"), "kept");
  EXPECT_EQ(meta("rollback_previous_version"), "0.3.124");
  EXPECT_THAT(log_text(), HasSubstr("[ROLLBACK] Versión previa archivada: v0.3.124 en "));
}

TEST_F(RollbackTest, FullUpdateThenRollbackToTheEarlierVersion) {
  // The update: archive, install, switch, restart through the stable link.
  offer("0.3.125");
  auto answer = call("download_and_install_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(wait_for_started_program(), StartsWith("0.3.125"));
  // The number counts the ends asked for so far in this test, so the rollback further down waits
  // for the second.
  EXPECT_EQ(wait_for_end(1), 0);
  const platform::InstallLayout layout{install_root()};
  EXPECT_EQ(platform::current_version(layout), "0.3.125");
  // The link's target is relative to the install root, and read_symlink returns it as stored.
  EXPECT_EQ(fs::read_symlink(install_root() / "current"), fs::path("versions/0.3.125"));
  // The archive holds the program that was running, not the one just installed.
  EXPECT_EQ(read_installer_file(installers() / "Merquelia_setup_v0.3.124"), read_installer_file(running_dir() / "bin" / "merquelia"));

  // The new version starts, then goes back. The LAN server stops before the
  // earlier program starts.
  start_rollback_probation(database(), "0.3.125");
  bool lan_stopped_before_start = false;
  // The marker file appears once a program has been started, so its absence inside the hook proves
  // the LAN server was stopped first.
  set_rollback_hooks({.stop_lan_server = [&] { lan_stopped_before_start = !fs::exists(marker()); },
                      .recover_dismissed_sale_events = {}});
  // The update's own start left a marker. It has to go, or the hook would see it and the wait
  // below could read the old one.
  fs::remove(marker());
  set_meta("rollback_error_banner_active", "1");
  set_meta("written_before_rollback", "sí");
  // The version being left is passed in because this process still counts as 0.3.124. Through the
  // command, that would be the version blacklisted.
  const auto rolled = execute_rollback_from(database(), "0.3.125");
  ASSERT_TRUE(rolled.ok()) << rolled.error().message;
  EXPECT_EQ(rolled.value(), "Rollback iniciado hacia v0.3.124. La aplicación se reiniciará en breve.");
  EXPECT_THAT(wait_for_started_program(), StartsWith("0.3.124"));
  EXPECT_TRUE(lan_stopped_before_start);
  EXPECT_EQ(wait_for_end(2), 0);

  EXPECT_EQ(platform::current_version(layout), "0.3.124");
  EXPECT_EQ(read_installer_file(install_root() / "versions/0.3.124/bin/merquelia"), read_installer_file(running_dir() / "bin" / "merquelia"));
  EXPECT_EQ(meta("rollback_blacklisted_version"), "0.3.125");
  // The banner was set to "1" above, and going back clears it.
  EXPECT_EQ(meta("rollback_error_banner_active"), "0");
  EXPECT_NE(meta("rollback_executed_at"), std::nullopt);

  // The safety copy is a whole database holding what was written before.
  const auto copies = safety_copies();
  // Stops here when there is no copy, since copies[0] is used from now on.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(),
                               std::regex(R"(pre_rollback_v0\.3\.125_a_v0\.3\.124_\d{8}_\d{6}\.db)")));
  sqlite3* copy = nullptr;
  // Opened with SQLite directly and read only, so a missing file is an error and not a new empty
  // database, and the check cannot alter the copy.
  ASSERT_EQ(sqlite3_open_v2(copies[0].c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string check, value;
  // A sound database answers with the single row "ok". If the query fails or gives no row, the
  // string stays empty and the comparison below fails.
  sqlite3_exec(copy, "PRAGMA integrity_check", [](void* out, int, char** v, char**) {
    *static_cast<std::string*>(out) = v[0];
    return 0;
  }, &check, nullptr);
  sqlite3_exec(copy, "SELECT value FROM app_meta WHERE key = 'written_before_rollback'",
               [](void* out, int, char** v, char**) {
                 *static_cast<std::string*>(out) = v[0];
                 return 0;
               }, &value, nullptr);
  sqlite3_close(copy);
  EXPECT_EQ(check, "ok");
  EXPECT_EQ(value, "sí");
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[ROLLBACK] Snapshot de seguridad creado con éxito: " + copies[0].string()));
  EXPECT_THAT(log, HasSubstr("[ROLLBACK] Lanzando instalador previo: " +
                             (installers() / "Merquelia_setup_v0.3.124").string() + " (v0.3.124)"));

  // The earlier version's start keeps the blacklist; the check ignores the
  // abandoned version.
  start_rollback_probation(database(), "0.3.124");
  EXPECT_EQ(meta("rollback_blacklisted_version"), "0.3.125");
  // The cloud still offers 0.3.125, so null can only come from the blacklist.
  answer = call("check_update");
  EXPECT_EQ(answer.json, "null");
}

TEST_F(RollbackTest, ArchivedProgramStartsDirectlyWhenTheInstallCannotBeUsed) {
  archive();
  // A file where the install root should be: nothing can be installed there.
  fs::create_directories(install_root().parent_path());
  std::ofstream(install_root()) << "not a folder";
  const auto answer = call("execute_rollback");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("Rollback iniciado hacia v0.3.124. La aplicación se reiniciará en breve.")");
  // Started without arguments.
  EXPECT_EQ(wait_for_started_program(), "0.3.124 ");
  EXPECT_EQ(wait_for_end(1), 0);
}

TEST_F(RollbackTest, NeitherStartWorksLeavesTheCopyAndTheBlacklist) {
  archive();
  fs::create_directories(install_root().parent_path());
  std::ofstream(install_root()) << "not a folder";
  // Without the execute bit the direct start fails too. The file stays in place and readable, so
  // the checks before the copy still pass.
  fs::permissions(installers() / "Merquelia_setup_v0.3.124", fs::perms::owner_read | fs::perms::owner_write);
  const auto answer = call("execute_rollback");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, StartsWith(R"("Error ejecutando instalador previo: )"));
  // The answer joins both failures with " / ", the install's first and the direct start's after
  // it.
  EXPECT_THAT(answer.json, HasSubstr(" / no hay permiso para usar el archivo o la carpeta."));
  // Both were written before the attempts to start and are not undone when these fail. The running
  // program stays open.
  EXPECT_EQ(meta("rollback_blacklisted_version"), "0.3.124");
  EXPECT_EQ(safety_copies().size(), 1u);
  EXPECT_FALSE(ended());
}

// The version record is written whole, and a rollback that cannot record
// itself does not start the earlier program.
TEST_F(RollbackTest, RecordsThatCannotBeWrittenLeaveTheKeysAsTheyWere) {
  // Makes the write of one chosen key fail. ABORT undoes only the failing statement, so keys
  // written before it in the same transaction stay unless the code rolls them back, and that is
  // what is tested. The text 'lleno' comes back inside the error messages.
  const auto refuse = [&](const char* key) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec(std::string("CREATE TRIGGER t BEFORE INSERT ON app_meta WHEN NEW.key = '") + key +
                          "' BEGIN SELECT RAISE(ABORT, 'lleno'); END")
                    .ok());
  };
  // The trigger has a fixed name, so it must be dropped before refuse() can be used again.
  const auto allow = [&] {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec("DROP TRIGGER t").ok());
  };

  refuse("rollback_previous_installer_path");
  archive();
  allow();
  // Only the path was refused, but the version must be missing as well: the two are stored
  // together or not at all.
  EXPECT_EQ(meta("rollback_previous_version"), std::nullopt);
  EXPECT_THAT(log_text(), HasSubstr("[ROLLBACK] No se pudo registrar la versión previa v0.3.124: Error guardando el "
                                    "registro de versiones: lleno"));

  archive();
  set_meta("rollback_error_banner_active", "1");
  // Taken after the banner is set and before the trigger exists. Comparing the whole table later
  // covers the blacklist, the banner and any other key in one check.
  const auto before = testing::table_dump(database(), {"app_meta"});
  refuse("rollback_executed_at");
  const auto answer = call("execute_rollback");
  allow();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"("Error guardando el registro de versiones: lleno")");
  EXPECT_EQ(testing::table_dump(database(), {"app_meta"}), before);
  // Nor its safety copy: the rollback did not go ahead.
  EXPECT_TRUE(safety_copies().empty());
  EXPECT_FALSE(ended());
}

}  // namespace
}  // namespace mq
