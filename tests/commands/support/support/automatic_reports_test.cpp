// The automatic problem reports against the fake cloud, on a fixed clock:
// the record, its log excerpt, the answers that finish or keep a report, the
// guards that keep a report from going out under another installation, and
// the producers (integrity check, crash log, failed start-up).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "cloud/support_report_context.hpp"
#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "db/connection.hpp"
#include "device_identity/device_identity.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"
#include "support/damaged_database.hpp"
#include "support/file_text.hpp"
#include "support/held_database_lock.hpp"
#include "support/temp_dir.hpp"
#include "remote_support/support_keys.hpp"
#include "remote_support/support_request.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/report_store.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::support {
namespace {

namespace fs = std::filesystem;
using remote_support::SupportContext;
using testing::FakeReply;

// 2026-01-31T12:00:00Z.
constexpr std::int64_t kReportNow = 1'769'860'800;
constexpr std::int64_t kReportCompany = 7;
constexpr const char* kReportKey = "R3p0rtK3yR3p0rtK3yR3p0rtK3yR3p0rtK3yR3p0rtK";
constexpr const char* kReportToken = "eyJ.report.sig";

class AutomaticReportTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    time::for_test_set_now(time::TimePoint{std::chrono::seconds{kReportNow}});
    for_test_run_report_tasks_here(&database());
    set_meta("cloud_base_url", cloud.base_url() + "//");
    sign_in(kReportCompany);
    remote_support::take();
  }
  void TearDown() override {
    for_test_run_report_tasks_here(nullptr);
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }

 public:  // for the cases' steps
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  void set_meta(const std::string& key, const std::string& value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', '" + value +
         "', '2026-01-01T00:00:00+00:00')");
  }
  void sign_in(std::int64_t company, const std::string& token = kReportToken) {
    exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
         "user_email) VALUES (1, 41, " +
         std::to_string(company) + ", '" + token + "', '2026-01-01T00:00:00+00:00', 'U', 'u@x')");
  }
  SupportContext context() {
    auto ctx = current_support_context(database());
    EXPECT_TRUE(ctx);
    return ctx ? *ctx : SupportContext{};
  }
  void store_key(const SupportContext& ctx) {
    ASSERT_TRUE(remote_support::store_support_key(
                    data_dir(), ctx.empresa_id, {kReportKey, ctx.device_id, ctx.base_url, "2026-01-01T00:00:00+00:00", true})
                    .ok());
  }
  const fs::path& data_dir() { return database().data_dir(); }
  support_data::Store store() {
    auto loaded = support_data::load_report_store(data_dir());
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? *loaded : support_data::Store{};
  }
  void clear_store() { fs::remove(data_dir() / support_data::kReportStoreFile); }
  // Queued under the limits, as a producer would; its id.
  std::string enqueue(const SupportContext& ctx, const std::string& message) {
    auto record = build_error_report(ctx, "fiscal_error", message, 1, kReportNow, kReportNow, empty_sync_counters(),
                                     false);
    EXPECT_EQ(support_data::enqueue_report_locked(data_dir(), ctx, record, kReportNow).value(),
              support_data::Queueing::Queued);
    return store().queue.back().id;
  }
  std::unique_ptr<db::Conn> move_onto_copy(const fs::path& copy) {
    return testing::move_onto_filled_copy(database(), copy);
  }
  std::size_t report_requests() { return cloud.requests("POST", kReportPath).size(); }
  std::vector<std::string> queued_messages() {
    std::vector<std::string> out;
    for (const auto& entry : store().queue) out.push_back(entry.report.at("message").get<std::string>());
    return out;
  }

  testing::FakeCloud cloud;
};

