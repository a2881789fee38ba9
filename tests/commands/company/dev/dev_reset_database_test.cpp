// The developer's database reset through the command road: refused by a
// release build and without the settings permission, with nothing touched;
// in a development build an empty database takes the active file's place
// through the swap, then the restart hook runs. The headless program answers
// null and ends normally.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shop_fixture.hpp"
#include "commands/company/dev/operations.hpp"
#include "platform/paths.hpp"
#include "support/database_files.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"
#include "database_files/database_file.hpp"
#include "updater/program_exit.hpp"

namespace mq::dev {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr const char* kResetOnlyInDevelopmentText =
    "El reset de base de datos solo está disponible en builds de desarrollo.";

// Each test starts from a database that can be told from a new one by its marca_reset row and its
// product. The restart is replaced by a counter, so a test can check whether and how often it was
// asked for while the test program itself keeps running.
class DevResetTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    active = app().database_path;
    exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('marca_reset', 'vieja', 'x')");
    seed_product(41, "Producto anterior");
    updater::set_restart_after_swap([this]() -> Result<void> {
      ++restarts;
      return success();
    });
  }
  // The build kind and both hooks are not part of the fixture, so they would carry over to the
  // next test. They also hold references to this object and to locals of a finished test, so they
  // must go before anything can call them.
  void TearDown() override {
    for_test_act_as(BuildForTest::Own);
    database_files::for_test_set_swap_step_hook({});
    updater::set_restart_after_swap({});
    ShopFixture::TearDown();
  }
  std::vector<std::string> tables() {
    return testing::table_dump(database(), {"app_meta", "products_local", "desktop_users"});
  }
  // Files of the data folder beside the active one that a reset may leave.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(active.parent_path())) {
      const std::string name = entry.path().filename().string();
      // The names a reset gives its working files: .reset- anywhere in the name, or .incoming at
      // its end.
      if (name.find(".reset-") != std::string::npos || name.ends_with(".incoming")) names.push_back(name);
    }
    return names;
  }
  // Tells whether the path still leads to the same file: a replacement has another inode even when
  // its rows are equal. Gives 0 when the file cannot be examined.
  ino_t active_inode() {
    struct stat st {};
    return ::stat(active.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  fs::path active;
  int restarts = 0;
};

TEST_F(DevResetTest, AReleaseBuildRefusesAndTouchesNothing) {
  // Only in a development build can the refusals below be put down to the switch to Release.
  ASSERT_TRUE(is_development_build());
  for_test_act_as(BuildForTest::Release);
  const auto before = tables();
  const ino_t inode = active_inode();
  // An empty, a valid and an unknown mode get the same answer, so a release build refuses before
  // it judges the mode.
  for (const char* mode : {"", "total", "produccion"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(refused("dev_reset_database", {{"mode", mode}}), kResetOnlyInDevelopmentText);
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(active_inode(), inode);
    EXPECT_FALSE(fs::exists(database_files::previous_database_path(active)));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(restarts, 0);
  // The build still acts as a release here, so a missing argument is reported even before the
  // build is checked.
  EXPECT_EQ(refused("dev_reset_database"),
            "Dato inválido en «mode» del comando dev_reset_database: es obligatorio y no llegó");
}

TEST_F(DevResetTest, NeedsTheSettingsPermissionOnceAnActiveUserExists) {
  // This user has no permissions. In the other tests no such user is added, and there the reset is
  // not refused for lack of one.
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, updated_at) "
       "VALUES (12, 1, 'Ana', 'x', 'x', 1, 'x')");
  sign_in(kCompany, 12);
  const auto before = tables();
  const ino_t inode = active_inode();
  EXPECT_EQ(refused("dev_reset_database", {{"mode", "total"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(active_inode(), inode);
  EXPECT_EQ(restarts, 0);
}

// Fails the swap at three different steps and expects the same end state each time. The first part
// of the answer tells which step failed, and the program must not restart.
TEST_F(DevResetTest, AFailedSwapLeavesTheOldDatabaseLive) {
  struct Case {
    database_files::SwapStep step;
    std::string answer;
  };
  const Case cases[] = {
      {database_files::SwapStep::Check, "Error eliminando " + active.string() + ": fallo simulado"},
      {database_files::SwapStep::Release, "Error cerrando base de datos: fallo simulado"},
      {database_files::SwapStep::Migrate, "Error creando la base de datos nueva: fallo simulado"},
  };
  const auto before = tables();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Replaced on each turn, because it refers to the case of that turn.
    database_files::for_test_set_swap_step_hook([&](database_files::SwapStep step) -> Result<void> {
      if (step == c.step) return Error{"fallo simulado"};
      return success();
    });
    EXPECT_EQ(refused("dev_reset_database", {{"mode", "total"}}), c.answer);
    // Read through the program's own connection, which must therefore work again even after the
    // failures at Release and Migrate. The next check opens the file itself.
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(testing::meta_in_file(active, "marca_reset"), "vieja");
    EXPECT_FALSE(fs::exists(database_files::previous_database_path(active)));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(restarts, 0);
}

TEST_F(DevResetTest, AnEmptyDatabaseTakesThePlaceOfTheActiveOneThenTheProgramRestarts) {
  EXPECT_EQ(call("dev_reset_database", {{"mode", "total"}}).json, "null");
  EXPECT_EQ(restarts, 1);
  {
    // The block gives the lock back before the queries below.
    auto guard = database().lock();
    EXPECT_EQ(guard.conn().file_name(), active.string());
  }
  // The new file is migrated like a first start's, without the old rows.
  EXPECT_EQ(count("app_meta", "key = 'marca_reset'"), 0);
  EXPECT_EQ(count("products_local"), 0);
  // A default written by the migrations; the fixture did not store it.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'backup_keep_days'"), "7");
  // The old file stays until the restarted program has opened the new one.
  EXPECT_EQ(testing::meta_in_file(database_files::previous_database_path(active), "marca_reset"), "vieja");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  struct stat st {};
  ASSERT_EQ(::stat(active.c_str(), &st), 0);
  // The mask keeps only the permission bits: the owner may read and write, and nobody else may do
  // either.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The road is open again.
  EXPECT_EQ(ok("get_app_config")[2]["value"], "7");
}

// Runs the real headless program as a child process. Its data, state and configuration folders all
// point into the temporary home, so the reset meets only the database made here.
TEST(DevResetHeadless, InvokeAnswersNullAndEndsNormally) {
  testing::TempDir home;
  const fs::path data = home.path() / "data" / platform::kAppIdentifier;
  fs::create_directories(data);
  {
    // Stands for the old database, with one table to recognise it by. The block closes it before
    // the child opens the same path.
    testing::database_files_detail::RawDb raw(data / "merquelia.db",
                                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(raw.exec("CREATE TABLE marca_anterior (x INTEGER)"));
  }
  // The variables are set for the child alone. Its error output is dropped, so out holds the
  // answer and nothing else.
  const std::string cmd = "env XDG_DATA_HOME='" + (home.path() / "data").string() + "' XDG_STATE_HOME='" +
                          (home.path() / "state").string() + "' XDG_CONFIG_HOME='" +
                          (home.path() / "config").string() + "' " + MQ_HEADLESS_BIN +
                          " invoke dev_reset_database '{\"mode\":\"total\"}' 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  // The exit code has a meaning only if the child ended by itself, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "null\n");
  // Opened read-only, so a missing file fails here and is not created empty. The old table must be
  // gone and a migration default present, which together show that a new, migrated database took
  // the place.
  testing::database_files_detail::RawDb raw(data / "merquelia.db", SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.first("SELECT count(*) FROM sqlite_master WHERE name = 'marca_anterior'"), "0");
  EXPECT_EQ(raw.first("SELECT value FROM app_meta WHERE key = 'backup_interval_hours'"), "24");
}

}  // namespace
}  // namespace mq::dev
