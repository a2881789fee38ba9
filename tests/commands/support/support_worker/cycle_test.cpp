// The support cycle against the fake cloud: the check and its answers, the
// request's validity, the attempt registry, the build's failures and the
// context changes around it, the size rule, the upload's form with its
// manifest, and the work folder left empty after every cycle; before its
// check, the integrity check and the flush of the queued reports.
#include "commands/support/support_worker/cycle.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/support/support_worker/worker.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "core/time/rfc3339.hpp"
#include "db/db_test_support.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"
#include "support/damaged_database.hpp"
#include "support/file_text.hpp"
#include "support/held_database_lock.hpp"
#include "support/temp_dir.hpp"
#include "remote_support/support_keys.hpp"
#include "support_data/report_store.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::support_worker {
namespace {

namespace fs = std::filesystem;
using support_data::SnapshotInputs;
using support_data::SupportSnapshotOutcome;
using testing::FakeReply;

constexpr std::int64_t kCycleCompany = 12;
constexpr const char* kCycleToken = "eyJ.cycle.token";
constexpr const char* kRequestId = "5f0c7c1e-3b1d-4c55-9a51-0e2d8f9b6a10";
constexpr const char* kCycleNow = "2026-03-02T10:00:00+00:00";
// SHA-256 of "abc".
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

json::Json pending(json::Json request) { return {{"request", std::move(request)}}; }

json::Json request_of(std::string kind = "full", std::string expires = "2026-03-02T11:00:00+00:00") {
  return {{"id", kRequestId}, {"kind", std::move(kind)}, {"expires_at", std::move(expires)}};
}

class SupportCycleTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(time::parse_rfc3339(kCycleNow));
    exec("UPDATE app_meta SET value = '" + cloud.base_url() + "' WHERE key = 'cloud_base_url'");
    sign_in(kCycleCompany);
    link = make_worker_link(app());
    env = link->cycle_env();
    env.monotonic = [this] { return mono; };
    env.build = [this](const SnapshotInputs& in) { return fake_build(in); };
  }
  void TearDown() override {
    AppFixture::TearDown();
    time::for_test_set_now(std::nullopt);
  }

  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  void sign_in(std::int64_t company, const std::string& token = kCycleToken) {
    exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
         "user_email) VALUES (1, 41, " +
         std::to_string(company) + ", '" + token + "', '2026-01-01T00:00:00+00:00', 'U', 'u@x')");
  }
  void sign_out() { exec("DELETE FROM auth_session"); }

  // Writes `file_bytes` as the snapshot and answers `outcome`, after
  // `during` (a change made while the copy is built).
  Result<SupportSnapshotOutcome> fake_build(const SnapshotInputs& in) {
    builds.push_back(in);
    if (during) during();
    std::ofstream(in.output, std::ios::binary) << file_bytes;
    return outcome;
  }

  std::optional<std::string> cycle() {
    auto message = run_support_cycle(env, attempts);
    EXPECT_TRUE(snapshot_files().empty());
    return message;
  }
  std::vector<fs::path> snapshot_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(database().data_dir() / "support-snapshots", ec)) {
      files.push_back(e.path());
    }
    return files;
  }
  std::vector<testing::RecordedRequest> uploads() const { return cloud.requests("POST", "/support-snapshot/upload"); }
  std::vector<testing::RecordedRequest> failures() const {
    return cloud.requests("POST", "/support-snapshot/failure");
  }
  std::string device_id() const { return env.context()->device_id; }
  // The installation's recorded sends ("sent" of the report store).
  json::Json sent_records() {
    const fs::path file = database().data_dir() / "support-reports.json";
    if (!fs::exists(file)) return json::Json::object();
    auto store = json::parse(testing::file_text(file));
    EXPECT_TRUE(store.ok());
    return store.ok() && store->contains("sent") ? (*store)["sent"] : json::Json::object();
  }

  testing::FakeCloud cloud;
  std::shared_ptr<WorkerLink> link;
  SupportEnv env;
  AttemptRegistry attempts;
  std::chrono::steady_clock::time_point mono{std::chrono::hours(1000)};
  std::vector<SnapshotInputs> builds;
  std::function<void()> during;
  std::string file_bytes = "abc";
  Result<SupportSnapshotOutcome> outcome = SupportSnapshotOutcome{"full", std::nullopt, false};
};

