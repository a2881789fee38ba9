// The served page and command road: the token guard, the files, the calls.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/async/main_queue.hpp"
#include "core/command/table.hpp"
#include "core/time/clock.hpp"
#include "db/connection.hpp"

#include "shell/shell_config.hpp"
#include "shell/module_functions.hpp"
#include "shell/page_road.hpp"
#include "shell/page_server.hpp"
#include "support/app_fixture.hpp"
#include "support/long_work_release.hpp"

namespace mq::shell {
namespace {

// Drives a real HTTP server on the loopback address and compares its replies with fixed text. Two
// fixtures build the same chain of server, page road and dispatcher, but differ in where a
// command's work runs: the first runs it inline, the second hands it to one main queue with its
// own thread. The token is fixed here and reaches the server in the URL or in a cookie. The held
// commands signal through promises found by a global pointer, so a test can know that one is
// inside the database before it sends others. Servers are torn down before the road and queue they
// use.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class PageServerTest : public testing::AppFixture {
 protected:
  // The road keeps working with the config's access rules and the module registry, so both are
  // filled before it is built, and the server comes after the road it serves.
  void SetUp() override {
    testing::AppFixture::SetUp();
    m_config = std::make_unique<ShellConfig>(build_shell_config());
    register_shell_modules(m_modules);
    add_app_module(m_modules, m_config->package);
    m_road.emplace(*m_config->access, m_modules, app().dispatcher(), app().shell());
    // The second callable decides where command work runs; here it runs at once on the thread that
    // hands it over.
    m_server = std::make_unique<PageServer>(*m_road, kToken,
                                            [](std::function<void()> work) { work(); });
    // Port 0 lets the system choose a free port, so parallel runs do not collide; the real number
    // comes back in the result and must be stored before the client is made.
    auto port = m_server->start(0);
    ASSERT_TRUE(port.ok()) << port.error().message;
    m_port = port.value();
    client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
  }
  void TearDown() override {
    // The client's connection goes first, then the server, while the road and the fixture's app it
    // calls into still exist.
    client.reset();
    m_server.reset();
    testing::AppFixture::TearDown();
  }

