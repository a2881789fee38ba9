// The program's hold on its data folder: one holder whatever is done to the
// lock file, the shop's files kept from other users, and what cut-off
// restores and copies left removed at the next start.
#include "startup/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mq::startup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DataFolderClaim, HoldsWhateverIsDoneToTheLockFile) {
  testing::TempDir home;
  const fs::path data = home / "datos";
  const fs::path lock_file = data / kDataFolderLockFile;
  struct Case {
    const char* label;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"left as it is", [] {}},
      {"deleted", [&] { fs::remove(lock_file); }},
      {"replaced by a new file", [&] {
         fs::remove(lock_file);
         write_file(lock_file, "");
       }},
      {"replaced by a link", [&] {
         fs::remove(lock_file);
         write_file(home / "otro.lock", "");
         fs::create_symlink(home / "otro.lock", lock_file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto first = claim_data_folder(data, 0ms);
    ASSERT_TRUE(first.ok()) << first.error().message;
    c.change();
    const auto second = claim_data_folder(data, 0ms);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::Busy);
  }
  // Let go with the first claim: the next takes the folder.
  EXPECT_TRUE(claim_data_folder(data, 0ms).ok());
}

// The started program holds its folder that way.
class DataFolderTest : public testing::AppFixture {};

TEST_F(DataFolderTest, ARunningProgramHoldsItsFolderWithoutItsLockFile) {
  ASSERT_TRUE(fs::remove(app().data_dir / kDataFolderLockFile));
  const auto second = claim_data_folder(app().data_dir, 0ms);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, ErrorKind::Busy);
}

// Folders and files an older version made readable by others are narrowed
// at the start; a database made now is the user's alone from the first byte.
TEST_F(DataFolderTest, TheShopsFilesAreTheUsersAlone) {
  const fs::path data = app().data_dir;
  const fs::path database = app().database_path;
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(database.c_str(), 0644), 0);
  restart_program();
  EXPECT_EQ(mode_of(data), 0700u);
  for (const fs::path& file : {database, fs::path(database.string() + "-wal"), fs::path(database.string() + "-shm")}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(mode_of(file), 0600u);
  }
  const fs::path company = data / "databases" / "merquelia_company_8.db";
  auto opened = db::open_connection(company);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  ASSERT_TRUE(opened.value()->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)").ok());
  EXPECT_EQ(mode_of(company), 0600u);
  EXPECT_EQ(mode_of(company.string() + "-wal"), 0600u);
}

// Every folder the program makes under its data and log folders is 0700 and
// every file 0600, the log file included (narrowed when an older version
// left it readable), whatever the process's umask.
TEST_F(DataFolderTest, EveryFolderAndFileUnderTheDataAndLogFoldersIsPrivate) {
  const mode_t umask_before = ::umask(022);
  ASSERT_EQ(::chmod((app().log_dir / "merquelia.log").c_str(), 0644), 0);
  restart_program();
  EXPECT_EQ(mode_of(app().log_dir / "merquelia.log"), 0600u);
  auto opened = db::open_connection(app().data_dir / "carpeta_nueva" / "otra" / "base.db");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  opened.value().reset();
  fs::remove_all(app().log_dir);
  restart_program();
  ::umask(umask_before);
  for (const fs::path& root : {app().data_dir, app().log_dir}) {
    ASSERT_TRUE(fs::exists(root / (root == app().log_dir ? "merquelia.log" : "carpeta_nueva")));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      SCOPED_TRACE(entry.path().string());
      if (entry.is_symlink()) continue;
      EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u);
    }
  }
  EXPECT_EQ(mode_of(app().log_dir), 0700u);
}

// A kill in the middle of a restore, a swap or a copy leaves files the next
// start removes: the staged file with its log, the kept file, the copies'
// temporary files, the restores' working folders and the support exports'
// temporary files. Finished backups and exports stay.
TEST_F(DataFolderTest, TheNextStartRemovesWhatCutOffRestoresAndCopiesLeft) {
  const fs::path data = app().data_dir;
  const std::string active = app().database_path.string();
  const std::vector<fs::path> leftovers = {
      active + ".incoming",
      active + ".incoming-wal",
      active + ".incoming-shm",
      active + ".incoming-journal",
      active + ".previous",
      active + ".previous-wal",
      active + ".previous.tmp",
      data / "backups" / "respaldo_20260501_120000.db.Ab3xZ9.tmp",
      data / "backups" / "respaldo_20260501_120000.db.Ab3xZ9.tmp-journal",
      data / "backups" / "auto_20260501.db.q1W2e3.tmp",
      data / "temp_restore_local" / "0f8fad5b-d9cb-469f-a165-70867728950e" / "temp.db",
      data / "temp_cloud_restore" / "5a0d0d2c-9a4b-4c61-8d5e-8c0d3e2f1a7b" / "merquelia_extracted.db",
      data / "temp_cloud_backup" / "7c9e6679-7425-40de-944b-e07fc1f90ae7" / "merquelia.db",
      data / "soporte" / "soporte_offline_full_0.3.124_20260501_120000.zip.tmp",
      data / "soporte" / "sync_report_20260501_120000.txt.tmp",
  };
  for (const auto& file : leftovers) write_file(file, std::string(4096, 'x'));
  const std::vector<fs::path> kept = {data / "backups" / "respaldo_20260501_110000.db",
                                      data / "backups" / "notas.tmp", data / "backups" / "copia.db.abc.tmp",
                                      data / "soporte" / "soporte_offline_full_0.3.124_20260501_110000.zip"};
  for (const auto& file : kept) write_file(file, "respaldo");
  restart_program();
  for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const char* folder : {"temp_restore_local", "temp_cloud_restore", "temp_cloud_backup"}) {
    EXPECT_FALSE(fs::exists(data / folder)) << folder;
  }
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(call("get_edition").json, "\"offline_full\"");
}

}  // namespace
}  // namespace mq::startup
