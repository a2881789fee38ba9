// The database copy for support through the command road: one committed
// state of the live database in a private folder, named by the local second,
// the folder opened, and the folder's failure worded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/app_fixture.hpp"
#include "support/database_files.hpp"
#include "support/opener_recorder.hpp"

namespace mq::diagnostics {
namespace {

namespace fs = std::filesystem;

class ExportDatabaseDiagnosticsTest : public testing::AppFixture {
 protected:
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  void set_marker(const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('diag_marker', '" + value +
                          "', 'x')")
                    .ok());
  }
  static unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  testing::OpenerRecorder m_opener;
};

TEST_F(ExportDatabaseDiagnosticsTest, TheCopyIsAPrivateCheckedStateOfTheLiveDatabase) {
  set_marker("first");
  time::for_test_set_now(*time::parse_rfc3339("2026-01-14T09:30:05.400Z"));
  auto answer = call("export_database_diagnostics");
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string name = json::parse(answer.json).value().get<std::string>();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(respaldo_db_\d{8}_\d{6}\.db)"))) << name;
  const fs::path folder = database().data_dir() / "backups";
  const fs::path copy = folder / name;
  EXPECT_EQ(testing::integrity_of(copy), "ok");
  EXPECT_EQ(testing::meta_in_file(copy, "diag_marker"), "first");
  EXPECT_EQ(mode_of(copy), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(m_opener.opened(), std::vector<std::string>{folder.string()});

  // Within the same second the name repeats and the newer copy replaces it.
  set_marker("second");
  time::for_test_set_now(*time::parse_rfc3339("2026-01-14T09:30:05.900Z"));
  auto again = call("export_database_diagnostics");
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(json::parse(again.json).value().get<std::string>(), name);
  EXPECT_EQ(testing::meta_in_file(copy, "diag_marker"), "second");
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with("respaldo_db_") && file.ends_with(".db")) copies.push_back(file);
  }
  EXPECT_EQ(copies, std::vector<std::string>{name});
}

TEST_F(ExportDatabaseDiagnosticsTest, AFolderThatCannotBeMadeIsWorded) {
  std::ofstream(database().data_dir() / "backups") << "a file in the folder's place";
  auto answer = call("export_database_diagnostics");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json).value().get<std::string>().rfind("Error creando carpeta de respaldos: ", 0), 0u)
      << answer.json;
  EXPECT_TRUE(m_opener.opened().empty());
}

}  // namespace
}  // namespace mq::diagnostics