  std::string with_token(const std::string& path) const {
    // A path with no query gets "?", so "/" becomes "/?token=..."; one that already has a query
    // gets "&".
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + kToken;
  }
  static httplib::Headers cookie(const std::string& token) {
    // Another cookie stands before the token, so the server has to find its own among several
    // instead of reading the header as a whole.
    return {{"Cookie", "theme=dark; merquelia_token=" + token}};
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  const PageServer& server() const { return *m_server; }

  std::unique_ptr<httplib::Client> client;

 private:
  std::unique_ptr<ShellConfig> m_config;
  ModuleRegistry m_modules;
  std::optional<PageRoad> m_road;
  std::unique_ptr<PageServer> m_server;
  int m_port = 0;
};

TEST_F(PageServerTest, AddressNamesLoopbackPortAndToken) {
  EXPECT_EQ(server().address(), origin() + "/?token=" + kToken);
}

TEST_F(PageServerTest, RequestsWithoutTheTokenAreRefused) {
  // As long as the real token, so its length alone cannot be the reason for the refusal.
  const std::string wrong(64, '0');
  struct Case {
    const char* label;
    httplib::Result result;
  };
  // The requests are sent while this array is being filled, in the order written; the loop below
  // only examines the stored results. The prefix case sends 63 of the 64 characters, so a
  // comparison that stops at the shorter text would fail here.
  Case cases[] = {
      {"page, no token", client->Get("/")},
      {"script, no token", client->Get("/favicon.svg")},
      {"page, wrong token", client->Get("/?token=" + wrong)},
      {"page, token prefix", client->Get(std::string("/?token=") + std::string(kToken).substr(0, 63))},
      {"page, wrong cookie", client->Get("/", cookie(wrong))},
      {"page, empty token", client->Get("/?token=")},
      {"call, no token", client->Post("/ipc", R"({"cmd":"get_edition"})", "application/json")},
      {"call, token in another header",
       client->Post("/ipc", {{"Authorization", std::string("Bearer ") + kToken}},
                    R"({"cmd":"get_edition"})", "application/json")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A result is empty when no HTTP reply arrived, and must be checked before it is dereferenced.
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.result->status, 403);
    // The body is the same for a missing, wrong, cut or misplaced token, so the reply does not
    // tell which it was.
    EXPECT_EQ(c.result->body, "Acceso denegado: falta el token de acceso o no es válido.");
    EXPECT_FALSE(c.result->has_header("Set-Cookie"));
  }
}

TEST_F(PageServerTest, ThePageWithItsTokenSetsTheCookieTheRestCarries) {
  auto page = client->Get(with_token("/"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<div id=\"app\"></div>"), std::string::npos);
  // The whole header is compared, attributes included: HttpOnly keeps the cookie from page
  // scripts, and SameSite=Strict keeps browsers from sending it with requests started by other
  // sites.
  EXPECT_EQ(page->get_header_value("Set-Cookie"),
            std::string("merquelia_token=") + kToken + "; Path=/; HttpOnly; SameSite=Strict");

  // The URL carries no token here, so the cookie alone admits the request, and it is not set a
  // second time.
  auto icon = client->Get("/favicon.svg", cookie(kToken));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_FALSE(icon->has_header("Set-Cookie"));

  // With a valid cookie an absent file is a 404; without one the guard would answer 403 first.
  auto missing = client->Get("/assets/none.js", cookie(kToken));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // The token is valid, so the 405 concerns the method and not the access.
  auto wrong_method = client->Put(with_token("/index.html"), "", "text/plain");
  ASSERT_TRUE(wrong_method);
  EXPECT_EQ(wrong_method->status, 405);
}

TEST_F(PageServerTest, CallsAnswerTheRoadsEnvelope) {
  struct Case {
    const char* body;
    // Null means that only the start of the answer is checked.
    const char* answer;
  };
  // An argument the command does not take, like x, changes nothing. Unknown, unavailable and
  // disallowed commands each have their own text, which the page may show or match.
  const Case cases[] = {
      {R"({"cmd":"get_edition"})", R"({"ok":true,"value":"offline_full"})"},
      {R"({"cmd":"get_edition","args":{"x":1}})", R"({"ok":true,"value":"offline_full"})"},
      {R"({"cmd":"nope_nope_nope"})", R"({"ok":false,"value":"Command nope_nope_nope not found"})"},
      {R"({"cmd":"plugin:app|version"})", R"({"ok":true,"value":"0.3.124"})"},
      {R"({"cmd":"plugin:dialog|open"})",
       R"({"ok":false,"value":"Command plugin:dialog|open is not available in this shell"})"},
      {R"({"cmd":"plugin:dialog|message"})",
       R"({"ok":false,"value":"Command plugin:dialog|message not allowed by ACL"})"},
      {R"({"cmd":"plugin:shell|open","args":{"path":"https://example.com"}})",
       R"({"ok":false,"value":"plugin shell not found"})"},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = client->Post("/ipc", cookie(kToken), c.body, "application/json");
    ASSERT_TRUE(r);
    // A failed command is still HTTP 200; success or failure is told by "ok" in the body.
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    if (c.answer != nullptr) {
      EXPECT_EQ(r->body, c.answer);
    } else {
      EXPECT_TRUE(r->body.starts_with(R"({"ok":false,"value":"Mensaje de la página no válido: )")) << r->body;
    }
  }
  // The token in the query admits a call as well, with no cookie at all.
  auto by_query = client->Post(with_token("/ipc"), R"({"cmd":"get_edition"})", "application/json");
  ASSERT_TRUE(by_query);
  EXPECT_EQ(by_query->body, R"({"ok":true,"value":"offline_full"})");
}

TEST_F(PageServerTest, CallsFromAnotherOriginAreRemotePages) {
  // The cookie is valid, so the refusal comes from the Origin header: get_edition succeeds in the
  // test above with the same token and no Origin.
  const httplib::Headers foreign{{"Cookie", std::string("merquelia_token=") + kToken},
                                 {"Origin", "http://evil.example"}};
  auto refused = client->Post("/ipc", foreign, R"({"cmd":"get_edition"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, R"({"ok":false,"value":"Command get_edition not allowed by ACL"})");

  // The origin must name the port chosen at start, which is why it is built at run time.
  const httplib::Headers own{{"Cookie", std::string("merquelia_token=") + kToken},
                             {"Origin", origin()}};
  auto admitted = client->Post("/ipc", own, R"({"cmd":"plugin:app|name"})", "application/json");
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->body, R"({"ok":true,"value":"Merquelia Offline"})");
}

// A long command held open on the page road until the test lets it end:
// one that reads, on a read connection, and one that writes, on the writer.
struct HeldPageCommand {
  // The command fulfils started and the test fulfils release. A promise can be fulfilled once, so
  // one object serves one held command.
  std::promise<void> started;
  std::promise<void> release;
};
// The command handlers are plain functions and cannot capture the test's object, so they reach it
// here. It must be set before the command is called and stay valid until that command has
// answered.
HeldPageCommand* g_held_page_command = nullptr;

// The guard is taken by value, so the connection stays held through the wait and is given back
// when the function returns.
Result<json::Json> hold_with(db::Guard guard) {
  auto one = guard.conn().prepare("SELECT COUNT(*) FROM app_meta");
  if (!one.ok()) return Error{one.error().message};
  // Signalled only after the guard is held and a statement prepared on it; earlier, the test could
  // send its other calls before there was anything to wait for.
  g_held_page_command->started.set_value();
  g_held_page_command->release.get_future().wait();
  return json::Json("held");
}
Result<json::Json> held_page_read(const RequestCtx&, db::Database& db) {
  // Taking a read connection can fail and is checked, while the writer's lock below hands over a
  // guard directly.
  auto guard = db.read();
  if (!guard.ok()) return Error{guard.error().message};
  return hold_with(std::move(guard).value());
}
Result<json::Json> held_page_write(const RequestCtx&, db::Database& db) { return hold_with(db.lock()); }
// Needs the same writer lock as held_page_write, so it can finish beside a held read but not
// beside a held write. The fixed key with OR REPLACE lets it run repeatedly.
Result<json::Json> page_write_beside(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  auto st = guard.conn().prepare(
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('page_write_beside', 'x', 'x')");
  if (!st.ok()) return Error{st.error().message};
  if (auto ran = st->run(); !ran.ok()) return Error{ran.error().message};
  return json::Json("written");
}

// A read that takes `ms` of the program's clock, as a year's report does.
Result<json::Json> taking_page_read(std::int64_t ms) {
  time::wait_for(std::chrono::milliseconds(ms));
  return json::Json("taken");
}

// The served page with its synchronous commands on one main queue, as the
// headless program runs them: the program's own rows, and the held ones.
class ServedPageRoadTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    testing::AppFixture::SetUp();
    m_config = std::make_unique<ShellConfig>(build_shell_config());
    // These rows are copied from the app's own table, so the test runs the real commands with
    // their real kinds.
    for (const char* name : {"cash_register_status", "get_edition"}) m_table.add(*app().dispatcher().find(name));
    m_table.add(CMD("held_page_read", Read, held_page_read));
    m_table.add(CMD("held_page_write", Sync, held_page_write));
    m_table.add(CMD("page_write_beside", Sync, page_write_beside));
    m_table.add(CMD("taking_page_read", Read, taking_page_read, "ms"));
    // The dispatcher is built once the table is complete, and shares the app's gate.
    m_dispatcher.emplace(m_table, app().gate);
    m_road.emplace(*m_config->access, m_modules, *m_dispatcher, app().shell());
    // Work goes to the shared queue instead of running inline, which is what lets a held Sync
    // command block others. The callable captures this fixture, so the server must be gone before
    // the queue is.
    m_server = std::make_unique<PageServer>(*m_road, kToken, [this](std::function<void()> work) {
      m_main_queue.run_or_queue(std::move(work));
    });
    auto port = m_server->start(0);
    ASSERT_TRUE(port.ok()) << port.error().message;
    m_port = port.value();
  }
  void TearDown() override {
    // The order matters: the server stops handing over work, quit lets run() return, and only then
    // can the join finish. The pointer is cleared once no command can use it.
    m_server.reset();
    m_main_queue.quit();
    m_main_thread.join();
    g_held_page_command = nullptr;
    testing::AppFixture::TearDown();
  }

  // One call on a connection of its own, as another tab or screen makes it.
  std::string call(const std::string& body) const {
    httplib::Client client("127.0.0.1", m_port);
    // The held call gets no answer until the calls beside it are done, so it needs a generous
    // limit.
    client.set_read_timeout(30, 0);
    auto r = client.Post("/ipc", {{"Cookie", std::string("merquelia_token=") + kToken}}, body, "application/json");
    // A lost connection becomes a text that matches no expected answer, so the comparison fails
    // with something readable.
    return r ? r->body : "sin respuesta";
  }

 private:
  std::unique_ptr<ShellConfig> m_config;
  ModuleRegistry m_modules;
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_dispatcher;
  std::optional<PageRoad> m_road;
  async::MainQueue m_main_queue;
  // The thread starts as the fixture is constructed and uses m_main_queue at once, so it must stay
  // declared after it.
  std::thread m_main_thread{[this] { m_main_queue.run(); }};
  std::unique_ptr<PageServer> m_server;
  int m_port = 0;
};

// While a long read runs on the page road, a read answers beside it and a
// write waits only for the writer; while a long write holds the main queue
// and the writer, a read still answers.
TEST_F(ServedPageRoadTest, AReadNeverWaitsForAnotherPageCommand) {
  struct Case {
    const char* held;
    std::vector<std::pair<const char*, const char*>> beside;  // call, answer's start
  };
  // The held write has no page_write_beside in its list, since that call would wait for the writer
  // until the release.
  const Case cases[] = {
      {"held_page_read",
       {{R"({"cmd":"cash_register_status"})", R"({"ok":true,"value":{)"},
        {R"({"cmd":"page_write_beside"})", R"({"ok":true,"value":"written"})"},
        {R"({"cmd":"get_edition"})", R"({"ok":true,"value":"offline_full"})"}}},
      {"held_page_write",
       {{R"({"cmd":"cash_register_status"})", R"({"ok":true,"value":{)"},
        {R"({"cmd":"get_edition"})", R"({"ok":true,"value":"offline_full"})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    HeldPageCommand held;
    g_held_page_command = &held;
    auto started = held.started.get_future();
    // The async policy is needed: a deferred call would not start until get(), and the wait below
    // would never end. Doubled braces are literal ones for fmt, giving {"cmd":"held_page_read"}.
    auto long_one = std::async(std::launch::async, [&] { return call(fmt::format(R"({{"cmd":"{}"}})", c.held)); });
    started.wait();
    for (const auto& [body, answer] : c.beside) EXPECT_TRUE(call(body).starts_with(answer)) << body;
    held.release.set_value();
    // Waiting for the answer also keeps held alive until the command has finished with it, before
    // the next case replaces it.
    EXPECT_EQ(long_one.get(), R"({"ok":true,"value":"held"})");
  }
}

// A long read gives back the heap it freed on its server thread, before its
// answer leaves; a shorter one does not walk the heaps.
TEST_F(ServedPageRoadTest, ALongReadGivesItsFreedHeapBack) {
  testing::expect_release_after_long_work([this](std::int64_t ms) {
    EXPECT_EQ(call(fmt::format(R"({{"cmd":"taking_page_read","args":{{"ms":{}}}}})", ms)),
              R"({"ok":true,"value":"taken"})");
  });
}

TEST(PageServerToken, IsLongRandomHex) {
  auto a = new_access_token();
  auto b = new_access_token();
  ASSERT_TRUE(a.ok() && b.ok());
  // 64 hex digits carry 32 bytes.
  EXPECT_EQ(a.value().size(), 64u);
  EXPECT_EQ(a.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace mq::shell
