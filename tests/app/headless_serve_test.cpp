// `merquelia-headless serve` as a browser sees it: the address it prints, the
// page rendered by headless Chromium with the answer of its calls, and the
// token guard.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <optional>
#include <string>

#include "app/child_process.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

class HeadlessServe : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.emplace(std::vector<std::string>{MQ_HEADLESS_BIN, "serve"},
                     std::vector<std::string>{"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                              "XDG_STATE_HOME=" + (home.path() / "state").string()},
                     home.path() / "serve-stderr");
    ASSERT_TRUE(m_server->started());
    address = m_server->read_line();
  }

  testing::ChildProcess& server() { return *m_server; }

  testing::TempDir home;
  std::string address;

 private:
  std::optional<testing::ChildProcess> m_server;
};

TEST_F(HeadlessServe, PrintsTheLoopbackAddressWithItsTokenAndEndsOnSigterm) {
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  const auto token_at = address.find("/?token=");
  ASSERT_NE(token_at, std::string::npos) << address;
  EXPECT_EQ(address.size() - token_at - 8, 64u) << address;
  server().signal(SIGTERM);
  EXPECT_EQ(server().wait(), 0) << testing::file_text(home.path() / "serve-stderr");
  // Every connection was closed before the end.
  const auto data = home.path() / "data" / "com.merquelia.desktop.offline";
  EXPECT_TRUE(std::filesystem::exists(data / "merquelia.db"));
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db-shm"));
}

TEST_F(HeadlessServe, RefusesRequestsWithoutTheToken) {
  const auto port_end = address.find('/', 17);
  const int port = std::stoi(address.substr(17, port_end - 17));
  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  auto call = client.Post("/ipc", R"({"cmd":"get_edition"})", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 403);
  auto with_token = client.Post("/ipc" + address.substr(port_end + 1), R"({"cmd":"get_edition"})",
                                "application/json");
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->body, R"({"ok":true,"value":"offline_full"})");
}

TEST_F(HeadlessServe, ChromiumRendersTheAnswerOfThePagesCalls) {
  const std::string chromium = testing::find_program("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  ASSERT_FALSE(address.empty()) << testing::file_text(home.path() / "serve-stderr");
  std::filesystem::create_directories(home.path() / "chromium-profile");
  // The virtual time budget lets the page's calls finish before the DOM is
  // written; virtual time stands still while a request is under way.
  testing::ChildProcess browser(
      {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--no-first-run", "--disable-quic",
       "--user-data-dir=" + (home.path() / "chromium-profile").string(),
       "--virtual-time-budget=30000", "--dump-dom", address},
      {}, home.path() / "chromium-stderr");
  ASSERT_TRUE(browser.started());
  const std::string dom = browser.read_all();
  EXPECT_EQ(browser.wait(), 0) << testing::file_text(home.path() / "chromium-stderr");
  EXPECT_NE(dom.find("<div id=\"app\">Merquelia Offline 0.3.124 (offline_full)</div>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<html lang=\"es\">"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>Merquelia Desktop</title>"), std::string::npos) << dom;
}

}  // namespace
}  // namespace mq
