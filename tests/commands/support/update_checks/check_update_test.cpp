// check_update and download_and_install_update against a fake update server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "commands/support/update_checks/update_fixture.hpp"
#include "core/db/database.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/install_layout.hpp"
#include "updater/events.hpp"

namespace mq {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Runs the check_update and download_and_install_update commands against the scripted fake cloud
// and judges them by the JSON answer, the requests the server saw, the log text, stored meta
// values and the files under the install root. Tests script their manifest and package replies
// first and then issue the command. A successful install starts a real child process, so such
// tests end with wait_for_started_program, which reaps it and reads the version it wrote.
// UpdateProgressTest reuses this set-up and adds an event sink whose list is shared under a mutex.
class UpdateCheckTest : public testing::UpdateFixture {
 protected:
  // The lock lasts only for this call, so the command that follows finds the database free.
  // ASSERT_TRUE leaves just this helper: after a failed write the test is marked failed but its
  // body goes on.
  void set_meta(std::string_view key, std::string_view value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // A read that is not ok becomes nullopt, so comparing the result with an expected text fails the
  // test instead of touching a missing value.
  std::optional<std::string> meta(std::string_view key) {
    auto guard = database().lock();
    auto value = db::get_meta_value(guard.conn(), key);
    if (!value.ok()) return std::nullopt;
    return value.value();
  }
  // symlink_status looks at the link itself, so a `current` link whose target is missing still
  // counts as installed. The version folder is fixed, which makes this check meaningful only in
  // tests that offer 0.3.125.
  bool nothing_installed() const {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(install_root() / "current", ec)) &&
           !fs::exists(install_root() / "versions" / "0.3.125", ec);
  }
};

TEST_F(UpdateCheckTest, NoNewerVersionAnswersNull) {
  struct Case {
    const char* label;
    testing::FakeReply reply;
  };
  // 0.3.99 sorts after 0.3.124 as text ('9' is above '1') but is older as a version, since 99 <
  // 124. A null answer for it shows that the parts are compared as numbers.
  const Case cases[] = {
      {"no content", testing::FakeReply::status(204)},
      {"the running version", testing::FakeReply::json(200, manifest("0.3.124", package_url("x"), "sig"))},
      {"an older version", testing::FakeReply::json(200, manifest("0.3.99", package_url("x"), "sig"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One use per reply, so that the next case meets its own reply and not a leftover of this one.
    cloud().script("GET", "/update/manifest", c.reply.times(1));
    const auto answer = call("check_update");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
  }
}

TEST_F(UpdateCheckTest, NewerVersionIsOfferedAndTheRequestNamesThisBuild) {
  offer("0.3.126");
  const auto answer = call("check_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Compared as whole text, so the order of the keys is part of what is checked.
  EXPECT_EQ(answer.json,
            R"({"version":"0.3.126","current_version":"0.3.124","notes":"Mejoras de la versión 0.3.126"})");

  const auto requests = cloud().requests("GET", "/update/manifest");
  ASSERT_EQ(requests.size(), 1u);
  // The recorded target carries the full path and the query, while scripts and lookups use the
  // short path.
  EXPECT_EQ(requests[0].target,
            "/api/desktop-sync/v1/update/manifest?edition=offline_full&channel=stable&current=0.3.124"
            "&target=linux&arch=x86_64");
  EXPECT_EQ(requests[0].header("X-App-Version"), "0.3.124");
  // The check never fetches the package.
  EXPECT_TRUE(cloud().requests("GET", "/packages/merquelia-0.3.126.tar.gz").empty());
}

TEST_F(UpdateCheckTest, BlacklistedVersionIsIgnoredUntilANewerOneExists) {
  set_meta("rollback_blacklisted_version", "0.3.125");
  // 0.3.125 is newer than the running 0.3.124, so only the blacklist can turn this answer into
  // null. The reply is used up by the first check, and the second check then gets 0.3.126, which
  // lies above the blacklisted version.
  cloud().script("GET", "/update/manifest",
                 testing::FakeReply::json(200, manifest("0.3.125", package_url("x"), "sig")).times(1));
  cloud().script("GET", "/update/manifest",
                 testing::FakeReply::json(200, manifest("0.3.126", package_url("x"), "sig")));
  auto answer = call("check_update");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  EXPECT_THAT(log_text(),
              HasSubstr("[updater] versión v0.3.125 ignorada por estar en lista negra tras rollback (v0.3.125)"));

  answer = call("check_update");
  ASSERT_TRUE(answer.ok);
  EXPECT_THAT(answer.json, HasSubstr(R"("version":"0.3.126")"));
}

TEST_F(UpdateCheckTest, ManifestErrorsReachThePage) {
  struct Case {
    const char* label;
    testing::FakeReply reply;
    std::string error;
  };
  const Case cases[] = {
      {"not a version", testing::FakeReply::json(200, manifest("v0.4.0", package_url("x"), "sig")),
       "El manifiesto de actualización anuncia una versión no válida: v0.4.0"},
      {"no package for this platform",
       testing::FakeReply::json(200, json::Json{{"version", "0.4.0"}, {"platforms", {{"windows-x86_64", {}}}}}),
       "El manifiesto de actualización no tiene un paquete para linux-x86_64."},
      {"not JSON", testing::FakeReply::text(200, "<html>"), "El manifiesto de actualización no es válido."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud().script("GET", "/update/manifest", c.reply.times(1));
    const auto answer = call("check_update");
    EXPECT_FALSE(answer.ok);
    // A failed command answers its message as a JSON string, so the expected text goes through the
    // JSON writer to gain the same quotes and escapes.
    EXPECT_EQ(answer.json, json::write_text(json::Json(c.error)));
  }
}

TEST_F(UpdateCheckTest, ServerThatDoesNotAnswerIsAnErrorWithinTheTimeLimit) {
  // The held reply keeps the request open until TearDown releases it, and without a use limit it
  // serves both commands of the loop.
  cloud().script("GET", "/update/manifest", testing::FakeReply::status(204).held());
  // The local connection succeeds, so the 300 ms request limit is the one that runs out. The
  // limits are shared by the whole process; TearDown puts the defaults back.
  cloud::set_shared_http_limits({.connect = std::chrono::seconds(5), .request = std::chrono::milliseconds(300)});
  for (const char* command : {"check_update", "download_and_install_update"}) {
    SCOPED_TRACE(command);
    const auto answer = call(command);
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.json, StartsWith(R"("El servidor no respondió dentro del tiempo límite)"));
  }
  EXPECT_THAT(log_text(), HasSubstr("[updater] fallo consultando el manifest: El servidor no respondió"));
}

TEST_F(UpdateCheckTest, BadSignatureInstallsNothing) {
  const std::string bytes = package("0.3.125");
  // The signature is well formed and made with the right key, but over other bytes than those
  // served. The refusal therefore comes from the comparison with the package and not from an
  // unreadable signature.
  cloud().script("GET", "/update/manifest",
                 testing::FakeReply::json(200, manifest("0.3.125", package_url("p.tar.gz"),
                                                        signer().sign(bytes + "tampered"))));
  cloud().script("GET", "/packages/p.tar.gz", testing::FakeReply::text(200, bytes, "application/octet-stream"));
  const auto answer = call("download_and_install_update");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"("La firma del paquete de actualización no coincide con la clave pública.")");
  EXPECT_TRUE(nothing_installed());
  // The running program must not be asked to end when nothing was installed.
  EXPECT_FALSE(ended());
  EXPECT_THAT(log_text(), HasSubstr("[updater] fallo descargando/instalando: La firma del paquete"));
  // The archive of the running program stays for a later rollback.
  EXPECT_EQ(meta("rollback_previous_version"), "0.3.124");
}

TEST_F(UpdateCheckTest, PackageAnswerOutsideSuccessIsTheDownloadFailure) {
  // No reply is scripted for this package, so the fake cloud answers 404 and the message repeats
  // that status. The placeholder signature plays no part, because the download fails before there
  // is anything to verify.
  cloud().script("GET", "/update/manifest",
                 testing::FakeReply::json(200, manifest("0.3.125", package_url("missing.tar.gz"), "sig")));
  const auto answer = call("download_and_install_update");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"("Download request failed with status: 404")");
  EXPECT_TRUE(nothing_installed());
}

TEST_F(UpdateCheckTest, NothingToInstallAnswersUpToDateWithTheStoredLatestVersion) {
  // The server offers nothing, so the 0.3.130 in the answer can come only from this stored value.
  // It is reported even though the outcome is up_to_date.
  set_meta("update_latest_version", "0.3.130");
  cloud().script("GET", "/update/manifest", testing::FakeReply::status(204));
  const auto answer = call("download_and_install_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"outcome":"up_to_date","current_version":"0.3.124","latest_version":"0.3.130"})");
  EXPECT_THAT(log_text(), HasSubstr("[updater] sin actualizacion disponible (instalada 0.3.124)."));
}

TEST_F(UpdateCheckTest, SecondDownloadWhileOneRunsIsRefused) {
  offer("0.3.125", Serve::Held);
  // The first download blocks on the held package, so it needs a thread of its own.
  auto first = std::async(std::launch::async, [this] { return call("download_and_install_update"); });
  // Waiting for the package request proves that the first download is under way; without it the
  // second call could arrive first and the refusal would depend on timing.
  ASSERT_TRUE(cloud().wait_for_requests(2));  // the manifest, then the package, now held

  const auto second = call("download_and_install_update");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.json, R"("Ya hay una descarga de actualización en curso.")");

  // The release must come before get(), which waits for the first call to finish. Its success
  // shows that the refused call did not disturb it.
  cloud().release();
  const auto done = first.get();
  EXPECT_TRUE(done.ok) << done.json;
  EXPECT_THAT(wait_for_started_program(), StartsWith("0.3.125"));
}

// Progress as the page sees it, with and without a Content-Length.
class UpdateProgressTest : public UpdateCheckTest {
 protected:
  // The base set-up runs first. The sink copies each payload, since the events are read after the
  // command has returned.
  void SetUp() override {
    UpdateCheckTest::SetUp();
    updater::set_update_event_sink([this](std::string_view event, const json::Json& payload) -> Result<void> {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(std::string(event), payload);
      return success();
    });
  }
  // The sink holds `this`, so it is removed before the base tear-down and before the list and
  // mutex are destroyed.
  void TearDown() override {
    updater::set_update_event_sink({});
    UpdateCheckTest::TearDown();
  }
  // Answers a copy made under the lock, so a test can walk the events while the sink remains
  // installed.
  std::vector<std::pair<std::string, json::Json>> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, json::Json>> m_events;
};

TEST_F(UpdateProgressTest, PackageWithoutLengthReportsUnknownSizeAndGrowingCount) {
  // The package goes out in chunks of a third of its size plus one: 600 bytes would travel as 201,
  // 201 and 198.
  const std::string bytes = offer("0.3.125", Serve::WithoutLength);
  const auto answer = call("download_and_install_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_THAT(wait_for_started_program(), StartsWith("0.3.125"));

  const auto seen = events();
  ASSERT_GE(seen.size(), 3u);  // at least two pieces, then the installed event
  std::uint64_t previous = 0;
  // Stops one short of the end, because the last event is the installed one and has no byte
  // counts.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, "update://progress");
    EXPECT_TRUE(seen[i].second["total"].is_null());
    const auto downloaded = seen[i].second["downloaded"].get<std::uint64_t>();
    // Strictly greater, starting from 0: an event that reports no new bytes would fail here.
    EXPECT_GT(downloaded, previous);
    previous = downloaded;
  }
  EXPECT_EQ(previous, bytes.size());
  EXPECT_EQ(seen.back().first, "update://installed");
  EXPECT_EQ(seen.back().second, json::Json::object());
  EXPECT_THAT(log_text(), HasSubstr("[updater] descarga iniciada (tamano: desconocido)"));
}

TEST_F(UpdateProgressTest, PackageWithLengthReportsItsTotal) {
  const std::string bytes = offer("0.3.125");
  const auto answer = call("download_and_install_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(wait_for_started_program(), StartsWith("0.3.125"));
  const auto seen = events();
  ASSERT_GE(seen.size(), 2u);
  // The installed event comes last, so the final progress event is the one before it. The size
  // check above keeps the index from wrapping below zero.
  const auto& last_progress = seen[seen.size() - 2].second;
  EXPECT_EQ(last_progress["total"], bytes.size());
  EXPECT_EQ(last_progress["downloaded"], bytes.size());
  // These checks find each message but do not verify the order in which they were logged.
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[updater] actualizacion encontrada: v0.3.125 (instalada 0.3.124). Descargando..."));
  EXPECT_THAT(log, HasSubstr("[updater] descarga iniciada (tamano: " + std::to_string(bytes.size()) + ")"));
  EXPECT_THAT(log, HasSubstr("[updater] descarga completa; verificando firma e instalando..."));
  EXPECT_THAT(log, HasSubstr("[updater] instalacion lanzada; reiniciando la app."));
}

}  // namespace
}  // namespace mq
