// The push killed with SIGKILL in the headless program at unplanned
// moments (while it prepares, while its request is out, while it confirms
// the answer): once the queue is drained every event is applied once, with
// the cloud's one id for it, and no row or payload is lost or changed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <map>
#include <random>

#include "commands/sync/outbox_push/push_fixture.hpp"

extern char** environ;

namespace mq::testing {
namespace {

class PushKillTest : public PushFixture {
 protected:
  // The data folder's database, opened beside the child.
  std::filesystem::path database_file() const {
    return home().path() / "data" / "com.merquelia.desktop.offline" / "merquelia.db";
  }
  pid_t spawn_push() {
    std::vector<std::string> args = {MQ_HEADLESS_BIN, "invoke", "sync_pending_events"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // One value of the file, read on a connection of the test's own.
  std::int64_t file_count(const std::string& sql) {
    sqlite3* raw = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(database_file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(raw, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int64(st, 0);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return value;
  }
  void file_exec(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database_file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  std::map<std::string, std::string> file_rows(const std::string& sql) {
    std::map<std::string, std::string> rows;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(database_file().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return rows;
  }
  static void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Kills the child once `reached` holds, after `extra` more looks; a child
  // that ends first is only reaped.
  template <class F>
  static void kill_when(pid_t pid, F reached, int extra) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (!reached()) continue;
      for (int i = 0; i < extra && ::waitpid(pid, &status, WNOHANG) == 0; ++i) (void)reached();
      kill_and_reap(pid);
      return;
    }
  }
  static int reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(PushKillTest, EveryEventAppliedOnceAfterKills) {
  constexpr int kClients = 30;
  for (int i = 0; i < kClients; ++i) {
    const std::string id = fmt::format("kc-{:02}", i);
    add_client(id.c_str(), std::nullopt, "Cliente", "0912345678");
    queue_row({.id = "ke-" + id, .type = "client.created", .entity = id,
               .payload = fmt::format(R"({{"client":{{"n":{},"total":1.50}}}})", i),
               .created_at = fmt::format("2026-05-01T10:00:{:02}+00:00", i)});
  }
  const auto stored_before = [&] {
    std::map<std::string, std::string> rows;
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT event_id, payload_hash || ' ' || payload_json FROM sync_events");
    while (st->step().value()) rows[st->text(0)] = st->text(1);
    return rows;
  }();
  end_program();

  std::mt19937 random(20260501);
  SCOPED_TRACE("seed 20260501");
  // While its request is out.
  for (int round = 0; round < 2; ++round) {
    cloud.hold_again();
    cloud.route("POST", "/push", [this](const RecordedRequest& request) {
      return FakeReply::json(200, model.answer(request.json())).held();
    });
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const std::size_t before = cloud.requests().size();
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(cloud.wait_for_requests(before + 1, std::chrono::seconds(60)));
    kill_and_reap(pid);
    cloud.release();
  }
  // Once it has reserved its batch (while it sends), and while it confirms
  // the answer: each after a random number of further looks at the file.
  cloud.route("POST", "/push", [this](const RecordedRequest& request) {
    return FakeReply::json(200, model.answer(request.json()));
  });
  for (int round = 0; round < 4; ++round) {
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const std::int64_t applied = file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'");
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    const int extra = std::uniform_int_distribution<int>(0, 12)(random);
    if (round % 2 == 0) {
      kill_when(pid, [&] {
        return file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'pending' AND next_retry_at IS NOT NULL") >
               0;
      }, extra);
    } else {
      kill_when(pid, [&] {
        return file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'") > applied;
      }, extra);
    }
  }
  // Drained by whole runs, each lease aged in the file first.
  for (int run = 0; run < 6 && file_count("SELECT COUNT(*) FROM sync_events WHERE status <> 'applied'") > 0; ++run) {
    file_exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
    const pid_t pid = spawn_push();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(reap(pid), 0);
  }

  // Two batches sent twice at least: once into the kills, once to be applied.
  EXPECT_GE(cloud.requests("POST", "/push").size(), 4u);
  EXPECT_EQ(file_count("SELECT COUNT(*) FROM sync_events"), kClients);
  EXPECT_EQ(file_count("SELECT COUNT(*) FROM sync_events WHERE status = 'applied'"), kClients);
  const auto stored_after = file_rows("SELECT event_id, payload_hash || ' ' || payload_json FROM sync_events");
  EXPECT_EQ(stored_after, stored_before);
  const auto event_ids = file_rows("SELECT event_id, remote_id FROM sync_events");
  const auto client_ids = file_rows("SELECT local_id, remote_id || ' ' || sync_status FROM clients_local WHERE "
                                    "local_id LIKE 'kc-%'");
  const auto mappings = file_rows("SELECT local_id, group_concat(remote_id) FROM remote_mappings WHERE entity_type "
                                  "= 'client' GROUP BY local_id");
  ASSERT_EQ(mappings.size(), static_cast<std::size_t>(kClients));
  for (int i = 0; i < kClients; ++i) {
    const std::string id = fmt::format("kc-{:02}", i);
    const std::string remote = std::to_string(model.remote_id_of("ke-" + id));
    EXPECT_EQ(event_ids.at("ke-" + id), remote) << id;
    EXPECT_EQ(client_ids.at(id), remote + " synced") << id;
    EXPECT_EQ(mappings.at(id), remote) << id;
    EXPECT_GE(model.received()["ke-" + id], 1) << id;
  }
}

}  // namespace
}  // namespace mq::testing
