// Processes killed at random moments while they copy the live database and
// while they swap a restored file in: whatever moment the kill hits, the next
// start finds a whole database holding either the old or the new content
// (and, for a swap cut off after its rename, keeps the other one aside), and
// a copy is either absent or whole. The workers are forked by a small
// program (tests/programs/swap_kill_child.cpp) and report each point of their
// work; the kills are placed by a seeded generator counting those reports,
// never by the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>

#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/migrate.hpp"
#include "support/database_files.hpp"
#include "support/kill_server.hpp"
#include "database_files/database_file.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

// A few hundred kills in all; each restore kill is followed by a start on
// the folder it left, with an integrity check of the whole schema.
constexpr int kRestoreKills = 100;
constexpr int kCopyKills = 150;

// Orders one worker, lets it report `count` points of its work (fewer when
// it ends first), kills it and waits until it is gone. True when the kill
// ended it.
bool kill_worker_after(testing::KillServer& server, int count) {
  if (!server.order('g')) return false;
  const pid_t worker = server.next_pid();
  if (worker <= 0) return false;
  for (int seen = 0; seen < count && server.next_progress() == 'p'; ++seen) {
  }
  ::kill(worker, SIGKILL);
  if (!server.order('w')) return false;
  char byte = 0;
  while ((byte = server.next_progress()) == 'p') {
  }
  return byte == 'd';
}

std::vector<std::string> content_of(db::Conn& c) {
  std::vector<std::string> out = testing::rows(c, "SELECT key, value FROM app_meta ORDER BY key");
  for (auto& row : testing::rows(c, "SELECT local_id FROM sales ORDER BY local_id")) out.push_back("sale " + row);
  return out;
}

