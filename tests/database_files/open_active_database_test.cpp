// The start-up's side of a replacement it did not see end: the kept file put
// back when the active one does not open, and what a replacement left
// removed once the active file is in use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/database_files.hpp"
#include "database_files/database_file.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

void make_marked_database(const fs::path& file, const std::string& marker) {
  auto conn = db::open_connection(file);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn.value()->exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT)").ok());
  ASSERT_TRUE(conn.value()->exec("INSERT INTO app_meta VALUES ('marca', '" + marker + "', 'x')").ok());
}

std::string opened_marker(db::Database& db) {
  auto guard = db.lock();
  return testing::value(guard.conn(), "SELECT value FROM app_meta WHERE key = 'marca'");
}

TEST(OpenActiveDatabase, ThePreviousFileComesBackOnlyWhenTheActiveOneDoesNotOpen) {
  enum class Active { Opens, NoDatabase, Missing };
  struct Case {
    const char* label;
    Active active;
    bool previous;
    const char* marker;
    bool warned;
  };
  const Case cases[] = {
      {"active opens, previous kept", Active::Opens, true, "nueva", false},
      {"active is no database", Active::NoDatabase, true, "vieja", true},
      {"active missing", Active::Missing, true, "vieja", true},
      {"active opens, nothing kept", Active::Opens, false, "nueva", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const fs::path file = dir / "merquelia.db";
    if (c.active == Active::Opens) make_marked_database(file, "nueva");
    if (c.active == Active::NoDatabase) std::ofstream(file) << std::string(4096, 'x');
    if (c.previous) make_marked_database(previous_database_path(file), "vieja");
    testing::LogCapture log;
    auto opened = open_active_database(file, dir.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(opened_marker(*opened.value()), c.marker);
    EXPECT_EQ(log.messages().size(), c.warned ? 1u : 0u);
    // Put back by renaming: nothing is left under the kept name.
    EXPECT_EQ(fs::exists(previous_database_path(file)), c.previous && !c.warned);
  }
}

TEST(OpenActiveDatabase, AnActiveFileThatDoesNotOpenWithNothingKeptFailsAsBefore) {
  testing::TempDir dir;
  const fs::path file = dir / "merquelia.db";
  std::ofstream(file) << std::string(4096, 'x');
  auto opened = open_active_database(file, dir.path());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, ErrorKind::Corrupt);
}

TEST(ForgetReplacedDatabase, RemovesTheKeptAndTheStagedFileAndNothingElse) {
  testing::TempDir dir;
  const fs::path file = dir / "merquelia.db";
  make_marked_database(file, "nueva");
  make_marked_database(previous_database_path(file), "vieja");
  std::ofstream(file.string() + ".incoming") << "a medias";
  std::ofstream(dir / "respaldo_20250101_000000.db") << "copia";
  forget_replaced_database(file);
  EXPECT_FALSE(fs::exists(previous_database_path(file)));
  EXPECT_FALSE(fs::exists(file.string() + ".incoming"));
  EXPECT_EQ(testing::meta_in_file(file, "marca"), "nueva");
  EXPECT_TRUE(fs::exists(dir / "respaldo_20250101_000000.db"));
}

// What a swap's mark tells the start: marked, a previous file that is
// another file may be the data last said to be in use, and is kept aside;
// one that is the active file under a second name (a swap cut off before its
// rename) is nothing to keep; unmarked, the swap finished or went back.
TEST(ForgetReplacedDatabase, KeepsThePreviousFileOnlyWhileItsSwapIsMarked) {
  enum class Previous { SecondName, OtherFile };
  struct Case {
    const char* label;
    Previous previous;
    bool marked;
    bool kept;
  };
  const Case cases[] = {
      {"marked, other file", Previous::OtherFile, true, true},
      {"marked, second name", Previous::SecondName, true, false},
      {"unmarked, other file", Previous::OtherFile, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const fs::path file = dir / "merquelia.db";
    const fs::path aside = file.string() + ".sin-confirmar-1";
    make_marked_database(file, "nueva");
    if (c.previous == Previous::OtherFile) make_marked_database(previous_database_path(file), "vieja");
    if (c.previous == Previous::SecondName) fs::create_hard_link(file, previous_database_path(file));
    if (c.marked) std::ofstream(file.string() + ".swapping") << "x";
    testing::LogCapture log;
    const auto notice = forget_replaced_database(file);
    EXPECT_EQ(notice.has_value(), c.kept);
    EXPECT_EQ(log.messages().size(), c.kept ? 1u : 0u);
    EXPECT_FALSE(fs::exists(previous_database_path(file)));
    EXPECT_FALSE(fs::exists(file.string() + ".swapping"));
    EXPECT_EQ(fs::exists(aside), c.kept);
    if (c.kept) EXPECT_EQ(testing::meta_in_file(aside, "marca"), "vieja");
    EXPECT_EQ(testing::meta_in_file(file, "marca"), "nueva");
  }
}

}  // namespace
}  // namespace mq::database_files
