// The support-report store on its own file, on a clock the test sets: the
// once-a-day fingerprint, the daily cap and its reset at UTC midnight, the
// 64 KiB fit, the 7-day prune, damaged files set aside, the written form,
// threads queueing at once, and a writer killed before its rename.
#include "support_data/report_store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"
#include "platform/file_sync.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace mq::support_data {
namespace {

namespace fs = std::filesystem;

// 2026-01-31T00:00:00Z, a UTC midnight.
constexpr std::int64_t kMidnight = 1'769'817'600;

remote_support::SupportContext context_of(std::int64_t company, std::string device = "dev-a") {
  remote_support::SupportContext ctx;
  ctx.empresa_id = company;
  ctx.device_id = std::move(device);
  ctx.base_url = "https://cloud.test/api/";
  return ctx;
}

json::Json report_of(const std::string& fingerprint) {
  return json::Json{{"schema", "desktop.error_report.v1"}, {"fingerprint", fingerprint}, {"message", "m"}};
}

// Each test gets its own empty folder, since gtest builds a new fixture object per test. enqueue()
// turns an error into a test failure and NotQueued, so a test that expects an error calls
// enqueue_report_locked() itself.
class ReportStoreTest : public ::testing::Test {
 protected:
  fs::path data() const { return m_tmp.path(); }
  fs::path file() const { return data() / "support-reports.json"; }
  std::string file_text() const { return testing::file_text(file()); }
  void plant(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  Queueing enqueue(const remote_support::SupportContext& ctx, const json::Json& report, std::int64_t now) {
    auto queued = enqueue_report_locked(data(), ctx, report, now);
    EXPECT_TRUE(queued.ok());
    return queued.ok() ? *queued : Queueing::NotQueued;
  }
  testing::TempDir m_tmp;
};

TEST_F(ReportStoreTest, OneReportPerProblemAndInstallationInADay) {
  struct Step {
    const char* label;
    std::int64_t at;
    std::string device;
    Queueing expected;
  };
  // The steps share one store and depend on their order. The day is counted from the queued
  // report, not by calendar: the second step is already past midnight and still refused. That
  // refusal does not restart the count, or the last step, one second later, would be refused too.
  const Step steps[] = {
      {"first", kMidnight + 10, "dev-a", Queueing::Queued},
      {"again after 86,399 s", kMidnight + 10 + 86'399, "dev-a", Queueing::NotQueued},
      {"another device of the company", kMidnight + 10 + 86'399, "dev-b", Queueing::Queued},
      {"again after 86,400 s", kMidnight + 10 + 86'400, "dev-a", Queueing::Queued},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    EXPECT_EQ(enqueue(context_of(5, step.device), report_of("fp-1"), step.at), step.expected);
  }
}

TEST_F(ReportStoreTest, TheEleventhReportOfAUtcDayWaitsForMidnight) {
  const auto ctx = context_of(7);
  // Day number 20,487, three days after kMidnight, which is day 20,484; the counter's key is
  // therefore 7:dev-a:20487.
  const std::int64_t day = kMidnight + 86'400 * 3;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(enqueue(ctx, report_of("fp-" + std::to_string(i)), day + i), Queueing::Queued);
  }
  // fp-10 is new, so only the cap of ten can refuse it here. It is queued one second later, which
  // shows that a refused report leaves no fingerprint behind.
  EXPECT_EQ(enqueue(ctx, report_of("fp-10"), day + 86'399), Queueing::NotQueued);
  auto before = load_report_store(data());
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->daily.at("7:dev-a:" + std::to_string(day / 86'400)), 10u);
  EXPECT_EQ(enqueue(ctx, report_of("fp-10"), day + 86'400), Queueing::Queued);
  auto after = load_report_store(data());
  ASSERT_TRUE(after.ok());
  // The counter of the day before is gone and the new one starts at 1, while the queue keeps all
  // eleven reports: the cap limits what is added in a day, not what waits.
  EXPECT_EQ(after->daily, (std::map<std::string, std::uint32_t>{{"7:dev-a:" + std::to_string(day / 86'400 + 1), 1}}));
  EXPECT_EQ(after->queue.size(), 11u);
}

TEST_F(ReportStoreTest, PruningKeepsAWeekOfQueueAndADayOfFingerprints) {
  Store store;
  // The time passed below is 604,801, seven days and one second: the entries are 604,801, 604,800
  // and 604,796 seconds old, and only the first is over the week.
  store.queue = {Queued{"old", 0, 1, "d", "b", 1}, Queued{"week", 1, 1, "d", "b", 2}, Queued{"new", 5, 1, "d", "b", 3}};
  // A fingerprint exactly 86,400 seconds old is dropped and one of 86,399 stays. One later than
  // now stays too, as the size of 2 requires.
  store.fingerprints = {{"1:d:a", 604'801 - 86'400}, {"1:d:b", 604'801 - 86'399}, {"1:d:future", 700'000}};
  const std::string today = std::to_string(604'801 / 86'400);
  // 604,801 / 86,400 is 7, so the keys end in 7, 6 and 17. The last one checks that the day is
  // compared as a whole and not as the end of the text.
  store.daily = {{"1:d:" + today, 3}, {"1:d:" + std::to_string(604'801 / 86'400 - 1), 9}, {"1:d:1" + today, 2}};
  prune_report_store(store, 604'801);
  ASSERT_EQ(store.queue.size(), 2u);
  EXPECT_EQ(store.queue[0].id, "week");  // 604,800 s old stays
  EXPECT_EQ(store.queue[1].id, "new");
  EXPECT_EQ(store.fingerprints.size(), 2u);
  EXPECT_FALSE(store.fingerprints.contains("1:d:a"));
  EXPECT_EQ(store.daily, (std::map<std::string, std::uint32_t>{{"1:d:" + today, 3}}));
}

TEST_F(ReportStoreTest, ALargeReportIsQueuedWithItsExcerptHalvedOnACharacterBoundary) {
  // "ñ" is two bytes: the excerpt is laid out so that its middle byte is the
  // second byte of one, and the cut must step back before it.
  json::Json report = report_of("fp-big");
  report["log_excerpt"] = "";
  std::size_t length = 0;
  std::size_t pad = 0;
  // Looks for an excerpt length that makes the report 65,537 bytes, one over the limit. After pad
  // single-byte letters the rest must be even, to be filled with two-byte characters, and half the
  // length less pad must be odd, so that the middle falls inside one. A length of 65,446 fits with
  // pad 0, as its half, 32,723, is odd; 65,444 fits with no pad, so the message grows by a letter
  // and the length shrinks by one.
  for (bool found = false; !found;) {
    report["message"] = report["message"].get<std::string>() + "m";
    length = 65'537 - json::write_value(report).size();
    for (pad = 0; pad < 4 && !found; ++pad) found = (length - pad) % 2 == 0 && (length / 2 - pad) % 2 == 1;
    // The for loop still increments pad after the hit, so this takes it back.
    --pad;
  }
  std::string excerpt(pad, 'a');
  while (excerpt.size() < length) excerpt += "ñ";
  report["log_excerpt"] = excerpt;
  ASSERT_EQ(json::write_value(report).size(), 65'537u);

  json::Json fitted = report;
  ASSERT_TRUE(fit_report_size(fitted));
  const std::string cut = fitted["log_excerpt"].get<std::string>();
  EXPECT_EQ(cut, excerpt.substr(0, length / 2 - 1));
  EXPECT_TRUE(text::is_utf8(cut));

  EXPECT_EQ(enqueue(context_of(1), report, kMidnight), Queueing::Queued);
  auto store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  ASSERT_EQ(store->queue.size(), 1u);
  EXPECT_EQ(store->queue[0].report["log_excerpt"], cut);

  // 17 is the size of "log_excerpt":"", in the written form: 13 for the quoted name, then the
  // colon, two quotes and the comma. The report lands on 65,536 bytes, which is allowed and left
  // unchanged.
  const std::string exact_pad(65'536 - json::write_value(report_of("fp-x")).size() - 17, 'x');
  json::Json exact = report_of("fp-x");
  exact["log_excerpt"] = exact_pad;
  ASSERT_EQ(json::write_value(exact).size(), 65'536u);
  json::Json untouched = exact;
  EXPECT_TRUE(fit_report_size(untouched));
  EXPECT_EQ(untouched, exact);

  // Without a text excerpt there is nothing to halve, so a missing and a null one are both
  // refused. The fingerprint is new, so the once-a-day rule is not the cause.
  json::Json no_excerpt = report_of("fp-none");
  no_excerpt["message"] = std::string(70'000, 'm');
  EXPECT_EQ(enqueue(context_of(1), no_excerpt, kMidnight), Queueing::NotQueued);
  no_excerpt["log_excerpt"] = nullptr;
  EXPECT_EQ(enqueue(context_of(1), no_excerpt, kMidnight), Queueing::NotQueued);
}

TEST_F(ReportStoreTest, TheFirstReportWritesAllSevenMembersInTheirOrder) {
  auto empty = load_report_store(data());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->queue.empty());
  EXPECT_FALSE(fs::exists(file()));
  // The names are given out of order at both levels: the report is written with its names sorted,
  // while the store's own members keep a fixed order.
  json::Json report = json::Json{{"zeta", 1}, {"fingerprint", "fp"}, {"alpha", json::Json{{"y", 1}, {"b", 2}}}};
  EXPECT_EQ(enqueue(context_of(-2), report, kMidnight + 5), Queueing::Queued);
  auto store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  ASSERT_EQ(store->queue.size(), 1u);
  const std::string id = store->queue[0].id;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(file_text(), R"({"fingerprints":{"-2:dev-a:fp":1769817605},"daily":{"-2:dev-a:20484":1},"queue":[{"id":")" +
                             id +
                             R"(","at":1769817605,"company":-2,"device":"dev-a","base":"https://cloud.test/api/",)"
                             R"("report":{"alpha":{"b":2,"y":1},"fingerprint":"fp","zeta":1}}],"sent":{},"profiles":{},)"
                             R"("crash_stamp":"","streaks":{}})");
}

TEST_F(ReportStoreTest, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  // Missing members count as empty, so this file is valid and stays in place.
  plant("{}");
  auto empty = load_report_store(data());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->queue.empty());
  EXPECT_EQ(file_text(), "{}");

  const std::string lacks_base = R"({"queue":[{"id":"x","at":1,"company":1,"device":"d","report":{}}]})";
  plant(lacks_base);
  auto set_aside = load_report_store(data());
  ASSERT_TRUE(set_aside.ok());
  EXPECT_TRUE(set_aside->queue.empty());
  EXPECT_FALSE(fs::exists(file()));
  std::ifstream first(data() / "support-reports.json.corrupt");
  std::ostringstream first_text;
  first_text << first.rdbuf();
  EXPECT_EQ(first_text.str(), lacks_base);

  // The first is no JSON; each of the others has one value of a wrong type or range, such as a
  // fraction or a negative count.
  const char* damaged[] = {"not json", R"({"daily":{"k":1.5}})", R"({"fingerprints":{"k":"5"}})",
                           R"({"sent":{"k":{"at":"x"}}})", R"({"streaks":{"k":{"count":-1,"first":0}}})"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    plant(text);
    ASSERT_TRUE(load_report_store(data()).ok());
    EXPECT_FALSE(fs::exists(file()));
  }
  std::size_t with_uuid = 0;
  for (const auto& entry : fs::directory_iterator(data())) {
    const std::string name = entry.path().filename().string();
    // The plain .corrupt name is taken by the first file, so later ones carry a UUID: 20 for
    // support-reports.json, 1 for the dot, 36 for the UUID and 8 for .corrupt make 65. The first
    // file's name has 28 and is not counted.
    if (name.starts_with("support-reports.json.") && name.ends_with(".corrupt") && name.size() == 20 + 1 + 36 + 8) {
      ++with_uuid;
    }
  }
  EXPECT_EQ(with_uuid, std::size(damaged));
}

TEST_F(ReportStoreTest, CarriedMembersSurviveAndFinishingRecordsTheSend) {
  plant(R"({"crash_stamp":"12:34","streaks":{"s":{"count":3,"first":-9}},"other":true})");
  EXPECT_EQ(enqueue(context_of(3), report_of("fp-a"), kMidnight), Queueing::Queued);
  EXPECT_EQ(enqueue(context_of(3), report_of("fp-b"), kMidnight), Queueing::Queued);
  auto pending = take_pending_reports(data(), kMidnight + 1);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);

  // With false the report leaves the queue, but no send is recorded for the company and device.
  ASSERT_TRUE(finish_queued_report(data(), (*pending)[0].id, 3, "dev-a", false, kMidnight + 2).ok());
  auto store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->queue.size(), 1u);
  EXPECT_TRUE(store->sent.empty());
  ASSERT_TRUE(finish_queued_report(data(), (*pending)[1].id, 3, "dev-a", true, kMidnight + 65).ok());
  store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(store->queue.empty());
  ASSERT_TRUE(store->sent.contains("3:dev-a"));
  EXPECT_EQ(store->sent.at("3:dev-a").at, "2026-01-31T00:01:05+00:00");
  EXPECT_EQ(store->sent.at("3:dev-a").kind, "automatic");
  EXPECT_EQ(store->crash_stamp, "12:34");
  EXPECT_EQ(store->streaks.at("s").count, 3u);
  EXPECT_EQ(store->streaks.at("s").first, -9);

  EXPECT_EQ(enqueue(context_of(3), report_of("fp-c"), kMidnight + 3), Queueing::Queued);
  // Equal as JSON: the members in another order.
  json::Json same = json::Json{{"message", "m"}, {"fingerprint", "fp-c"}, {"schema", "desktop.error_report.v1"}};
  ASSERT_TRUE(remove_report_by_content(data(), same).ok());
  store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(store->queue.empty());
}

TEST_F(ReportStoreTest, ThreadsQueueingAtOnceLoseNoEntry) {
  constexpr int kThreads = 6;
  // Each thread queues for its own company, and 8 stays under the cap of ten, so no rule refuses a
  // report and all 48 must be there. Two overlapping load-and-save rounds would lose some.
  constexpr int kEach = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        (void)enqueue_report_locked(data(), context_of(100 + t), report_of("fp-" + std::to_string(i)), kMidnight);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->queue.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(store->fingerprints.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(ReportStoreTest, AFailedSaveLeavesTheOldFileAndNoTemporaryOne) {
  EXPECT_FALSE(enqueue_report_locked(data() / "no-such-folder", context_of(1), report_of("fp"), kMidnight).ok());
  EXPECT_FALSE(fs::exists(data() / "no-such-folder"));
  // A folder in the file's place: the rename over it fails after the write.
  fs::create_directories(file() / "inside");
  EXPECT_FALSE(save_report_store(data(), Store{}).ok());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"support-reports.json"});
}

TEST_F(ReportStoreTest, AProcessKilledBeforeTheRenameLeavesTheOldFileWhole) {
  ASSERT_EQ(enqueue(context_of(1), report_of("fp-old"), kMidnight), Queueing::Queued);
  const std::string before = file_text();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook is set in the child's copy of the process, so the parent's later writes are not
    // killed. SIGKILL runs no cleanup; if the hook is never reached, _exit() ends the child
    // without running destructors, which would delete the folder the parent still uses.
    platform::for_test_set_before_rename([] { ::raise(SIGKILL); });
    (void)enqueue_report_locked(data(), context_of(1), report_of("fp-new"), kMidnight);
    ::_exit(3);  // the seam was not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(file_text(), before);
  auto store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  // The one entry is fp-old. The fingerprint of fp-new was not saved either, or queueing it again
  // below would be refused.
  ASSERT_EQ(store->queue.size(), 1u);
  EXPECT_FALSE(fs::exists(data() / "support-reports.json.corrupt"));
  // The next write goes through over the leftover temporary file.
  EXPECT_EQ(enqueue(context_of(1), report_of("fp-new"), kMidnight), Queueing::Queued);
  store = load_report_store(data());
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->queue.size(), 2u);
}

}  // namespace
}  // namespace mq::support_data