TEST_F(SupportCycleTest, TheCheckCarriesItsBodyAndAnAnswerWithoutARequestEndsQuietly) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"request null", FakeReply::json(200, pending(nullptr)), std::nullopt},
      {"no request member", FakeReply::json(200, {{"pending", false}}), std::nullopt},
      {"not JSON", FakeReply::text(200, "ok"), std::nullopt},
      {"server error", FakeReply::json(500, pending(request_of())), std::nullopt},
      {"request not a record", FakeReply::json(200, pending({{"id", 5}})), "Solicitud de soporte inválida."},
      {"request without expiry", FakeReply::json(200, pending({{"id", kRequestId}, {"kind", "full"}})),
       "Solicitud de soporte inválida."},
      {"connection cut", FakeReply::status(200).hang_up(), "Sin conexión para revisar solicitudes de soporte."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", "/support/check", c.reply.times(1));
    EXPECT_EQ(cycle(), c.message);
  }
  EXPECT_TRUE(builds.empty());
  EXPECT_TRUE(uploads().empty());
  const auto checks = cloud.requests("POST", "/support/check");
  ASSERT_EQ(checks.size(), std::size(cases));
  EXPECT_EQ(checks[0].body, R"({"empresa_id":12,"device_id":")" + device_id() +
                                R"(","app_version":"0.3.124","capability":"support_snapshot_v2"})");
  EXPECT_EQ(checks[0].header("authorization"), std::string("Bearer ") + kCycleToken);
  EXPECT_EQ(checks[0].header("content-type"), "application/json");
}

