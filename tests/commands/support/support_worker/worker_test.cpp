// The support worker: its schedule on a scripted clock, the purge of old
// snapshot files, its database work through the command gate, and a real
// worker thread that registers the key, runs its first cycle and never holds
// up the end of the program; the crash report filed at its start.
#include "commands/support/support_worker/worker.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "core/db/database.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"
#include "remote_support/support_keys.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::support_worker {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Steady = std::chrono::steady_clock;
using testing::FakeReply;

constexpr std::uint8_t kPendingRequest = remote_support::kCloudRequestsSupport;
constexpr std::uint8_t kReportDelivered = remote_support::kSupportReport;

// Wakes at the given offsets from the start; a wake later than the deadline
// lets the deadline pass first.
struct Wake {
  seconds at;
  std::uint8_t reasons;
};

// The offsets of the cycles run, up to `until`.
std::vector<seconds> cycles_for(const std::vector<Wake>& wakes, seconds until) {
  const Steady::time_point start{std::chrono::hours(5000)};
  Steady::time_point now = start;
  std::deque<Wake> left(wakes.begin(), wakes.end());
  std::vector<seconds> ran;
  WorkerLoop loop;
  loop.now = [&] { return now; };
  loop.stopping = [] { return false; };
  loop.cycle = [&]() -> std::optional<std::string> {
    ran.push_back(std::chrono::duration_cast<seconds>(now - start));
    return "Sin conexión para revisar solicitudes de soporte.";
  };
  loop.wait = [&](Steady::time_point deadline) -> std::optional<std::uint8_t> {
    if (!left.empty() && start + left.front().at <= deadline) {
      now = start + left.front().at;
      const auto reasons = left.front().reasons;
      left.pop_front();
      return reasons;
    }
    if (deadline > start + until) return std::nullopt;
    now = deadline;
    return 0;
  };
  run_worker_loop(loop);
  return ran;
}

