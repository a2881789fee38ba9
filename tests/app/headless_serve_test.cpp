// `merquelia-headless serve` as a browser sees it: the address it prints, the
// page rendered by headless Chromium with the answer of its calls, and the
// token guard; and a second program started on its data folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  std::vector<std::string> folders() const {
    return {"XDG_DATA_HOME=" + (home.path() / "data").string(),
            "XDG_STATE_HOME=" + (home.path() / "state").string()};
  }
  // One command through the served page road, with the token.
  std::string served_call(const std::string& body) {
    const auto port_end = address.find('/', 17);
    httplib::Client client("127.0.0.1", std::stoi(address.substr(17, port_end - 17)));
    auto answer = client.Post("/ipc" + address.substr(port_end + 1), body, "application/json");
    return answer ? answer->body : "sin respuesta";
  }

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

// A second program's standard error line by line as it is written: a named
// pipe the child opens as its standard error file. Opened first without
// waiting for a writer, so the child's open of the other end does not wait.
class StderrLines {
 public:
  explicit StderrLines(std::filesystem::path path) : m_path(std::move(path)) {
    if (::mkfifo(m_path.c_str(), 0600) == 0) m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~StderrLines() {
    if (m_fd >= 0) ::close(m_fd);
  }
  StderrLines(const StderrLines&) = delete;
  StderrLines& operator=(const StderrLines&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  bool ready() const { return m_fd >= 0; }
  // Once the child has its end: reads wait for its lines from now on.
  void child_started() {
    if (m_fd >= 0) ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
  }
  // Reads until a line holds `wanted`; false when the child's end closed first.
  bool wait_for(const std::string& wanted) {
    for (;;) {
      const auto line_end = m_text.find('\n', m_scanned);
      if (line_end != std::string::npos) {
        if (m_text.find(wanted, m_scanned) < line_end) return true;
        m_scanned = line_end + 1;
        continue;
      }
      if (!read_more()) return false;
    }
  }
  // Everything until the child's end closes.
  std::string rest() {
    while (read_more()) {
    }
    return m_text;
  }

 private:
  bool read_more() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n > 0) {
        m_text.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0 || errno != EINTR) return false;
    }
  }

  std::filesystem::path m_path;
  int m_fd = -1;
  std::string m_text;
  std::size_t m_scanned = 0;
};

constexpr const char* kEditionAnswer = R"({"ok":true,"value":"offline_full"})";

TEST_F(HeadlessServe, ASecondProgramOnTheFolderEndsAsADatabaseInUse) {
  ASSERT_FALSE(address.empty()) << testing::file_text(home.path() / "serve-stderr");
  const auto second_stderr = home.path() / "second-stderr";
  testing::ChildProcess second({MQ_HEADLESS_BIN, "invoke", "get_edition"}, folders(), second_stderr);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_all(), "");
  EXPECT_EQ(second.wait(), 1);
  const std::string err = testing::file_text(second_stderr);
  EXPECT_NE(err.find("Ocurrió un problema al abrir la base de datos.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Detalle técnico:\nLa base de datos está en uso. Es posible que otra ventana de Merquelia (o "
                     "una versión anterior) siga abierta. Ciérrala o reinicia el equipo e inténtalo de nuevo.\n"),
            std::string::npos)
      << err;

  // The first one goes on serving and ends as always.
  EXPECT_EQ(served_call(R"({"cmd":"get_edition"})"), kEditionAnswer);
  server().signal(SIGTERM);
  EXPECT_EQ(server().wait(), 0) << testing::file_text(home.path() / "serve-stderr");
}

// An update's restart or a rollback: the new program starts while the old
// one is still ending.
TEST_F(HeadlessServe, ASecondProgramStartsWhenTheFirstEndsWithinItsWait) {
  ASSERT_FALSE(address.empty()) << testing::file_text(home.path() / "serve-stderr");
  StderrLines second_err(home.path() / "second-stderr");
  ASSERT_TRUE(second_err.ready());
  testing::ChildProcess second({MQ_HEADLESS_BIN, "invoke", "get_edition"}, folders(), second_err.path());
  ASSERT_TRUE(second.started());
  second_err.child_started();
  ASSERT_TRUE(second_err.wait_for("[ARRANQUE] Otro programa usa la carpeta de datos; se espera hasta 5 s"))
      << second_err.rest();

  server().signal(SIGTERM);
  EXPECT_EQ(server().wait(), 0) << testing::file_text(home.path() / "serve-stderr");
  const std::string err = second_err.rest();
  EXPECT_EQ(second.read_all(), "\"offline_full\"\n");
  EXPECT_EQ(second.wait(), 0) << err;
}

}  // namespace
}  // namespace mq