TEST_F(SupportCycleTest, WithoutAnyCredentialNothingIsSent) {
  sign_in(kCycleCompany, "   ");
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  EXPECT_EQ(cycle(), std::nullopt);
  sign_out();
  EXPECT_EQ(cycle(), std::nullopt);
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(SupportCycleTest, ARefusedSupportKeyIsLogged) {
  ASSERT_TRUE(remote_support::store_support_key(database().data_dir(), kCycleCompany,
                                              {"KeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyK", device_id(),
                                               cloud.base_url(), "2026-01-01T00:00:00+00:00", true})
                  .ok());
  cloud.script("POST", "/support/check", FakeReply::status(401));
  testing::LogCapture log;
  EXPECT_EQ(cycle(), std::nullopt);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[support] SUPPORT_AUTH_FAILED"});
  ASSERT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(cloud.requests()[0].header("x-desktop-support-key"), "KeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyKeyK");
}

TEST_F(SupportCycleTest, OnlyAValidRequestForThisInstallationIsBuilt) {
  cloud.script("POST", "/support-snapshot/upload", FakeReply::json(200, {{"ok", true}}));
  struct Case {
    const char* label;
    json::Json request;
    bool built;
  };
  auto with = [](json::Json r, const char* key, json::Json value) {
    r[key] = std::move(value);
    return r;
  };
  const std::string device = device_id();
  const Case cases[] = {
      {"full, no company or device", request_of("full"), true},
      {"logs for this company and device",
       with(with(request_of("logs"), "empresa_id", kCycleCompany), "device_id", device), true},
      {"kind diag", request_of("diag"), false},
      {"kind in capitals", request_of("FULL"), false},
      {"id not a UUID", with(request_of(), "id", "req-1"), false},
      {"expired", request_of("full", "2026-03-02T09:59:59+00:00"), false},
      {"expiring now", request_of("full", kCycleNow), false},
      {"expiry not a time", request_of("full", "tomorrow"), false},
      {"other company", with(request_of(), "empresa_id", 13), false},
      {"other device", with(request_of(), "device_id", "another-device"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    attempts.clear();
    builds.clear();
    cloud.script("POST", "/support/check", FakeReply::json(200, pending(c.request)).times(1));
    const auto message = cycle();
    if (c.built) {
      EXPECT_EQ(message, std::nullopt);
      ASSERT_EQ(builds.size(), 1u);
      EXPECT_EQ(builds[0].mode, c.request["kind"]);
      EXPECT_EQ(builds[0].company_id, kCycleCompany);
      EXPECT_EQ(builds[0].output.parent_path(), database().data_dir() / "support-snapshots");
      EXPECT_EQ(builds[0].output.extension(), ".db");
    } else {
      EXPECT_EQ(message, "La solicitud no corresponde a la empresa y equipo actuales.");
      EXPECT_TRUE(builds.empty());
    }
  }
  EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(SupportCycleTest, TheSameRequestIsAttemptedAgainOnlyAfter600Seconds) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  cloud.script("POST", "/support-snapshot/upload", FakeReply::status(200));
  const auto start = mono;
  const struct {
    std::chrono::seconds at;
    bool built;
  } steps[] = {{std::chrono::seconds(0), true},
               {std::chrono::seconds(599), false},
               {std::chrono::seconds(600), true},
               {std::chrono::seconds(1199), false}};
  std::size_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at.count());
    mono = start + step.at;
    EXPECT_EQ(cycle(), std::nullopt);
    if (step.built) ++expected;
    EXPECT_EQ(builds.size(), expected);
  }
}

TEST_F(SupportCycleTest, TheAttemptRegistryForgetsADayOldAttemptAndKeepsInstallationsApart) {
  remote_support::SupportContext a;
  a.empresa_id = 1;
  a.device_id = "d";
  a.base_url = "https://cloud.test/api";
  auto b = a;
  b.base_url += "/";
  AttemptRegistry registry;
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(48)};
  EXPECT_TRUE(support_attempt_allowed(registry, a, "r", t0));
  EXPECT_FALSE(support_attempt_allowed(registry, a, "r", t0 + std::chrono::seconds(599)));
  EXPECT_TRUE(support_attempt_allowed(registry, b, "r", t0 + std::chrono::seconds(1)));
  EXPECT_TRUE(support_attempt_allowed(registry, a, "other", t0 + std::chrono::seconds(1)));
  EXPECT_TRUE(support_attempt_allowed(registry, a, "r", t0 + std::chrono::seconds(600)));
  // Entries of a day ago or more are gone before the check; 86,399 s is not.
  EXPECT_TRUE(support_attempt_allowed(registry, a, "x", t0 + std::chrono::seconds(600 + 86'399)));
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_TRUE(registry.contains({1, "d", "https://cloud.test/api", "r"}));
  EXPECT_TRUE(support_attempt_allowed(registry, a, "y", t0 + std::chrono::seconds(600 + 86'400)));
  EXPECT_FALSE(registry.contains({1, "d", "https://cloud.test/api", "r"}));
  EXPECT_EQ(registry.size(), 2u);
}

TEST_F(SupportCycleTest, TheUploadCarriesItsPartsInOrderWithTheManifest) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  cloud.script("POST", "/support-snapshot/upload", FakeReply::json(200, {{"stored", true}}));
  outcome = SupportSnapshotOutcome{"logs", "SNAPSHOT_TOO_LARGE", true};
  testing::LogCapture log;
  EXPECT_EQ(cycle(), std::nullopt);
  ASSERT_EQ(uploads().size(), 1u);
  const auto upload = uploads()[0];
  EXPECT_EQ(upload.part_order, (std::vector<std::string>{"empresa_id", "device_id", "request_id", "checksum_sha256",
                                                         "app_version", "manifest", "file"}));
  std::map<std::string, testing::RecordedPart> parts;
  for (const auto& p : upload.parts) parts[p.name] = p;
  EXPECT_EQ(parts["empresa_id"].data, "12");
  EXPECT_EQ(parts["device_id"].data, device_id());
  EXPECT_EQ(parts["request_id"].data, kRequestId);
  EXPECT_EQ(parts["checksum_sha256"].data, kAbcDigest);
  EXPECT_EQ(parts["app_version"].data, "0.3.124");
  EXPECT_EQ(parts["file"].data, "abc");
  EXPECT_EQ(parts["file"].filename, "support.sqlite");
  EXPECT_EQ(parts["file"].content_type, "application/octet-stream");
  EXPECT_EQ(parts["manifest"].data,
            R"({"schema":"desktop.support_snapshot.v2","empresa_id":12,"device_id":")" + device_id() +
                R"(","app_version":"0.3.124","checksum_sha256":")" + kAbcDigest + R"(","request_id":")" +
                kRequestId +
                R"(","file_size_bytes":3,"kind":"logs","fallback_of":"full","fallback_code":"SNAPSHOT_TOO_LARGE",)"
                R"("multi_company":true,"sanitizer":"support_snapshot_v2","integrity_checker":"sqlite_integrity_check",)"
                R"("integrity_check":"ok","sanitized":true})");
  EXPECT_EQ(upload.header("authorization"), std::string("Bearer ") + kCycleToken);
  EXPECT_TRUE(failures().empty());
  EXPECT_TRUE(log.lines().empty());
  // The send is recorded for the installation, with the kind sent.
  const auto sent = sent_records();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.begin()->at("kind"), "logs");
}

TEST_F(SupportCycleTest, AFullCopyWithoutFallbackSaysSoInItsManifest) {
  const auto manifest = build_snapshot_manifest(*env.context(), kRequestId, kAbcDigest, 3,
                                                SupportSnapshotOutcome{"full", std::nullopt, false});
  EXPECT_EQ(manifest["kind"], "full");
  EXPECT_TRUE(manifest["fallback_of"].is_null());
  EXPECT_TRUE(manifest["fallback_code"].is_null());
  EXPECT_EQ(manifest["multi_company"], false);
}

TEST_F(SupportCycleTest, AFailedBuildIsReportedByItsCodeWhileTheContextHolds) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  cloud.script("POST", "/support-snapshot/failure", FakeReply::status(200));
  struct Case {
    const char* label;
    std::string failure;
    bool sign_out_during;
    std::optional<std::string> code;  // none: nothing reported
  };
  const Case cases[] = {
      {"foreign company", "La base contiene otra empresa; se conserva local para revisión presencial.", false,
       "FOREIGN_COMPANY"},
      {"too large", "La copia de soporte supera el tamaño permitido.", false, "SNAPSHOT_TOO_LARGE"},
      {"engine text", "database disk image is malformed", false, "SNAPSHOT_FAILED"},
      {"signed out while building", "CONTEXT_CHANGED", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    attempts.clear();
    sign_in(kCycleCompany);
    outcome = Error{c.failure};
    during = c.sign_out_during ? std::function<void()>([this] { sign_out(); }) : nullptr;
    const std::size_t before = failures().size();
    EXPECT_EQ(cycle(), "No se pudo preparar el respaldo de diagnóstico; soporte recibió el estado.");
    if (c.code) {
      ASSERT_EQ(failures().size(), before + 1);
      // In the order written.
      EXPECT_EQ(failures().back().body, R"({"empresa_id":12,"device_id":")" + device_id() +
                                            R"(","request_id":")" + kRequestId +
                                            R"(","app_version":"0.3.124","error_code":")" + *c.code + R"("})");
    } else {
      EXPECT_EQ(failures().size(), before);
    }
  }
  EXPECT_TRUE(uploads().empty());
}

