// The consistent copy of the live database, on the started program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"
#include "platform/file_sync.hpp"
#include "support/database_files.hpp"
#include "support/file_text.hpp"
#include "database_files/database_file.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

class CopyLiveDatabaseTest : public testing::AppFixture {};

TEST_F(CopyLiveDatabaseTest, TheCopyHoldsTheCommittedStateInA0600FileThatReplacesAnOldOne) {
  {
    auto guard = database().lock();
    testing::exec(guard.conn(), "INSERT INTO app_meta VALUES ('marca_copia', 'primera', 'x')");
  }
  const fs::path target = home() / "copia.db";
  std::ofstream(target) << "una copia anterior";
  ASSERT_TRUE(copy_live_database(database(), target).ok());
  EXPECT_EQ(testing::integrity_of(target), "ok");
  EXPECT_EQ(testing::meta_in_file(target, "marca_copia"), "primera");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    auto copy = db::open_connection(target);
    ASSERT_TRUE(copy.ok());
    auto guard = database().lock();
    EXPECT_EQ(testing::dump(*copy.value()), testing::dump(guard.conn()));
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(home().path())) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ::testing::Not(::testing::Contains(::testing::HasSubstr(".tmp"))));
}

// A copy, however large the file, leaves the writer to the till: it is made
// while a write is open there, and holds what was committed before it.
TEST_F(CopyLiveDatabaseTest, TheCopyIsMadeBesideAnOpenWriteAndLeavesItOut) {
  {
    auto guard = database().lock();
    testing::exec(guard.conn(), "INSERT INTO app_meta VALUES ('marca_copia', 'guardada', 'x')");
  }
  const fs::path target = home() / "copia.db";
  std::optional<db::Guard> writer = database().lock();
  testing::exec(writer->conn(), "BEGIN IMMEDIATE; UPDATE app_meta SET value = 'a medias' WHERE key = 'marca_copia'");
  auto copied = std::async(std::launch::async, [&] { return copy_live_database(database(), target); });
  const auto waited = copied.wait_for(std::chrono::seconds(60));
  testing::exec(writer->conn(), "COMMIT");
  writer.reset();
  EXPECT_EQ(waited, std::future_status::ready) << "esperó a la conexión que escribe";
  const auto answer = copied.get();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(testing::meta_in_file(target, "marca_copia"), "guardada");
}

// The copy passes every page through a read connection whose cache it
// narrows for that while: the connection goes back to the other reads with
// its usual cache, or every later search would read from the disk.
TEST_F(CopyLiveDatabaseTest, TheReadConnectionThatCopiedGoesBackWithItsUsualCache) {
  ASSERT_TRUE(copy_live_database(database(), home() / "copia.db").ok());
  // Every idle read connection at once: the copy's is among them.
  std::vector<db::Guard> readers;
  for (std::size_t i = 0; i < db::Database::kIdleReadConnections; ++i) {
    auto read = database().read();
    ASSERT_TRUE(read.ok()) << read.error().message;
    readers.push_back(std::move(read).value());
    const auto cache = db::query_value<std::int64_t>(readers.back().conn(), "cache_size", "PRAGMA cache_size");
    ASSERT_TRUE(cache.ok()) << cache.error().message;
    EXPECT_EQ(cache->value_or(0), -db::kReaderCacheKib) << "lectura " << i;
  }
}

TEST_F(CopyLiveDatabaseTest, AFailedCopyLeavesNothing) {
  auto copied = copy_live_database(database(), home() / "no_existe" / "copia.db");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().message, "no se pudo abrir la copia: el archivo o la carpeta no existe.");
  EXPECT_FALSE(fs::exists(home() / "no_existe"));
}

// The flush and the rename go through the platform's file steps, so each
// fails as a full disk would and the old copy stays whole.
TEST_F(CopyLiveDatabaseTest, EachFileStepThatFailsLeavesTheOldCopy) {
  const fs::path target = home() / "copia.db";
  std::ofstream(target) << "una copia anterior";
  platform::FileFaults counted;
  platform::for_test_arm_file_faults(&counted);
  ASSERT_TRUE(copy_live_database(database(), target).ok());
  platform::for_test_arm_file_faults(nullptr);
  ASSERT_EQ(counted.steps, 2);
  for (int n = 1; n <= counted.steps; ++n) {
    SCOPED_TRACE(n);
    std::ofstream(target, std::ios::trunc) << "una copia anterior";
    platform::FileFaults faults{.fail_at = n};
    platform::for_test_arm_file_faults(&faults);
    auto copied = copy_live_database(database(), target);
    platform::for_test_arm_file_faults(nullptr);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().message, "el disco está lleno; libera espacio e intenta de nuevo.");
    EXPECT_THAT(faults.failed, ::testing::StartsWith(n == 1 ? "sync " : "rename " + target.string()));
    EXPECT_EQ(testing::file_text(target), "una copia anterior");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(home().path())) left.push_back(e.path().filename().string());
    EXPECT_THAT(left, ::testing::Not(::testing::Contains(::testing::HasSubstr(".tmp"))));
  }
}

}  // namespace
}  // namespace mq::database_files
