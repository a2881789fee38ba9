// The read connections beside the writer: each read hold is one state, the
// writer and other reads go on beside it, the connections follow the file
// through an exchange and a release, plan with the program's statistics, and
// the fault seam armed on the writer reaches them.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/planner_statistics.hpp"
#include "support/failing_statement.hpp"

namespace mq::db {
namespace {

using testing::MigratedDbFile;
using testing::value;

constexpr const char* kMarks = "SELECT group_concat(value, ',') FROM (SELECT value FROM app_meta "
                               "WHERE key LIKE 'mark_%' ORDER BY key)";

void mark(Database& db, const std::string& name) {
  testing::exec(db, "INSERT INTO app_meta (key, value, updated_at) VALUES ('mark_" + name + "', '" + name + "', 'x')");
}

std::string read_marks(Database& db) {
  auto held = db.read();
  if (!held.ok()) return "<error: " + held.error().message + ">";
  return value(held->conn(), kMarks);
}

// How many descriptors of this process have `file` open.
int opened_by_us(const std::filesystem::path& file) {
  int count = 0;
  const auto wanted = std::filesystem::weakly_canonical(file);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code failed;
    const auto target = std::filesystem::read_symlink(entry.path(), failed);
    if (!failed && target == wanted) ++count;
  }
  return count;
}

TEST(ReadConnections, AHoldIsOneStateBesideTheWriterAndTheReadsAfterACommitSeeIt) {
  MigratedDbFile file;
  Database& db = file.db();
  mark(db, "a");
  auto first = std::make_unique<Result<Guard>>(db.read());
  ASSERT_TRUE(first->ok()) << first->error().message;
  EXPECT_EQ(value((*first)->conn(), kMarks), "a");

  // The writer commits while the hold reads; the hold keeps its state, a
  // read begun after the commit sees it, on a connection of its own.
  mark(db, "b");
  EXPECT_EQ(value((*first)->conn(), kMarks), "a");
  {
    auto second = db.read();
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second->conn().raw(), (*first)->conn().raw());
    EXPECT_EQ(value(second->conn(), kMarks), "a,b");
    // A read refuses to write, whichever way it tries.
    EXPECT_FALSE(second->conn().exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('x', 'x', 'x')").ok());
    EXPECT_FALSE(second->begin_immediate().ok());
    auto nested = second->begin_read();
    ASSERT_TRUE(nested.ok());
    EXPECT_TRUE(nested->commit("").ok());
    EXPECT_TRUE(second->conn().in_transaction());
  }
  EXPECT_TRUE(db.for_test_try_lock().has_value());
  first.reset();
  // The connections come back for the next reads, each its own state again.
  mark(db, "c");
  EXPECT_EQ(read_marks(db), "a,b,c");
}

TEST(ReadConnections, ReadsFollowTheFileThroughAnExchangeAndARelease) {
  MigratedDbFile old_file;
  MigratedDbFile new_file;
  Database& db = old_file.db();
  mark(db, "old");
  mark(new_file.db(), "new");
  const std::filesystem::path old_path = db.lock().conn().file_name();
  const std::filesystem::path new_path = new_file.lock().conn().file_name();
  ASSERT_TRUE(release_database_file(new_file.db()).ok());

  EXPECT_EQ(read_marks(db), "old");
  // One read stays out across the exchange (none of its state taken yet:
  // the exchange folds the log in); the idle one is closed by it, the one
  // out when it comes back.
  auto out = std::make_unique<Result<Guard>>(db.read());
  ASSERT_TRUE(out->ok());
  ASSERT_TRUE(reopen_database(db, new_path).ok());
  EXPECT_EQ(read_marks(db), "new");
  out.reset();
  EXPECT_EQ(opened_by_us(old_path), 0);
  EXPECT_EQ(read_marks(db), "new");

  // Let go of: nothing reads the file, which can be moved.
  ASSERT_TRUE(release_database_file(db).ok());
  EXPECT_EQ(opened_by_us(new_path), 0);
  EXPECT_NE(read_marks(db).find("la base de datos no pudo hacer la consulta"), std::string::npos);
}

// The pages the writer's cache holds now, in KiB.
std::int64_t writer_cache_kib(Database& db) {
  int used = 0;
  int highest = 0;
  sqlite3_db_status(db.lock().conn().raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
  return used / 1024;
}

std::int64_t cache_bound_kib(Conn& c) { return -std::stoll(value(c, "PRAGMA cache_size")); }

// A till's writer keeps a narrow cache, a reader a wide one; a bulk job
// widens the writer for its run and gives the room back when it ends, and
// the writer opened on another file is narrow too.
TEST(ReadConnections, TheWriterKeepsANarrowCacheThatABulkJobWidensForItsRun) {
  MigratedDbFile file;
  MigratedDbFile other;
  Database& db = file.db();
  EXPECT_EQ(cache_bound_kib(db.lock().conn()), kWriterCacheKib);
  {
    auto held = db.read();
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(cache_bound_kib(held->conn()), kReaderCacheKib);
  }
  ASSERT_LT(kWriterCacheKib, kReaderCacheKib);

  // Rows of twice the narrow bound, read whole by the writer within the job.
  testing::exec(db, "CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < " + std::to_string(kWriterCacheKib * 2 / 3) + ") INSERT INTO bulk SELECT randomblob(3000) FROM n");
  {
    auto wide = widen_writer_cache(db);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(cache_bound_kib(db.lock().conn()), kReaderCacheKib);
    EXPECT_EQ(value(db.lock().conn(), "SELECT count(length(b)) FROM bulk"), std::to_string(kWriterCacheKib * 2 / 3));
    EXPECT_GT(writer_cache_kib(db), kWriterCacheKib);
  }
  EXPECT_EQ(cache_bound_kib(db.lock().conn()), kWriterCacheKib);
  EXPECT_LE(writer_cache_kib(db), kWriterCacheKib + kWriterCacheKib / 8);

  const std::filesystem::path other_path = other.lock().conn().file_name();
  ASSERT_TRUE(release_database_file(other.db()).ok());
  ASSERT_TRUE(reopen_database(db, other_path).ok());
  EXPECT_EQ(cache_bound_kib(db.lock().conn()), kWriterCacheKib);
}

std::int64_t cache_used_kib(Conn& c) {
  int used = 0;
  int highest = 0;
  sqlite3_db_status(c.raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
  return used / 1024;
}

// Two reads side by side fill two readers' caches. Back in the pool, the
// reader returned last keeps its pages for the next read; the one beneath
// it, taken only beside that one, holds none while it waits.
TEST(ReadConnections, OnlyTheReaderTakenNextKeepsItsPagesWhileIdle) {
  MigratedDbFile file;
  Database& db = file.db();
  testing::exec(db, "CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 600) INSERT INTO bulk SELECT randomblob(3000) FROM n");
  constexpr const char* kReadAll = "SELECT count(length(b)) FROM bulk";
  constexpr std::int64_t kFilled = 1024;  // of about 2 MiB read
  // Both filled, then returned: the one given back last is on top.
  const auto fill_two = [&](bool first_back_first) {
    std::optional<Result<Guard>> one(db.read());
    std::optional<Result<Guard>> two(db.read());
    ASSERT_TRUE((*one).ok() && (*two).ok());
    ASSERT_NE((*one)->conn().raw(), (*two)->conn().raw());
    for (auto* held : {&*one, &*two}) {
      EXPECT_EQ(value((*held)->conn(), kReadAll), "600");
      EXPECT_GT(cache_used_kib((*held)->conn()), kFilled);
    }
    if (first_back_first) one.reset();
    two.reset();
    one.reset();
  };
  for (const bool first_back_first : {false, true}) {
    SCOPED_TRACE(first_back_first);
    fill_two(first_back_first);
    auto next = db.read();
    auto beside = db.read();
    ASSERT_TRUE(next.ok() && beside.ok());
    EXPECT_GT(cache_used_kib(next->conn()), kFilled) << "the reader taken next lost the pages it may serve";
    EXPECT_LT(cache_used_kib(beside->conn()), 64) << "the reader beneath kept its pages while idle";
    // The one beside fills again and reads as before.
    EXPECT_EQ(value(beside->conn(), kReadAll), "600");
  }
}

int keep_analysis(unsigned, void* context, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql != nullptr && std::string_view(sql).find("ANALYZE") != std::string_view::npos) {
    *static_cast<int*>(context) += 1;
  }
  return 0;
}

std::string plan_of(Conn& c, const std::string& sql) {
  std::string plan;
  for (const auto& line : testing::rows(c, "EXPLAIN QUERY PLAN " + sql)) plan += line + "\n";
  return plan;
}

TEST(ReadConnections, EveryReaderPlansWithTheStatisticsTheProgramWroteWithoutAnalysingAnything) {
  MigratedDbFile file;
  Database& db = file.db();
  testing::exec(db, "CREATE TABLE scratch_pairs (a, b); CREATE INDEX scratch_by_a ON scratch_pairs (a);"
           "CREATE INDEX scratch_by_b ON scratch_pairs (b)");
  const std::string query = "SELECT * FROM scratch_pairs WHERE a = 1 AND b = 1";
  std::vector<StatisticsRow> rows;
  {
    auto g = db.lock();
    rows = shop_statistics(g.conn()).value();
  }
  int analyses = 0;
  for (const auto& [narrow, wide] : {std::array<const char*, 2>{"scratch_by_a", "scratch_by_b"},
                                     std::array<const char*, 2>{"scratch_by_b", "scratch_by_a"}}) {
    SCOPED_TRACE(narrow);
    // An idle reader of the earlier figures, which the renewal closes.
    EXPECT_TRUE(db.read().ok());
    std::vector<StatisticsRow> chosen = rows;
    for (StatisticsRow& row : chosen) {
      if (row.index == narrow) row.stat = "1000000 1";
      if (row.index == wide) row.stat = "1000000 500000";
    }
    {
      auto g = db.lock();
      sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &keep_analysis, &analyses);
      ASSERT_TRUE(replace_statistics(g.conn(), chosen).ok());
      sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
      EXPECT_NE(plan_of(g.conn(), query).find(narrow), std::string::npos) << plan_of(g.conn(), query);
    }
    db.renew_read_connections();
    auto reader = db.read();
    ASSERT_TRUE(reader.ok());
    EXPECT_NE(plan_of(reader->conn(), query).find(narrow), std::string::npos) << plan_of(reader->conn(), query);
  }
  EXPECT_EQ(analyses, 0);
}

TEST(ReadConnections, TheFaultSeamArmedOnTheWriterFailsTheReadersSteps) {
  MigratedDbFile file;
  Database& db = file.db();
  mark(db, "a");
  EXPECT_EQ(read_marks(db), "a");  // a reader opened before the seam is armed
  {
    testing::FailingStatement failing(db, "FROM app_meta");
    auto held = db.read();
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(value(held->conn(), kMarks), std::string("<error: ") + kWriteFaultMessage + ">");
    EXPECT_EQ(failing.failed_sql(), kMarks);
  }
  {
    testing::FailingStep failing(db, 1);
    auto held = db.read();
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().message, std::string("No se pudo empezar a leer la base de datos: ") + kWriteFaultMessage);
  }
  EXPECT_EQ(read_marks(db), "a");
}

}  // namespace
}  // namespace mq::db