TEST_F(AutomaticReportTest, TheRecordNamesTheInstallationAndTheProblem) {
  const SupportContext ctx = context();
  json::Json counters = empty_sync_counters();
  const json::Json record =
      build_error_report(ctx, "db_integrity", "DB_INTEGRITY", 3, kReportNow - 65, kReportNow, counters, false);
  EXPECT_EQ(json::write_text(record),
            "{\"app_version\":\"0.3.124\",\"counters\":{\"failed_events\":0,\"last_pull_ok_at\":null,"
            "\"last_push_ok_at\":null,\"oldest_pending_at\":null,\"pending_events\":0},\"device_id\":\"" +
                ctx.device_id +
                "\",\"edition\":\"offline_full\",\"empresa_id\":7,"
                "\"fingerprint\":\"4027c18c199760acc11ea96febe826152e5d8cdff7a14633b3cbaa0420af0387\","
                "\"first_seen_at\":\"2026-01-31T11:58:55+00:00\",\"last_seen_at\":\"2026-01-31T12:00:00+00:00\","
                "\"log_excerpt\":null,\"message\":\"DB_INTEGRITY\",\"multi_company\":false,\"occurrences\":3,"
                "\"os\":\"windows\",\"schema\":\"desktop.error_report.v1\",\"trigger\":\"db_integrity\"}");
}

TEST_F(AutomaticReportTest, TheCountersComeFromTheCompanysOutbox) {
  exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, attempts, created_at, updated_at) VALUES "
       "('e1', 7, 'd', 'a', 'x', 'x', 'h', '{}', 'pending', 0, "
       "'2026-01-02 Bearer eyJhbGciOiJIUzI1NiJ9.cGF5bG9hZA.c2lnbmF0dXJl', 'x'), "
       "('e2', 7, 'd', 'b', 'x', 'x', 'h', '{}', 'failed', 1, '2026-01-01', 'x'), "
       "('e3', 8, 'd', 'c', 'x', 'x', 'h', '{}', 'pending', 0, '2025-01-01', 'x')");
  const json::Json counters = sync_counters_json(database(), kReportCompany);
  EXPECT_EQ(counters["pending_events"], 1);
  EXPECT_EQ(counters["failed_events"], 1);
  ASSERT_TRUE(counters["oldest_pending_at"].is_string());
  EXPECT_EQ(counters["oldest_pending_at"].get<std::string>().find("cGF5bG9hZA"), std::string::npos);
  EXPECT_TRUE(counters["last_push_ok_at"].is_null());
}

TEST_F(AutomaticReportTest, TheExcerptIsTheRedactedEndOfTheLog) {
  testing::TempDir logs;
  struct Case {
    const char* label;
    std::string content;
    std::string first_line;  // of the excerpt
    std::size_t lines;
  };
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "linea " + std::to_string(i) + "\n";
  // 334 lines of 300 bytes: the last 48 KiB begin inside line 170, which goes.
  std::string long_lines;
  for (int i = 0; long_lines.size() < 100'000; ++i) {
    std::string line = "L" + std::to_string(i) + " ";
    long_lines += line + std::string(299 - line.size(), 'x') + "\n";
  }
  const Case cases[] = {
      {"a thousand short lines", thousand, "linea 800", 200},
      {"crlf breaks", "uno\r\ndos\r\n", "uno", 2},
      {"a long file", long_lines, "L171 ", 163},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(logs.path() / "merquelia.log", std::ios::binary) << c.content;
    const auto excerpt = log_excerpt(logs.path() / "merquelia.log");
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->substr(0, std::string(c.first_line).size()), c.first_line);
    EXPECT_EQ(static_cast<std::size_t>(std::count(excerpt->begin(), excerpt->end(), '\n')) + 1, c.lines);
    EXPECT_EQ(excerpt->find('\r'), std::string::npos);
    EXPECT_LE(excerpt->size(), kExcerptMaxBytes);
  }
  std::ofstream(logs.path() / "merquelia.log", std::ios::binary)
      << "ok\nAuthorization: Bearer eyJhbGciOiJIUzI1NiJ9.cGF5bG9hZA.c2lnbmF0dXJl\n";
  const auto masked = log_excerpt(logs.path() / "merquelia.log");
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->find("cGF5bG9hZA"), std::string::npos) << *masked;
  EXPECT_FALSE(log_excerpt(logs.path() / "missing.log"));

  // The record takes it only from its own log and only while no other
  // company's database may lie in the data folder.
  std::ofstream(logs.path() / "crash.log") << "[t] panic\n";
  SupportContext ctx = context();
  ctx.log_dir = logs.path();
  EXPECT_EQ(build_error_report(ctx, "crash", "CRASH_LOG", 1, 0, 0, empty_sync_counters(), true)["log_excerpt"],
            "[t] panic");
  set_meta("db_company_id", "99");
  const auto foreign = build_error_report(ctx, "crash", "CRASH_LOG", 1, 0, 0, empty_sync_counters(), true);
  EXPECT_TRUE(foreign["multi_company"].get<bool>());
  EXPECT_TRUE(foreign["log_excerpt"].is_null());
}