TEST(SupportWorkerSchedule, CyclesRunAtOnceDailyAndOnWakes) {
  const seconds day{86'400};
  struct Case {
    const char* label;
    std::vector<Wake> wakes;
    seconds until;
    std::vector<seconds> cycles;
  };
  const Case cases[] = {
      {"no wake: daily", {}, 3 * day, {seconds(0), day, 2 * day, 3 * day}},
      {"pending request at once", {{seconds(10), kPendingRequest}}, seconds(100), {seconds(0), seconds(10)}},
      {"report within 600 s dropped", {{seconds(599), kReportDelivered}}, seconds(1000), {seconds(0)}},
      {"report at 600 s", {{seconds(600), kReportDelivered}}, seconds(1000), {seconds(0), seconds(600)}},
      {"dropped report is not kept for later",
       {{seconds(100), kReportDelivered}, {seconds(700), 0}},
       seconds(1000),
       {seconds(0)}},
      {"both reasons in one wake", {{seconds(5), kPendingRequest | kReportDelivered}}, seconds(100),
       {seconds(0), seconds(5)}},
      {"a wake moves the daily deadline",
       {{seconds(1000), kPendingRequest}},
       day + seconds(1000),
       {seconds(0), seconds(1000), day + seconds(1000)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cycles_for(c.wakes, c.until), c.cycles);
  }
}

TEST(SupportWorkerSchedule, ReasonsSetWhileBusyAreTakenInOneExchange) {
  (void)remote_support::take();
  remote_support::set_bit(kPendingRequest);
  remote_support::set_bit(kReportDelivered);
  EXPECT_EQ(remote_support::wait_and_take(std::chrono::milliseconds(0)), kPendingRequest | kReportDelivered);
  EXPECT_EQ(remote_support::take(), 0);
}

TEST(SupportWorkerPurge, OnlyDayOldUuidSnapshotsAreDeleted) {
  testing::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* name;
    seconds age;
    bool deleted;
  };
  const Case cases[] = {
      {"0b7d4f7e-62a4-4d3c-9a1e-3f5c2b8d9e01.db", seconds(86'401), true},
      {"0B7D4F7E-62A4-4D3C-9A1E-3F5C2B8D9E02.db", seconds(90'000), true},
      {"0b7d4f7e-62a4-4d3c-9a1e-3f5c2b8d9e03.db", seconds(86'000), false},
      {"0b7d4f7e-62a4-4d3c-9a1e-3f5c2b8d9e04.sqlite", seconds(90'000), false},
      {"snapshot.db", seconds(90'000), false},
      {"0b7d4f7e-62a4-4d3c-9a1e-3f5c2b8d9e05.db-journal", seconds(90'000), false},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / c.name;
    std::ofstream(file) << "x";
    fs::last_write_time(file, now - c.age);
  }
  purge_old_snapshots(dir.path());
  purge_old_snapshots(dir.path() / "missing");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!fs::exists(dir.path() / c.name), c.deleted);
  }
}

class SupportWorkerTest : public testing::AppFixture {
 protected:
  void sign_in() {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("UPDATE app_meta SET value = '" + cloud.base_url() + "' WHERE key = 'cloud_base_url'")
                    .ok());
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                          "user_name, user_email) VALUES (1, 41, 12, 'eyJ.worker.token', "
                          "'2026-01-01T00:00:00+00:00', 'U', 'u@x')")
                    .ok());
  }

  testing::FakeCloud cloud;
};

TEST_F(SupportWorkerTest, DatabaseWorkPassesTheGateAndEndsWithTheStop) {
  auto link = make_worker_link(app());
  {
    auto work = link->enter();
    ASSERT_TRUE(work);
    // A swap of the database file waits for the worker's work, here in vain.
    auto swap = app().gate.close_for_swap(std::chrono::milliseconds(0));
    ASSERT_FALSE(swap.ok());
    EXPECT_EQ(swap.error().message, "La base de datos está ocupada; intenta de nuevo en unos segundos.");
  }
  {
    auto swap = app().gate.close_for_swap(std::chrono::milliseconds(0));
    ASSERT_TRUE(swap.ok());
    EXPECT_FALSE(link->enter());  // refused while the file is swapped
  }
  const auto clock = link->snapshot_clock();
  const auto before = clock();
  EXPECT_LT(before, Steady::now() + std::chrono::hours(1));
  link->stop();
  link->stop();
  EXPECT_FALSE(link->enter());
  EXPECT_FALSE(link->cycle_env().context());
  // Every deadline of a snapshot under way has passed.
  EXPECT_GT(clock(), before + std::chrono::hours(24 * 300));
}

TEST_F(SupportWorkerTest, TheWorkerRegistersItsKeyRunsACycleAndNeverHoldsUpTheEnd) {
  sign_in();
  const fs::path folder = database().data_dir() / "support-snapshots";
  fs::create_directories(folder);
  const fs::path stale = folder / "7d1c4b2a-9e3f-4a5b-8c6d-0e1f2a3b4c5d.db";
  std::ofstream(stale) << "old";
  fs::last_write_time(stale, fs::file_time_type::clock::now() - seconds(90'000));
  cloud.script("POST", "/support/key", FakeReply::json(200, {{"registered", true}}));
  // The check stays unanswered while the program ends.
  cloud.script("POST", "/support/check", FakeReply::json(200, {{"request", nullptr}}).held());

  auto link = make_worker_link(app());
  app().add_stop_hook([link] { link->stop(); });
  start_worker_thread(link);
  ASSERT_TRUE(cloud.wait_for_requests(2));
  const auto requests = cloud.requests();
  EXPECT_EQ(requests[0].path, "/support/key");
  EXPECT_EQ(requests[1].path, "/support/check");
  EXPECT_FALSE(fs::exists(stale));
  auto entry = remote_support::support_key_for_company(database().data_dir(), 12);
  ASSERT_TRUE(entry.ok() && *entry);
  EXPECT_TRUE((*entry)->confirmed);
  EXPECT_EQ(requests[0].json()["key"], (*entry)->key);
  // The second request is the first cycle's, so it carries the key now
  // confirmed instead of the token.
  EXPECT_EQ(requests[1].header("x-desktop-support-key"), (*entry)->key);

  EXPECT_TRUE(app().shut_down());
  cloud.release();
  EXPECT_TRUE(link->for_test_wait_ended(std::chrono::seconds(30)));
  EXPECT_EQ(cloud.requests().size(), 2u);
}

TEST_F(SupportWorkerTest, TheStartFilesAGrownCrashLogOnceAndOnlyThroughTheGate) {
  sign_in();
  support::for_test_run_report_tasks_here(&database());
  cloud.script("POST", "/support/key", FakeReply::json(200, {{"registered", true}}));
  cloud.script("POST", "/support/error-report", FakeReply::json(200, {{"accepted", true}}));
  testing::TempDir logs;
  const fs::path crash = logs.path() / "crash.log";
  const auto crash_reports = [&] {
    std::size_t n = 0;
    for (const auto& r : cloud.requests("POST", "/support/error-report")) n += r.json().at("trigger") == "crash";
    return n;
  };
  WorkerLink link(app().database, &app().gate, database().data_dir(), logs.path());

  std::ofstream(crash, std::ios::binary) << "[t1] panic\n";
  start_worker(link);
  EXPECT_EQ(crash_reports(), 0u) << "the first stamp only records";

  std::ofstream(crash, std::ios::app | std::ios::binary) << "[t2] panic again\n";
  {
    // A swap under way: the worker does no database work, so nothing is stamped.
    auto swap = app().gate.close_for_swap(std::chrono::milliseconds(0));
    ASSERT_TRUE(swap.ok());
    start_worker(link);
  }
  EXPECT_EQ(crash_reports(), 0u);

  start_worker(link);
  EXPECT_EQ(crash_reports(), 1u);
  start_worker(link);
  EXPECT_EQ(crash_reports(), 1u) << "the same log is not news";
  support::for_test_run_report_tasks_here(nullptr);
}

}  // namespace
}  // namespace mq::support_worker