TEST_F(SupportCycleTest, ABuildTaskThatThrowsEndsTheCycle) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  env.build = [](const SnapshotInputs& in) -> Result<SupportSnapshotOutcome> {
    std::ofstream(in.output) << "half";
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(cycle(), "No se pudo preparar el diagnóstico.");
  EXPECT_TRUE(failures().empty());
  EXPECT_TRUE(uploads().empty());
}

TEST_F(SupportCycleTest, AChangeAfterTheBuildDiscardsTheCopy) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  cloud.script("POST", "/support-snapshot/upload", FakeReply::status(200));
  const auto real_context = env.context;
  // The contexts a cycle builds: at its start, at the request's check, after
  // the build, and just before the upload (the fake build asks for none).
  struct Case {
    const char* label;
    int changed_at_call;  // 0: none
    std::function<void()> during;
    std::string message;
  };
  const Case cases[] = {
      {"signed out during the build", 0, [this] { sign_out(); },
       "Cambió la sesión durante el respaldo; la copia no se envió."},
      {"request expired during the build", 0,
       [] { time::for_test_set_now(time::parse_rfc3339("2026-03-02T11:00:00+00:00")); },
       "Cambió la sesión durante el respaldo; la copia no se envió."},
      {"another company after the build", 3, nullptr, "Cambió la sesión durante el respaldo; la copia no se envió."},
      {"another company before the upload", 4, nullptr, "Cambió el perfil antes del envío; la copia se descartó."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    attempts.clear();
    sign_in(kCycleCompany);
    time::for_test_set_now(time::parse_rfc3339(kCycleNow));
    during = c.during;
    int calls = 0;
    env.context = [&, changed_at = c.changed_at_call]() {
      auto ctx = real_context();
      if (++calls == changed_at && ctx) ctx->empresa_id = 99;
      return ctx;
    };
    EXPECT_EQ(cycle(), c.message);
  }
  EXPECT_TRUE(uploads().empty());
  EXPECT_TRUE(failures().empty());
}