TEST_F(AutomaticReportTest, EachAnswerFinishesOrKeepsTheReport) {
  struct Case {
    const char* label;
    FakeReply reply;
    bool finished;
    bool recorded;
  };
  const Case cases[] = {
      {"accepted", FakeReply::json(200, {{"accepted", true}}), true, true},
      {"not accepted", FakeReply::json(200, {{"accepted", false}}), true, true},
      {"200 without accepted", FakeReply::json(200, {{"ok", true}}), false, false},
      {"accepted as text", FakeReply::json(200, {{"accepted", "true"}}), false, false},
      {"200 not JSON", FakeReply::text(200, "accepted"), false, false},
      {"201", FakeReply::json(201, {{"accepted", true}}), false, false},
      {"302", FakeReply::status(302).header("Location", "/elsewhere"), false, false},
      {"404", FakeReply::status(404), true, false},
      {"422", FakeReply::json(422, {{"accepted", true}}), true, false},
      {"401", FakeReply::status(401), false, false},
      {"403", FakeReply::status(403), false, false},
      {"429", FakeReply::status(429), false, false},
      {"503", FakeReply::status(503), false, false},
      {"no answer", FakeReply::status(200).hang_up(), false, false},
  };
  const SupportContext ctx = context();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_store();
    remote_support::take();
    cloud.route("POST", kReportPath, [reply = c.reply](const testing::RecordedRequest&) { return reply; });
    enqueue(ctx, "SIGNATURE_ERROR");
    enqueue(ctx, "SEQUENTIAL_ERROR");
    const std::size_t before = report_requests();
    send_queued_reports(database(), ctx, ctx, std::nullopt, ReportPass::ForSnapshot,
                        report_http_client(std::chrono::seconds(5)));
    // A finishing answer goes on with the next report; any other ends the pass.
    EXPECT_EQ(report_requests() - before, c.finished ? 2u : 1u);
    const std::vector<std::string> kept{"SIGNATURE_ERROR", "SEQUENTIAL_ERROR"};
    EXPECT_EQ(queued_messages(), c.finished ? std::vector<std::string>() : kept);
    const auto sent = store().sent;
    const auto key = std::to_string(ctx.empresa_id) + ":" + ctx.device_id;
    EXPECT_EQ(sent.count(key), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(sent.at(key).at, "2026-01-31T12:00:00+00:00");
      EXPECT_EQ(sent.at(key).kind, "automatic");
    }
    EXPECT_EQ(remote_support::take(), c.recorded ? remote_support::kSupportReport : 0);
  }
}

