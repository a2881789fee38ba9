// The backup folder: the default one, a chosen one and what happens when it
// cannot be used, the permission, and opening it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/support/backup/backup_fixture.hpp"
#include "platform/open_external.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The helpers here give the two views the tests compare: the row in app_meta and the whole answer
// of the command. They differ on purpose, since a folder can be stored and still not be the one in
// use.
class BackupFolderTest : public testing::BackupFixture {
 protected:
  void TearDown() override {
    // The opener put in by the last test captures a vector local to that test's body, so it must
    // not stay in place once the body has ended.
    platform::for_test_replace_opener({});
    BackupFixture::TearDown();
  }
  // Reads the row itself, since the command's answer cannot tell a deleted row from a stored
  // folder that is not used. A row that does not exist reads as "<no row>".
  std::string stored_folder() {
    return live_value("SELECT value FROM app_meta WHERE key = 'backup_directory'");
  }
  json::Json dir_info(const std::string& current, bool custom) {
    return json::Json{{"current_path", current}, {"default_path", default_backups().string()}, {"is_custom", custom}};
  }
};

TEST_F(BackupFolderTest, ChoosingAFolderStoresItTrimmedAndResettingForgetsIt) {
  const fs::path chosen = home() / "respaldos" / "tienda";
  struct Case {
    const char* label;
    json::Json custom_path;
    std::string stored;
    json::Json answer;
  };
  // The cases share one database and build on each other: each reset follows a stored folder, so
  // "<no row>" shows that the row was removed and not that it never existed.
  const Case cases[] = {
      {"spaces around the path", "  " + chosen.string() + " \t", chosen.string(), dir_info(chosen.string(), true)},
      {"only spaces reset", "   ", "<no row>", dir_info(default_backups().string(), false)},
      {"the same folder again", chosen.string(), chosen.string(), dir_info(chosen.string(), true)},
      {"null resets", nullptr, "<no row>", dir_info(default_backups().string(), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(answer_of("set_backup_dir", {{"customPath", c.custom_path}}), c.answer);
    EXPECT_EQ(stored_folder(), c.stored);
    EXPECT_EQ(answer_of("get_backup_dir_info"), c.answer);
  }
  // Created for us: private to this user, and the test file is gone.
  struct stat st {};
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the owner's full access and nothing for
  // group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(chosen));
  // Leaving customPath out resets just as null does, and resetting when nothing is stored still
  // succeeds.
  EXPECT_EQ(answer_of("set_backup_dir"), dir_info(default_backups().string(), false));
}

TEST_F(BackupFolderTest, AFolderThatCannotBeUsedIsRefusedAndNothingIsStored) {
  // A plain file in the path makes creating the folder fail for any user, even one whom permission
  // bits would not stop.
  write_file(home() / "un_archivo", "no soy carpeta");
  struct Case {
    std::string custom_path;
    std::string refusal;
  };
  const Case cases[] = {
      {"respaldos/tienda", "La carpeta de respaldos debe ser una ruta completa (que empiece por \"/\")."},
      {(home() / "un_archivo" / "dentro").string(),
       "No se pudo acceder o crear la carpeta seleccionada: una parte de la ruta no es una carpeta."},
      {(home() / "un_archivo").string(), "No se pudo acceder o crear la carpeta seleccionada: una parte de la ruta no es una carpeta."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.custom_path);
    EXPECT_EQ(refusal_of("set_backup_dir", {{"customPath", c.custom_path}}), c.refusal);
    EXPECT_EQ(stored_folder(), "<no row>");
  }
  // The relative path of the first case must not have been created under the data folder either.
  EXPECT_FALSE(fs::exists(data() / "respaldos"));
}

TEST_F(BackupFolderTest, AStoredFolderThatCannotBeCreatedFallsBackToTheDefaultQuietly) {
  write_file(home() / "un_archivo", "no soy carpeta");
  // The row is written with SQL because set_backup_dir refuses such a path and would store
  // nothing.
  live_exec("INSERT INTO app_meta VALUES ('backup_directory', '" + (home() / "un_archivo" / "x").string() + "', 'x')");
  // is_custom stays true because a folder is stored, while current_path already names the one
  // really used.
  EXPECT_EQ(answer_of("get_backup_dir_info"), dir_info(default_backups().string(), true));
  const json::Json copy = answer_of("create_backup");
  EXPECT_EQ(fs::path(copy["path"].get<std::string>()).parent_path(), default_backups());
  // An older program may have stored a relative folder: it is not used either.
  live_exec("UPDATE app_meta SET value = 'respaldos' WHERE key = 'backup_directory'");
  EXPECT_EQ(answer_of("get_backup_dir_info"), dir_info(default_backups().string(), true));
}

// A chosen folder that cannot be read is not "no folder": the copy would
// land in the default folder while the page shows the chosen one.
TEST_F(BackupFolderTest, AnUnreadableChosenFolderRefusesInsteadOfUsingTheDefault) {
  const fs::path chosen = home() / "respaldos" / "tienda";
  ASSERT_EQ(answer_of("set_backup_dir", {{"customPath", chosen.string()}}), dir_info(chosen.string(), true));
  const std::string refusal = "Error leyendo la carpeta de respaldos: la base de datos no autorizó la operación.";
  EXPECT_EQ(refusal_while_settings_unreadable("get_backup_dir_info"), refusal);
  EXPECT_EQ(refusal_while_settings_unreadable("create_backup"), refusal);
  // The default folder may be absent or empty, but not hold a copy. The order matters, since
  // is_empty throws on a path that does not exist.
  EXPECT_FALSE(fs::exists(default_backups()) && !fs::is_empty(default_backups()));
  EXPECT_TRUE(fs::is_empty(chosen));
}

TEST_F(BackupFolderTest, OnceAUserExistsChangingTheFolderNeedsTheSettingsPermission) {
  const std::string refusal = "No tienes permiso para modificar la configuración de la empresa.";
  add_user();
  EXPECT_EQ(refusal_of("set_backup_dir", {{"customPath", (home() / "otra").string()}}), refusal);
  EXPECT_EQ(refusal_of("set_backup_dir"), refusal);
  // The refusal comes before the folder is created, so a caller without permission leaves no trace
  // on disk.
  EXPECT_FALSE(fs::exists(home() / "otra"));
  // Reading needs no permission: it is answered although nobody is signed in.
  EXPECT_EQ(answer_of("get_backup_dir_info"), dir_info(default_backups().string(), false));
  sign_in_with_setting_system();
  EXPECT_EQ(answer_of("set_backup_dir", {{"customPath", (home() / "otra").string()}}),
            dir_info((home() / "otra").string(), true));
}

TEST_F(BackupFolderTest, OpeningTheFolderHandsItToTheDesktopOpener) {
  std::vector<std::string> opened;
  platform::for_test_replace_opener([&](std::string_view target) -> Result<void> {
    opened.emplace_back(target);
    // The first call succeeds and the second fails, so one opener covers both answers.
    if (opened.size() == 2) return Error{"xdg-open no está instalado"};
    return success();
  });
  EXPECT_EQ(call("open_backups_folder").json, "null");
  EXPECT_EQ(refusal_of("open_backups_folder"), "Error abriendo explorador: xdg-open no está instalado");
  // The failed call was handed the same folder, and no further call was made.
  EXPECT_THAT(opened, ::testing::ElementsAre(default_backups().string(), default_backups().string()));
}

}  // namespace
}  // namespace mq