TEST_F(SupportCycleTest, TheSizeLimitAllowsItsOwnSizeAndReportsOneByteMore) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  cloud.script("POST", "/support-snapshot/upload", FakeReply::status(200));
  cloud.script("POST", "/support-snapshot/failure", FakeReply::status(200));
  env.upload_limit = 4096;
  file_bytes = std::string(4096, 'x');
  EXPECT_EQ(cycle(), std::nullopt);
  ASSERT_EQ(uploads().size(), 1u);
  attempts.clear();
  file_bytes += 'x';
  EXPECT_EQ(cycle(), "La copia de soporte supera el tamaño permitido.");
  EXPECT_EQ(uploads().size(), 1u);
  ASSERT_EQ(failures().size(), 1u);
  EXPECT_EQ(failures()[0].json()["error_code"], "SNAPSHOT_TOO_LARGE");
}

TEST_F(SupportCycleTest, AnUploadTheCloudDoesNotConfirmIsNotRecorded) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of())));
  struct Case {
    const char* label;
    FakeReply reply;
    std::string message;
  };
  const Case cases[] = {
      {"server error", FakeReply::status(503), "La nube no confirmó el respaldo de soporte."},
      {"redirect", FakeReply::status(302).header("Location", "https://elsewhere.test/"),
       "La nube no confirmó el respaldo de soporte."},
      {"connection cut", FakeReply::status(200).hang_up(), "No se pudo enviar el respaldo de soporte."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    attempts.clear();
    cloud.script("POST", "/support-snapshot/upload", c.reply.times(1));
    EXPECT_EQ(cycle(), c.message);
  }
  EXPECT_TRUE(sent_records().empty());
}

TEST_F(SupportCycleTest, TheRealSnapshotOfTheCompanyIsUploaded) {
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(request_of("logs"))));
  cloud.script("POST", "/support-snapshot/upload", FakeReply::status(200));
  env.build = support_data::build_support_snapshot;
  // The template's own rows belong to company 1.
  sign_in(1);
  EXPECT_EQ(cycle(), std::nullopt);
  ASSERT_EQ(uploads().size(), 1u);
  const auto upload = uploads()[0];
  std::map<std::string, std::string> parts;
  for (const auto& p : upload.parts) parts[p.name] = p.data;
  EXPECT_EQ(parts["file"].substr(0, 16), std::string("SQLite format 3\0", 16));
  auto manifest = json::parse(parts["manifest"]);
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ((*manifest)["file_size_bytes"], parts["file"].size());
  EXPECT_EQ((*manifest)["kind"], "logs");
  EXPECT_EQ((*manifest)["checksum_sha256"], parts["checksum_sha256"]);
}