TEST_F(AutomaticReportTest, AQueuedReportIsSentOnceWithItsCredential) {
  cloud.script("POST", kReportPath, FakeReply::json(200, {{"accepted", true}}));
  const SupportContext ctx = context();
  queue_support_report(database(), ctx, "fiscal_error", "ACCESS_KEY_ERROR", 1, kReportNow - 10);
  const auto requests = cloud.requests("POST", kReportPath);
  ASSERT_EQ(requests.size(), 1u);
  // The base address's trailing slashes are not doubled into the path.
  EXPECT_EQ(requests[0].target, "/api/desktop-sync/v1/support/error-report");
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kReportToken);
  const json::Json body = requests[0].json();
  EXPECT_EQ(body["message"], "ACCESS_KEY_ERROR");
  EXPECT_EQ(body["fingerprint"], crypto::sha256_hex("fiscal_error:ACCESS_KEY_ERROR"));
  EXPECT_EQ(body["first_seen_at"], "2026-01-31T11:59:50+00:00");
  EXPECT_TRUE(store().queue.empty());
  EXPECT_EQ(store().sent.size(), 1u);

  // The same problem again within the day is neither queued nor sent; the
  // same after 86,400 s is.
  time::for_test_set_now(time::TimePoint{std::chrono::seconds{kReportNow + 86'399}});
  queue_support_report(database(), ctx, "fiscal_error", "ACCESS_KEY_ERROR", 1, kReportNow);
  EXPECT_EQ(report_requests(), 1u);
  time::for_test_set_now(time::TimePoint{std::chrono::seconds{kReportNow + 86'400}});
  queue_support_report(database(), ctx, "fiscal_error", "ACCESS_KEY_ERROR", 1, kReportNow);
  EXPECT_EQ(report_requests(), 2u);
}

TEST_F(AutomaticReportTest, AReportGoesOutOnlyUnderTheInstallationItWasQueuedFor) {
  cloud.script("POST", kReportPath, FakeReply::json(200, {{"accepted", true}}));
  struct Case {
    const char* label;
    std::function<void(AutomaticReportTest&, SupportContext&, SupportContext&)> change;  // between queueing and the pass
    ReportPass mode;
    bool sent;
  };
  const Case cases[] = {
      {"nothing changed", [](AutomaticReportTest&, SupportContext&, SupportContext&) {}, ReportPass::AfterQueueing, true},
      {"another profile active",
       [](AutomaticReportTest& t, SupportContext&, SupportContext&) {
         auto state = database_files::default_db_profiles();
         state.profiles.push_back({"otra", "Otra", "otra.db"});
         state.active = "otra";
         ASSERT_TRUE(database_files::save_db_profiles(t.data_dir(), state).ok());
       },
       ReportPass::AfterQueueing, false},
      {"another company signed in", [](AutomaticReportTest& t, SupportContext&, SupportContext&) { t.sign_in(8); },
       ReportPass::AfterQueueing, false},
      {"signed out", [](AutomaticReportTest& t, SupportContext&, SupportContext&) { t.exec("DELETE FROM auth_session"); },
       ReportPass::AfterQueueing, false},
      {"signed out, integrity", [](AutomaticReportTest& t, SupportContext&, SupportContext&) { t.exec("DELETE FROM auth_session"); },
       ReportPass::AfterIntegrityQueueing, true},
      {"no credential",
       [](AutomaticReportTest& t, SupportContext& ctx, SupportContext& comparison) {
         t.exec("UPDATE auth_session SET access_token = ''");
         ctx.access_token.reset();
         comparison.access_token.reset();
       },
       ReportPass::AfterQueueing, false},
      {"another address", [](AutomaticReportTest&, SupportContext& ctx, SupportContext&) { ctx.base_url += "x"; },
       ReportPass::AfterQueueing, false},
  };
  const auto profiles = database_files::load_db_profiles(data_dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_store();
    ASSERT_TRUE(database_files::save_db_profiles(data_dir(), profiles).ok());
    sign_in(kReportCompany);
    SupportContext ctx = context();
    const std::string id = enqueue(ctx, "SIGNATURE_ERROR");
    enqueue(ctx, "SEQUENTIAL_ERROR");  // never this pass's
    SupportContext comparison = ctx;
    c.change(*this, ctx, comparison);
    const std::size_t before = report_requests();
    send_queued_reports(database(), ctx, comparison, id, c.mode, report_http_client(std::chrono::seconds(5)));
    EXPECT_EQ(report_requests() - before, c.sent ? 1u : 0u);
    const std::vector<std::string> both{"SIGNATURE_ERROR", "SEQUENTIAL_ERROR"};
    const std::vector<std::string> later{"SEQUENTIAL_ERROR"};
    EXPECT_EQ(queued_messages(), c.sent ? later : both);
  }
  ASSERT_TRUE(database_files::save_db_profiles(data_dir(), profiles).ok());
}

TEST_F(AutomaticReportTest, OnePassTalksToTheCloudAtATime) {
  cloud.script("POST", kReportPath, FakeReply::json(200, {{"accepted", true}}).held());
  const SupportContext ctx = context();
  const std::string first = enqueue(ctx, "SIGNATURE_ERROR");
  const std::string second = enqueue(ctx, "SEQUENTIAL_ERROR");
  std::thread a([&] {
    send_queued_reports(database(), ctx, ctx, first, ReportPass::AfterQueueing, report_http_client(std::chrono::seconds(5)));
  });
  ASSERT_TRUE(cloud.wait_for_requests(1));
  std::thread b([&] {
    send_queued_reports(database(), ctx, ctx, second, ReportPass::AfterQueueing, report_http_client(std::chrono::seconds(5)));
  });
  // The second pass waits for the first one's answer before it reads the queue.
  for_test_wait_until_report_passes_queued(2);
  EXPECT_EQ(report_requests(), 1u);
  cloud.release();
  a.join();
  b.join();
  EXPECT_EQ(report_requests(), 2u);
  EXPECT_TRUE(store().queue.empty());
}

TEST_F(AutomaticReportTest, AClassifiedErrorIsFiledOnlyWhileItsInstallationHolds) {
  cloud.script("POST", kReportPath, FakeReply::json(200, {{"accepted", true}}));
  std::string file;
  {
    auto guard = database().lock();
    file = guard.conn().file_name();
  }
  const SupportContext ctx = context();
  const cloud::SupportReportContext identity{file, ctx.device_id, ctx.base_url, kReportCompany};
  auto other_file = identity;
  other_file.database_path = file + ".otro";
  auto other_device = identity;
  other_device.device_id = "otro";
  queue_report_if_unchanged(database(), other_file, "fiscal_error", "SIGNATURE_ERROR", 1, kReportNow);
  queue_report_if_unchanged(database(), other_device, "fiscal_error", "SIGNATURE_ERROR", 1, kReportNow);
  EXPECT_TRUE(store().fingerprints.empty());
  spawn_fiscal_error_report(identity, "fiscal_error", "SIGNATURE_ERROR", 1, kReportNow);
  EXPECT_EQ(report_requests(), 1u);
  EXPECT_EQ(cloud.requests("POST", kReportPath)[0].json()["message"], "SIGNATURE_ERROR");
}


using testing::damage_last_pages;

TEST_F(AutomaticReportTest, TheIntegrityCheckFilesADamagedFileOnce) {
  const SupportContext ctx = context();
  store_key(ctx);
  cloud.script("POST", kReportPath, FakeReply::json(200, {{"accepted", true}}));
  check_database_integrity(database());
  EXPECT_TRUE(store().fingerprints.empty()) << "a sound file";

  testing::TempDir dir;
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> damage;  // after the live connection moved onto the file
    bool session;  // the context still comes from the open file's session
  };
  const Case cases[] = {
      {"damaged pages", [](const fs::path& file) { damage_last_pages(file, 3 * 4096); }, true},
      {"not a database", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(8192, 'n'); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_store();
    const fs::path copy = dir.path() / (std::string(c.label) + ".db");
    auto live = move_onto_copy(copy);
    c.damage(copy);
    const std::size_t before = report_requests();
    check_database_integrity(database());
    check_database_integrity(database());
    auto filed = store();
    database().swap_connection(std::move(live));
    EXPECT_EQ(filed.fingerprints.size(), 1u);
    const auto fingerprint = std::to_string(kReportCompany) + ":" + ctx.device_id + ":" +
                             report_fingerprint("db_integrity", "DB_INTEGRITY");
    EXPECT_EQ(filed.fingerprints.count(fingerprint), 1u);
    if (c.session) {
      // Filed under the session of a file that is not the active one: kept.
      ASSERT_EQ(filed.queue.size(), 1u);
      EXPECT_EQ(report_requests(), before);
    } else {
      // Filed under the identity recorded for the active file and sent
      // without a session, with the support key.
      EXPECT_TRUE(filed.queue.empty());
      ASSERT_EQ(report_requests(), before + 1);
      EXPECT_EQ(cloud.requests("POST", kReportPath).back().header(remote_support::kSupportKeyHeader), kReportKey);
    }
  }
}

TEST_F(AutomaticReportTest, TheIntegrityCheckSkipsABusyOrShortDatabase) {
  testing::TempDir dir;
  const fs::path copy = dir.path() / "short.db";
  auto live = move_onto_copy(copy);
  damage_last_pages(copy, 3 * 4096);
  {
    const testing::HeldDatabaseLock busy(database());
    check_database_integrity(database());
  }
  EXPECT_TRUE(store().fingerprints.empty()) << "busy";
  // Given no time at all, the check is interrupted and files nothing.
  check_database_integrity(database(), std::chrono::milliseconds(0));
  EXPECT_TRUE(store().fingerprints.empty()) << "interrupted";
  check_database_integrity(database());
  database().swap_connection(std::move(live));
  EXPECT_EQ(store().fingerprints.size(), 1u) << "free and in time";
}

TEST(CrashLogStampTest, FailedStartUpsAreLeftOut) {
  const std::string empty = crash_log_stamp("");
  EXPECT_EQ(empty, crypto::sha256_hex(""));
  struct Case {
    const char* label;
    std::string log;
    std::string hashed;  // what the stamp covers
  };
  const Case cases[] = {
      {"only failed start-ups", "[t1] STARTUP_DB_FAILURE: a\n  detalle\n[t2] STARTUP_DB_FAILURE: b\n", ""},
      {"a crash and its continuation", "[t1] panic\n  at main\n", "[t1] panic\n  at main\n"},
      {"a continuation after a failed start-up", "[t1] panic\n[t2] STARTUP_DB_FAILURE: x\n  at main\n",
       "[t1] panic\n"},
      {"the word without its colon", "[t1] STARTUP_DB_FAILURE\n", "[t1] STARTUP_DB_FAILURE\n"},
      {"no final line feed", "[t1] panic\n[t2] again", "[t1] panic\n[t2] again"},
      {"a head without its blank", "[t1]STARTUP_DB_FAILURE: x\n", "[t1]STARTUP_DB_FAILURE: x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(crash_log_stamp(c.log), crypto::sha256_hex(c.hashed));
  }
}

TEST_F(AutomaticReportTest, AGrownCrashLogIsFiledOnce) {
  testing::TempDir logs;
  const fs::path crash = logs.path() / "crash.log";
  const auto write_log = [&](const std::string& text) { std::ofstream(crash, std::ios::binary) << text; };
  const auto crash_reports = [&] {
    std::size_t n = 0;
    for (const auto& entry : store().queue) n += entry.report.at("trigger") == "crash";
    return n;
  };
  const SupportContext ctx = context();
  // Kept queued: the pass finds the store's own comparison context without
  // the log folder, but the test sees only what was filed.
  cloud.script("POST", kReportPath, FakeReply::status(503));

  file_crash_report(database(), std::nullopt);
  auto first = store();
  EXPECT_EQ(first.crash_stamp, "");
  EXPECT_EQ(first.profiles.count(ctx.db_path.string()), 1u) << "the identity is recorded without a log folder";

  write_log("[t1] panic\n");
  file_crash_report(database(), logs.path());
  EXPECT_EQ(store().crash_stamp, crash_log_stamp("[t1] panic\n")) << "a first run only records";
  EXPECT_EQ(crash_reports(), 0u);

  write_log("[t1] panic\n[t2] STARTUP_DB_FAILURE: x\n");
  file_crash_report(database(), logs.path());
  EXPECT_EQ(crash_reports(), 0u);

  write_log("[t1] panic\n[t2] STARTUP_DB_FAILURE: x\n[t3] panic again\n");
  file_crash_report(database(), logs.path());
  EXPECT_EQ(crash_reports(), 1u);
  EXPECT_EQ(store().crash_stamp, crash_log_stamp("[t1] panic\n[t3] panic again\n"));

  // Within the day a further crash moves the stamp but files nothing more.
  write_log("[t1] panic\n[t2] STARTUP_DB_FAILURE: x\n[t3] panic again\n[t4] once more\n");
  file_crash_report(database(), logs.path());
  EXPECT_EQ(crash_reports(), 1u);
  EXPECT_EQ(store().crash_stamp, crash_log_stamp("[t1] panic\n[t3] panic again\n[t4] once more\n"));

  // Emptied, it stamps as empty without a report.
  fs::remove(crash);
  file_crash_report(database(), logs.path());
  EXPECT_EQ(store().crash_stamp, crash_log_stamp(""));

  // An unreadable log leaves the stamp as it was.
  write_log("[t5] \xff\xfe\n");
  file_crash_report(database(), logs.path());
  EXPECT_EQ(store().crash_stamp, crash_log_stamp(""));
}

TEST_F(AutomaticReportTest, AFailedStartUpIsReportedWithoutTheDatabase) {
  testing::TempDir logs;
  const SupportContext ctx = context();
  std::ofstream(logs.path() / "crash.log")
      << "[2026-01-31T07:00:00-05:00] STARTUP_DB_FAILURE: database disk image is malformed\n";
  struct Case {
    const char* label;
    FakeReply reply;
    bool queued_after;
    bool recorded;
  };
  const Case cases[] = {
      {"accepted false", FakeReply::json(200, {{"accepted", false}}), false, true},
      {"422", FakeReply::status(422), false, false},
      {"401", FakeReply::status(401), true, false},
      {"503", FakeReply::status(503), true, false},
  };
  store_key(ctx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_store();
    cloud.route("POST", kReportPath, [reply = c.reply](const testing::RecordedRequest&) { return reply; });
    const std::size_t before = report_requests();
    send_startup_failure_report(data_dir(), logs.path());
    ASSERT_EQ(report_requests(), before + 1);
    const json::Json body = cloud.requests("POST", kReportPath).back().json();
    EXPECT_EQ(body["trigger"], "startup_db_failure");
    EXPECT_EQ(body["counters"], empty_sync_counters());
    EXPECT_EQ(body["log_excerpt"],
              "[2026-01-31T07:00:00-05:00] STARTUP_DB_FAILURE: database disk image is malformed");
    const auto after = store();
    EXPECT_EQ(after.queue.size(), c.queued_after ? 1u : 0u);
    EXPECT_EQ(after.sent.size(), c.recorded ? 1u : 0u);

    // A second failed start within the day sends nothing.
    send_startup_failure_report(data_dir(), logs.path());
    EXPECT_EQ(report_requests(), before + 1);
  }

  // Without a key for the recorded installation's company nothing is queued
  // or sent.
  clear_store();
  file_crash_report(database(), std::nullopt);  // records the installation of the file
  fs::remove(data_dir() / remote_support::kSupportKeysFile);
  auto other = ctx;
  other.empresa_id = 8;
  store_key(other);
  const std::size_t before = report_requests();
  send_startup_failure_report(data_dir(), logs.path());
  EXPECT_EQ(report_requests(), before);
  EXPECT_TRUE(store().queue.empty());

  // A cloud that takes the request and never answers: the wait ends and the
  // report stays queued for a later pass.
  fs::remove(data_dir() / remote_support::kSupportKeysFile);
  store_key(ctx);
  clear_store();
  cloud.route("POST", kReportPath,
              [](const testing::RecordedRequest&) { return FakeReply::json(200, {{"accepted", true}}).held(); });
  const std::size_t waiting = report_requests();
  send_startup_failure_report_within(data_dir(), logs.path(), std::chrono::milliseconds(100),
                                     std::chrono::milliseconds(300));
  ASSERT_TRUE(cloud.wait_for_requests(waiting + 1));
  EXPECT_EQ(store().queue.size(), 1u);

}

}  // namespace
}  // namespace mq::support