// The children's folder. Files in memory where the system offers it: a kill
// ends a process the same way on any file system, and the flushes to disk a
// few thousand copies and swaps make would cost more than all the rest.
class KillScratch {
 public:
  KillScratch() {
    std::error_code ec;
    const fs::path shared_memory = "/dev/shm";
    const fs::path root =
        fs::is_directory(shared_memory, ec) && ::access(shared_memory.c_str(), W_OK) == 0 ? shared_memory
                                                                                        : fs::temp_directory_path();
    std::string pattern = (root / "mq-kill-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_path = pattern;
  }
  ~KillScratch() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  KillScratch(const KillScratch&) = delete;
  KillScratch& operator=(const KillScratch&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

class SwapKillTest : public ::testing::Test {
 protected:
  KillScratch m_scratch;
  const fs::path& m_dir = m_scratch.path();
};

class SwapKillRestoreTest : public SwapKillTest {
 protected:
  // A migrated database file with a marker and `sales` sales of its own.
  fs::path source(const std::string& name, int sales) {
    const fs::path file = m_dir / (name + ".db");
    EXPECT_TRUE(copy_live_database(m_migrated.db(), file).ok());
    auto conn = db::open_connection(file);
    EXPECT_TRUE(conn.ok());
    testing::exec(*conn.value(), "INSERT OR REPLACE INTO app_meta VALUES ('marca', '" + name + "', 'x');"
                                 "INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-kill', 'x');");
    for (int n = 0; n < sales; ++n) {
      testing::exec(*conn.value(), "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, "
                                   "created_at, updated_at, grand_total, paid_amount) VALUES ('" +
                                       name + "-" + std::to_string(n) + "', 1, 5, 1, 0, 'd', 'c', 'u', 1, 1)");
    }
    conn.value().reset();
    // Its stored schema check made true for this file, so that a start on it
    // takes the short way, as on any file the program has opened before.
    auto opened = db::open_database(file, m_dir);
    EXPECT_TRUE(opened.ok() && db::migrate(*opened.value()).ok());
    opened.value().reset();
    testing::database_files_detail::RawDb(file).exec("PRAGMA journal_mode=DELETE");
    return file;
  }

  testing::MigratedDbFile m_migrated;
};

TEST_F(SwapKillRestoreTest, ARestoreKilledAnywhereLeavesTheOldOrTheNewDatabaseWhole) {
  const fs::path old_file = source("vieja", 0);
  const fs::path new_file = source("nueva", 3);
  const fs::path active = m_dir / "datos" / "merquelia.db";
  fs::create_directories(active.parent_path());
  fs::copy_file(old_file, active);
  std::vector<std::string> old_content, new_content;
  for (const auto& [file, content] : {std::pair{old_file, &old_content}, std::pair{new_file, &new_content}}) {
    auto conn = db::open_connection(file);
    ASSERT_TRUE(conn.ok());
    *content = content_of(*conn.value());
  }

  testing::KillServer server({MQ_SWAP_KILL_CHILD_BIN, "restore", active.string(), old_file.string(),
                              new_file.string(), "20261219"});
  ASSERT_TRUE(server.started());
  std::mt19937 rng(20261219);
  int saw_old = 0, saw_new = 0, unconfirmed = 0;
  for (int kill = 0; kill < kRestoreKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    ASSERT_TRUE(kill_worker_after(server, static_cast<int>(rng() % 13) + 1)) << "the worker ended on its own";

    // The program's start on the folder the kill left.
    auto opened = open_active_database(active, active.parent_path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    if (kill % 10 == 0) {
      ASSERT_TRUE(db::migrate(*opened.value()).ok());
    }
    // Cut off after its rename, a swap neither finished nor went back: the
    // start keeps the file from before it aside, whole, and says so.
    const fs::path aside = active.string() + ".sin-confirmar-1";
    if (forget_replaced_database(active)) {
      ++unconfirmed;
      EXPECT_EQ(testing::integrity_of(aside), "ok");
      const auto kept = content_of(*db::open_connection(aside).value());
      EXPECT_TRUE(kept == old_content || kept == new_content);
      fs::remove(aside);
      for (const auto& companion : database_companions(aside)) fs::remove(companion);
    }
    EXPECT_FALSE(fs::exists(aside));
    {
      auto guard = opened.value()->lock();
      ASSERT_EQ(testing::value(guard.conn(), "PRAGMA integrity_check"), "ok");
      const auto content = content_of(guard.conn());
      if (content != old_content && content != new_content) {
        std::string diff;
        for (const auto& line : content) {
          if (std::find(new_content.begin(), new_content.end(), line) == new_content.end()) diff += "+" + line + "\n";
        }
        for (const auto& line : new_content) {
          if (std::find(content.begin(), content.end(), line) == content.end()) diff += "-" + line + "\n";
        }
        FAIL() << diff;
      }
      (content == old_content ? saw_old : saw_new)++;
    }
    opened.value().reset();
    // Nothing of the swap is left beside the active file: neither the kept
    // or staged file nor a log or journal of either.
    for (const auto& e : fs::directory_iterator(active.parent_path())) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with(active.filename().string() + ".")) << name;
    }
  }
  // The kills fell on both sides of the swaps, and inside them.
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
  EXPECT_GT(unconfirmed, 0);
}

// Whole, and its sales numbered 0, 1, 2, ... without a gap.
void expect_whole_prefix(const fs::path& file) {
  SCOPED_TRACE(file.string());
  EXPECT_EQ(testing::integrity_of(file), "ok");
  auto conn = db::open_connection(file);
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(testing::value(*conn.value(), "SELECT count(*) = coalesce(max(n) + 1, 0) FROM ventas"), "1");
}

TEST_F(SwapKillTest, ACopyKilledAnywhereLeavesTheDatabaseAndTheCopyWhole) {
  const fs::path active = m_dir / "copias" / "activa.db";
  const fs::path copy = m_dir / "copias" / "respaldo.db";
  fs::create_directories(active.parent_path());
  {
    auto conn = db::open_connection(active);
    ASSERT_TRUE(conn.ok());
    testing::exec(*conn.value(), "CREATE TABLE ventas (n INTEGER PRIMARY KEY, nota TEXT DEFAULT (hex(randomblob(300))))");
  }
  testing::KillServer server({MQ_SWAP_KILL_CHILD_BIN, "copy", active.string(), copy.string()});
  ASSERT_TRUE(server.started());
  std::mt19937 rng(1219);
  for (int kill = 0; kill < kCopyKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    ASSERT_TRUE(kill_worker_after(server, static_cast<int>(rng() % 6) + 1)) << "the worker ended on its own";
    expect_whole_prefix(active);
    if (fs::exists(copy)) expect_whole_prefix(copy);
    // What a killed copy leaves is its own temporary file, never the copy;
    // the next start removes it.
    remove_interrupted_copies(active.parent_path());
    for (const auto& e : fs::directory_iterator(active.parent_path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "activa.db" || name == "respaldo.db" || name.starts_with("activa.db-")) << name;
    }
  }
  auto conn = db::open_connection(active);
  ASSERT_TRUE(conn.ok());
  EXPECT_GT(std::stoi(testing::value(*conn.value(), "SELECT count(*) FROM ventas")), kCopyKills / 2);
}

}  // namespace
}  // namespace mq::database_files