TEST_F(SupportCycleTest, TheFlushSendsOnlyThisInstallationsReportsAndWakesOnAcceptance) {
  const SupportContext ctx = *env.context();
  SupportContext other_device = ctx;
  other_device.device_id = "otro-equipo";
  SupportContext other_company = ctx;
  other_company.empresa_id = kCycleCompany + 1;
  SupportContext other_cloud = ctx;
  other_cloud.base_url += "/";
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
  const fs::path dir = database().data_dir();
  const std::pair<const SupportContext*, const char*> queued[] = {{&other_device, "ajeno-equipo"},
                                                                   {&ctx, "propio-1"},
                                                                   {&other_company, "ajeno-empresa"},
                                                                   {&other_cloud, "ajeno-nube"},
                                                                   {&ctx, "propio-2"}};
  for (const auto& [owner, message] : queued) {
    const json::Json record = {{"fingerprint", message}, {"message", message}};
    ASSERT_EQ(support_data::enqueue_report_locked(dir, *owner, record, now).value(),
              support_data::Queueing::Queued);
  }
  remote_support::take();
  cloud.script("POST", "/support/error-report", FakeReply::json(200, {{"accepted", true}}).times(2));
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(nullptr)).times(1));
  EXPECT_EQ(cycle(), std::nullopt);

  const auto all = cloud.requests();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].json()["message"], "propio-1");
  EXPECT_EQ(all[1].json()["message"], "propio-2");
  EXPECT_EQ(all[2].path, "/support/check") << "the flush comes before the check";
  EXPECT_EQ(remote_support::take() & remote_support::kSupportReport, remote_support::kSupportReport);
  auto store = support_data::load_report_store(dir);
  ASSERT_TRUE(store.ok());
  std::vector<std::string> kept;
  for (const auto& entry : store->queue) kept.push_back(entry.report.at("message").get<std::string>());
  EXPECT_EQ(kept, (std::vector<std::string>{"ajeno-equipo", "ajeno-empresa", "ajeno-nube"}));

  // Kept by the service: it stays queued and wakes nobody.
  ASSERT_TRUE(support_data::enqueue_report_locked(dir, ctx, {{"fingerprint", "p3"}, {"message", "p3"}}, now).ok());
  cloud.script("POST", "/support/error-report", FakeReply::json(503, {{"error", "busy"}}));
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(nullptr)));
  EXPECT_EQ(cycle(), std::nullopt);
  EXPECT_EQ(remote_support::take() & remote_support::kSupportReport, 0);
  store = support_data::load_report_store(dir);
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->queue.size(), 4u);
}

TEST_F(SupportCycleTest, TheCycleChecksTheOpenFileAndSendsItsDamageReport) {
  cloud.script("POST", "/support/error-report", FakeReply::json(200, {{"accepted", true}}));
  cloud.script("POST", "/support/check", FakeReply::json(200, pending(nullptr)));
  EXPECT_EQ(cycle(), std::nullopt);
  EXPECT_TRUE(cloud.requests("POST", "/support/error-report").empty()) << "a sound file";

  testing::TempDir dir;
  const fs::path copy = dir.path() / "damaged.db";
  auto live = testing::move_onto_filled_copy(database(), copy);
  testing::damage_last_pages(copy, 3 * 4096);
  {
    // Busy: the check is skipped rather than wait.
    const testing::HeldDatabaseLock busy(database());
    env.check_integrity();
  }
  EXPECT_TRUE(cloud.requests("POST", "/support/error-report").empty()) << "busy";
  const auto message = cycle();
  database().swap_connection(std::move(live));
  EXPECT_EQ(message, std::nullopt);
  // Queued for a file that is not the active one, so only the cycle's flush
  // sends it, under the session of the file checked.
  const auto reports = cloud.requests("POST", "/support/error-report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].json()["trigger"], "db_integrity");
}

}  // namespace
}  // namespace mq::support_worker
