// The version error report through the command road: the chat link read
// back by Python's urllib.parse, the report the fake cloud received, and the
// answer given all the same when the cloud is down or the bundle fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"
#include "support/opener_recorder.hpp"
#include "support/python_json.hpp"

namespace mq::diagnostics {
namespace {

namespace fs = std::filesystem;

// The link's parts and its decoded "text", as Python reads them.
constexpr const char* kChatLinkReader = R"(import json, sys, urllib.parse
u = urllib.parse.urlsplit(sys.argv[1])
q = urllib.parse.parse_qs(u.query, keep_blank_values=True)
print(json.dumps({"scheme": u.scheme, "netloc": u.netloc, "path": u.path, "keys": sorted(q), "text": q["text"]}))
)";

// Both tests run against the fixture's own database and data folder with a pinned clock. The
// opener recorder stands in for the desktop, so a link the command opens can be compared with the
// one it returns.
class ReportVersionErrorTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The request's "reported_at" is compared as exact text, which needs a fixed instant.
    time::for_test_set_now(*time::parse_rfc3339("2026-03-02T15:30:00Z"));
  }
  void TearDown() override {
    // The pinned time is not part of the fixture object, so it has to be cleared here or it would
    // outlive the test.
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  void set_meta(const std::string& key, const std::string& value) {
    // The guard holds the connection until the method returns, so the lock is free again before
    // the command is called.
    auto guard = database().lock();
    auto st = guard.conn().prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, 'x')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st.value().bind(1, key).bind(2, value).run().ok());
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A refused
  // command is therefore recorded as a failure and its answer is still parsed.
  json::Json answer_of(json::Json args) {
    auto answer = call("report_version_error", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::parse(answer.json).value();
  }
  // Decodes the link with a reader independent of the code that encoded it. The script path and
  // the URL are set between single quotes, so neither may contain one.
  json::Json read_link(const std::string& url) {
    const fs::path script = home().path() / "read_link.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python opens it.
    std::ofstream(script) << kChatLinkReader;
    const std::string out = testing::command_output("/usr/bin/python3 '" + script.string() + "' '" + url + "'");
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed.ok()) << out;
    return parsed.ok() ? parsed.value() : json::Json();
  }
  testing::OpenerRecorder m_opener;
};

TEST_F(ReportVersionErrorTest, TheLinkTheMessageAndTheCloudsReport) {
  testing::FakeCloud cloud;
  cloud.script("POST", "/desktop-sync/v1/client-error-report", testing::FakeReply::status(500));
  // The extra slash makes the base end in one, and the target checked below shows it is not
  // doubled when the endpoint is appended.
  set_meta("cloud_base_url", cloud.base_url() + "/");
  // Only the digits survive in the link: "+593 (98) 765-4321" becomes "/593987654321".
  set_meta("support_whatsapp_phone", "+593 (98) 765-4321");
  set_meta("device_id", "dev-7");
  {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
                          "user_email, company_ruc) VALUES (1, 1, 7, 'x', 'x', 'ana', 'a@example.com', '1790012345001')")
                    .ok());
  }
  // A comment of blanks adds no "Comentario:" line to the message, yet the cloud's report carries
  // the three spaces unchanged.
  const json::Json report = answer_of({{"userComment", "   "}});
  const std::string bundle = report["bundle_filename"].get<std::string>();
  EXPECT_EQ(bundle.rfind("soporte_offline_full_0.3.124_", 0), 0u) << bundle;
  EXPECT_TRUE(fs::exists(database().data_dir() / "soporte" / bundle));
  const std::string message =
      "Hola Soporte Merquelia, mi sistema detectó un problema técnico.\n"
      "• Versión: 0.3.124\n"
      "• RUC / Empresa: 1790012345001 (ID: 7)\n"
      "• Dispositivo: dev-7\n"
      "• Archivo de diagnóstico: " + bundle;
  EXPECT_EQ(report["summary_text"], message);
  EXPECT_EQ(report["cloud_reported"], true) << "any answer counts, a 500 too";

  const std::string url = report["whatsapp_url"].get<std::string>();
  // Checked on the raw URL because parse_qs would also turn "+" into a space. The "ó" must be its
  // two UTF-8 bytes, C3 B3, and the space must be %20.
  EXPECT_NE(url.find("detect%C3%B3%20un"), std::string::npos) << url;
  EXPECT_NE(url.find("%0A%E2%80%A2%20Versi%C3%B3n"), std::string::npos) << url;
  const json::Json link = read_link(url);
  EXPECT_EQ(link["scheme"], "https");
  EXPECT_EQ(link["netloc"], "wa.me");
  EXPECT_EQ(link["path"], "/593987654321");
  EXPECT_EQ(link["keys"], json::Json::array({"text"}));
  EXPECT_EQ(link["text"], json::Json::array({message}));
  // Looks at the last opening only, so something opened before the link does not matter here.
  EXPECT_EQ(m_opener.opened().back(), url);

  const auto sent = cloud.requests("POST", "/desktop-sync/v1/client-error-report");
  // Exactly one request means the 500 was not followed by a second try, and sent[0] below needs it
  // to exist.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/desktop-sync/v1/client-error-report") << "no double slash";
  EXPECT_FALSE(sent[0].header("authorization"));
  EXPECT_EQ(sent[0].header("content-type").value_or(""), "application/json");
  // Compared as parsed values, so the order of the keys in the body is free.
  EXPECT_EQ(sent[0].json(), json::parse(R"({"app_version":"0.3.124","bundle_file":")" + bundle + R"(",
      "comment":"   ","company_ruc":"1790012345001","device_id":"dev-7","empresa_id":7,
      "reported_at":"2026-03-02T15:30:00+00:00"})").value());
}

TEST_F(ReportVersionErrorTest, AnsweredWhenTheCloudIsDownOrTheBundleFails) {
  set_meta("cloud_base_url", testing::FakeCloud::refused_base_url());
  // A stored device id of one blank counts as none and is shown as "N/A".
  set_meta("device_id", " ");
  // A plain file with the folder's name makes creating the folder fail.
  std::ofstream(database().data_dir() / "soporte") << "a file in the folder's place";
  const json::Json report = answer_of({{"userComment", "  no abre la caja \n"}});
  EXPECT_EQ(report["cloud_reported"], false);
  const std::string bundle = report["bundle_filename"].get<std::string>();
  // The failure's text takes the place of the file name, between "error_bundle_" and ".txt". It is
  // only a label in the message: no such file may be on disk.
  EXPECT_TRUE(bundle.starts_with("error_bundle_Error creando carpeta: ")) << bundle;
  EXPECT_TRUE(bundle.ends_with(".txt")) << bundle;
  EXPECT_FALSE(fs::exists(database().data_dir() / bundle));
  EXPECT_FALSE(fs::exists(database().data_dir() / "soporte" / bundle));
  EXPECT_EQ(report["summary_text"],
            "Hola Soporte Merquelia, mi sistema detectó un problema técnico.\n"
            "• Versión: 0.3.124\n"
            "• RUC / Empresa: Desconocido (ID: 0)\n"
            "• Dispositivo: N/A\n"
            "• Archivo de diagnóstico: " + bundle + "\n"
            "Comentario: no abre la caja");
  // The built-in number when none is stored.
  const json::Json link = read_link(report["whatsapp_url"].get<std::string>());
  EXPECT_EQ(link["path"], "/593999999999");
  // The whole list is compared: with no bundle written, the link is the one thing opened.
  EXPECT_EQ(m_opener.opened(), std::vector<std::string>{report["whatsapp_url"].get<std::string>()});
}

}  // namespace
}  // namespace mq::diagnostics
