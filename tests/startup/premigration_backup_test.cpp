#include "startup/premigration_backup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "startup/log_file_capture.hpp"
#include "support/temp_dir.hpp"

namespace mq::startup {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

class PremigrationBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_database(m_data / "merquelia.db", m_data.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    m_db = std::move(opened).value();
    exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);"
         "CREATE TABLE sales (id INTEGER PRIMARY KEY, note TEXT);"
         "INSERT INTO sales (note) VALUES ('venta uno'), ('venta dos');");
  }

  void exec(const std::string& sql) {
    auto guard = m_db->lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  std::optional<std::string> marker() {
    auto guard = m_db->lock();
    auto stmt = guard.conn().prepare("SELECT value FROM app_meta WHERE key = 'last_premig_app_version'");
    if (!stmt.ok() || !stmt->step().value()) return std::nullopt;
    return stmt->text(0);
  }
  fs::path backups() const { return m_data / "backups"; }

  testing::TempDir m_data;
  std::unique_ptr<db::Database> m_db;
};

TEST_F(PremigrationBackupTest, ANewVersionTakesOneReadableCopyOnce) {
  exec("INSERT INTO app_meta VALUES ('last_premig_app_version', '0.3.123', 'x')");
  {
    testing::LogFileCapture log;
    premigration_backup(m_data.path(), *m_db, "0.3.124");
    const auto names = names_in(backups());
    ASSERT_EQ(names.size(), 1u);
    const std::string name = *names.begin();
    EXPECT_THAT(name, MatchesRegex("premig_0\\.3\\.124_[0-9]{8}_[0-9]{6}\\.db"));
    EXPECT_THAT(log.text(), HasSubstr("[app_lib::startup][INFO] [ARRANQUE] Respaldo pre-migración creado: " +
                                      (backups() / name).string() + "\n"));
    EXPECT_EQ(marker(), "0.3.124");

    auto copy = db::open_connection(backups() / name);
    ASSERT_TRUE(copy.ok());
    auto stmt = copy.value()->prepare("SELECT group_concat(note, ',') FROM sales");
    ASSERT_TRUE(stmt.ok() && stmt->step().value());
    EXPECT_EQ(stmt->text(0), "venta uno,venta dos");
  }
  testing::LogFileCapture second_start;
  premigration_backup(m_data.path(), *m_db, "0.3.124");
  EXPECT_EQ(names_in(backups()).size(), 1u);
  EXPECT_EQ(second_start.text(), "");
}

TEST_F(PremigrationBackupTest, ThreeCopiesAreKeptAcrossVersionChanges) {
  fs::create_directories(backups());
  for (const char* name : {"premig_0.3.97_20250101_090000.db", "premig_0.3.98_20250102_090000.db",
                           "premig_0.3.99_20250103_090000.db", "premig_notes.txt", "premig_notes.db",
                           "respaldo_20250101_000000.db"}) {
    std::ofstream(backups() / name) << "x";
  }
  // Taken after midnight of a later day: the time stamp alone would not order it.
  premigration_backup(m_data.path(), *m_db, "0.3.100");
  const auto names = names_in(backups());
  std::set<std::string> kept;
  for (const auto& n : names) {
    if (n.starts_with("premig_0.3.")) kept.insert(n.substr(0, n.find('_', 7)));
  }
  EXPECT_EQ(kept, (std::set<std::string>{"premig_0.3.98", "premig_0.3.99", "premig_0.3.100"}));
  for (const char* other : {"premig_notes.txt", "premig_notes.db", "respaldo_20250101_000000.db"}) {
    EXPECT_TRUE(names.contains(other)) << other;
  }
}

// A failed read at the start (of the marker, or of the schema) leaves the
// copies as they were: the oldest may be the only one in an earlier schema.
TEST_F(PremigrationBackupTest, AFailedReadAtTheStartLeavesTheCopiesAlone) {
  exec("INSERT INTO app_meta VALUES ('last_premig_app_version', '0.3.123', 'x')");
  fs::create_directories(backups());
  const std::set<std::string> copies = {"premig_0.3.97_20250101_090000.db", "premig_0.3.98_20250102_090000.db",
                                        "premig_0.3.99_20250103_090000.db"};
  for (const auto& name : copies) std::ofstream(backups() / name) << "x";
  for (const char* failing : {"last_premig_app_version", "sqlite_master"}) {
    SCOPED_TRACE(failing);
    db::WriteFaults faults{.fail_matching = failing, .reads = true};
    {
      auto guard = m_db->lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    testing::LogFileCapture log;
    premigration_backup(m_data.path(), *m_db, "0.3.124");
    db::arm_write_faults(nullptr, nullptr);
    EXPECT_FALSE(faults.failed_sql.empty());
    EXPECT_EQ(names_in(backups()), copies);
    EXPECT_EQ(marker(), "0.3.123");
    EXPECT_THAT(log.text(), HasSubstr("quedan como estaban"));
  }
}

TEST(TrimPremigrationBackups, KeepsTheNewestByParsedVersionThenTime) {
  struct Case {
    const char* label;
    std::vector<std::string> present;
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {"0.3.99 to 0.3.100",
       {"premig_0.3.98_20250301_100000.db", "premig_0.3.99_20250302_100000.db",
        "premig_0.3.99_20250303_100000.db", "premig_0.3.100_20250101_100000.db"},
       {"premig_0.3.99_20250302_100000.db", "premig_0.3.99_20250303_100000.db",
        "premig_0.3.100_20250101_100000.db"}},
      {"same version, by time",
       {"premig_0.3.124_20250301_100000.db", "premig_0.3.124_20250301_090000.db",
        "premig_0.3.124_20241231_235959.db", "premig_0.3.124_20250302_000000.db"},
       {"premig_0.3.124_20250301_100000.db", "premig_0.3.124_20250301_090000.db",
        "premig_0.3.124_20250302_000000.db"}},
      {"major and minor count",
       {"premig_1.0.0_20200101_000000.db", "premig_0.10.0_20250101_000000.db",
        "premig_0.9.999_20260101_000000.db", "premig_0.3.124_20270101_000000.db"},
       {"premig_1.0.0_20200101_000000.db", "premig_0.10.0_20250101_000000.db",
        "premig_0.9.999_20260101_000000.db"}},
      {"three or fewer are all kept",
       {"premig_0.3.1_20250101_000000.db", "premig_0.3.2_20250101_000000.db"},
       {"premig_0.3.1_20250101_000000.db", "premig_0.3.2_20250101_000000.db"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    for (const auto& name : c.present) std::ofstream(folder / name) << "x";
    trim_premigration_backups(folder.path());
    EXPECT_EQ(names_in(folder.path()), c.kept);
  }
}

TEST(PremigrationBackupName, UsesTheLocalTimeOfTheMachine) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TZ", "America/Guayaquil", 1);
  ::tzset();
  EXPECT_EQ(premigration_backup_name("0.3.124", *time::parse_rfc3339("2025-03-01T22:05:09Z")),
            "premig_0.3.124_20250301_170509.db");
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// A file-size limit makes the copy fail after some pages are written.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = nullptr;
};

TEST_F(PremigrationBackupTest, AFailedCopyLeavesNoFileAndIsTriedAgain) {
  exec("CREATE TABLE filler (data BLOB); INSERT INTO filler VALUES (zeroblob(2000000));");
  testing::LogFileCapture log;
  {
    const FileSizeLimit limit(256 * 1024);
    premigration_backup(m_data.path(), *m_db, "0.3.124");
  }
  EXPECT_EQ(names_in(backups()), std::set<std::string>{});
  EXPECT_THAT(log.text(), HasSubstr("[app_lib::startup][WARN] [ARRANQUE] No se pudo crear respaldo "
                                    "pre-migración: "));
  EXPECT_EQ(marker(), std::nullopt);

  premigration_backup(m_data.path(), *m_db, "0.3.124");
  EXPECT_EQ(names_in(backups()).size(), 1u);
  EXPECT_EQ(marker(), "0.3.124");
}

TEST_F(PremigrationBackupTest, AFolderThatCannotBeMadeIsLoggedAndLeavesTheMarker) {
  std::ofstream(backups()) << "a file where the folder should be";
  testing::LogFileCapture log;
  premigration_backup(m_data.path(), *m_db, "0.3.124");
  EXPECT_THAT(log.text(), HasSubstr("[app_lib::startup][WARN] [ARRANQUE] No se pudo crear carpeta de backups: "));
  EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(PremigrationBackupTest, WithoutTheActiveFileOnlyTheMarkerMoves) {
  // A data folder whose active database file does not exist.
  testing::TempDir elsewhere;
  premigration_backup(elsewhere.path(), *m_db, "0.3.124");
  EXPECT_FALSE(fs::exists(elsewhere / "backups"));
  EXPECT_EQ(marker(), "0.3.124");
}

TEST(PremigrationBackupFresh, ABrandNewEmptyDatabaseIsNotCopied) {
  testing::TempDir data;
  auto opened = db::open_database(data / "merquelia.db", data.path());
  ASSERT_TRUE(opened.ok());
  premigration_backup(data.path(), *opened.value(), "0.3.124");
  EXPECT_FALSE(fs::exists(data / "backups"));
}

}  // namespace
}  // namespace mq::startup
