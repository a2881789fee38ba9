// This desktop as a terminal: pairing with a server that is another program
// with its own data folder (`merquelia-headless serve`), and the forwarding
// and session mirroring against a scripted server, all in the test's own
// network namespace.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/child_process.hpp"
#include "cloud/device_id.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "commands/lan/lan/lan_server_program.hpp"
#include "core/db/query.hpp"
#include "core/db/write_faults.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/paths.hpp"
#include "platform/secrets.hpp"
#include "support/fixture_pins.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Runs the terminal's commands against three kinds of peer: a port where nobody listens, an HTTP
// server inside the test with a scripted answer, and a separate server program. A forwarded
// command takes the server's address and token from `app_meta`, posts the command with the tokens
// as headers, and turns the reply's envelope into the page's answer. The tests fill those rows
// with `store` and inspect them with `meta`. The scripted server answers on a thread of its own,
// so what it shares with the test is kept under a mutex. Where no private network can be had, the
// tests are skipped.
class LanTerminalTest : public AppFixture {
 protected:
  void SetUp() override {
    // Entered before the app exists: on Linux a network namespace belongs to a thread and is
    // inherited by the threads it starts later. A skip returns here, before the app is set up.
    const std::string why = enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    AppFixture::SetUp();
  }
  void store(const std::string& key, const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // Gives "(ninguno)" when there is no value to read, so a key never stored stays apart from one
  // stored as an empty text.
  std::string meta(const std::string& key) {
    auto guard = database().lock();
    auto value = db::get_meta_value(guard.conn(), key);
    return value.ok() ? *value : "(ninguno)";
  }
};

// A server that answers "/rpc" with the body the test sets, and keeps the
// headers of the last request.
class ScriptedLanServer {
 public:
  ScriptedLanServer() {
    m_http.Post("/rpc", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
      // `get_header_value` gives an empty text for a header that is not there, so its presence is
      // asked first and absence is kept as nullopt.
      m_terminal = req.has_header("X-Terminal-Token") ? std::optional(req.get_header_value("X-Terminal-Token"))
                                                       : std::nullopt;
      m_session = req.has_header("X-Session-Token") ? std::optional(req.get_header_value("X-Session-Token"))
                                                     : std::nullopt;
      m_body = req.body;
      // The status stays 200 whatever the text is, so refusals and bodies that are not JSON also
      // arrive as successful HTTP answers.
      res.set_content(m_answer, "application/json");
    });
    // Bound before the thread starts, so the port is known when the constructor returns. The wait
    // below it makes sure that the loop runs before a test calls or stops the server.
    m_port = m_http.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_http.listen_after_bind(); });
    while (!m_http.is_running()) std::this_thread::yield();
  }
  ~ScriptedLanServer() {
    // Stopping ends the listening loop, which lets the join return. Destroying a thread that was
    // not joined would end the whole test program.
    m_http.stop();
    m_thread.join();
  }
  int port() const { return m_port; }
  void answer(std::string body) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(body);
  }
  // Returns a copy made under the lock, since the next request overwrites the member from the
  // server's thread.
  std::optional<std::string> terminal() {
    std::lock_guard lock(m_mutex);
    return m_terminal;
  }
  std::optional<std::string> session() {
    std::lock_guard lock(m_mutex);
    return m_session;
  }
  std::string body() {
    std::lock_guard lock(m_mutex);
    return m_body;
  }

 private:
  httplib::Server m_http;
  std::thread m_thread;
  // Written only in the constructor, so it is read without the mutex.
  int m_port = 0;
  // Guards the answer, both tokens and the body, which the handler uses on the server's thread.
  std::mutex m_mutex;
  std::string m_answer;
  std::optional<std::string> m_terminal, m_session;
  std::string m_body;
};

TEST_F(LanTerminalTest, ForwardingAnswersTheServersDataOrItsErrorAsItIs) {
  // Without a stored address the command is refused with a sentence of its own.
  EXPECT_EQ(call("lan_rpc", {{"cmd", "get_sales"}, {"args", json::Json::object()}}).json,
            R"("No hay servidor LAN configurado.")");
  ScriptedLanServer server;
  store("lan_server_url", "http://127.0.0.1:" + std::to_string(server.port()));
  // Left in clear by an earlier version: sent as it is, then kept protected.
  store("lan_server_token", "clear-terminal-token");
  struct Case {
    const char* label;
    std::string answer;
    bool ok;
    std::string json;
  };
  // Success needs the JSON value true: the text "true" is a failure even with data beside it. An
  // error is passed on only when it is text, so 5 becomes the general sentence, and a success
  // without data answers null.
  const Case cases[] = {
      {"ok without data", R"({"ok":true})", true, "null"},
      {"ok with data", R"({"data":{"a":[1,2]},"ok":true})", true, R"({"a":[1,2]})"},
      {"ok as text", R"({"ok":"true","data":1})", false, R"("Error desconocido del servidor LAN")"},
      {"error not text", R"({"ok":false,"error":5})", false, R"("Error desconocido del servidor LAN")"},
      {"refusal without ok", R"({"error":"Terminal revocada"})", false, R"("Terminal revocada")"},
      {"command error", R"({"error":"PIN incorrecto","ok":false})", false, R"("PIN incorrecto")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.answer(c.answer);
    const auto answer = call("lan_rpc", {{"cmd", "get_sales"}, {"args", {{"page", 2}}}});
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.json, c.json);
  }
  // Both sides are parsed first, so the order of the keys does not matter. The body is that of the
  // last of the calls above.
  EXPECT_EQ(nlohmann::json::parse(server.body()), nlohmann::json::parse(R"({"args":{"page":2},"cmd":"get_sales"})"));
  EXPECT_EQ(server.terminal(), "clear-terminal-token");
  EXPECT_TRUE(meta("lan_server_token").starts_with("mqsec1:")) << meta("lan_server_token");

  server.answer("Failed to parse the request body as JSON");
  const auto not_json = call("lan_rpc", {{"cmd", "x_command"}, {"args", nullptr}});
  EXPECT_FALSE(not_json.ok);
  // Only asks for some explanation, as the wording for a body that cannot be parsed is not fixed
  // here.
  EXPECT_NE(not_json.json, "\"\"");

  server.answer(R"({"ok":true})");
  struct SessionCase {
    const char* label;
    json::Json token;
    std::optional<std::string> sent;
  };
  // A token with a line break is left out whole, not cut at the break, so it cannot add a header
  // line. The call itself still goes out, without a session.
  const SessionCase sessions[] = {
      {"absent", nullptr, std::nullopt},
      // The HTTP layer carries no empty header value: the server finds no
      // session either way.
      {"empty", "", std::nullopt},
      {"plain", "abc-123", "abc-123"},
      {"control byte", "abc\r\nX-Evil: 1", std::nullopt},
  };
  for (const auto& s : sessions) {
    SCOPED_TRACE(s.label);
    json::Json args = {{"cmd", "get_sales"}, {"args", json::Json::object()}};
    // For the absent case the key is left out altogether instead of being sent as null.
    if (!s.token.is_null()) args["sessionToken"] = s.token;
    EXPECT_EQ(call("lan_rpc", args).json, "null");
    EXPECT_EQ(server.session(), s.sent);
    // By now the stored row holds the protected form, yet the header carries the clear text: the
    // token is opened again before it is sent.
    EXPECT_EQ(server.terminal(), "clear-terminal-token");
  }
}

// A terminal forwards every command of its page: with its token kept
// protected, neither the forwarding nor the status check waits for its own
// writer, which only a token left in clear needs.
TEST_F(LanTerminalTest, AProtectedTokenIsForwardedWithoutWaitingForTheWriter) {
  ScriptedLanServer server;
  server.answer(R"({"data":7,"ok":true})");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  store("lan_server_url", url);
  const auto kept = platform::protect_secret("kept-terminal-token");
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  store("lan_server_token", *kept);

  // Held in an optional so that it can be released before the test ends. The two calls run on
  // other threads while this one keeps the writer.
  std::optional<db::Guard> writer = database().lock();
  auto forwarded = std::async(std::launch::async, [this] {
    return call("lan_rpc", {{"cmd", "get_sales"}, {"args", json::Json::object()}});
  });
  auto status = std::async(std::launch::async, [this] { return call("lan_terminal_status"); });
  // A call that needed the writer could not finish before the reset below, so a bounded wait turns
  // that into a failure, where `get` would hang. The minute is only a ceiling for slow machines.
  EXPECT_EQ(forwarded.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "esperó a la conexión que escribe";
  EXPECT_EQ(status.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "esperó a la conexión que escribe";
  // Released before `get`, so the test also ends when a call did wait for the writer.
  writer.reset();
  EXPECT_EQ(forwarded.get().json, "7");
  EXPECT_EQ(server.terminal(), "kept-terminal-token");
  // The scripted server has a route for "/rpc" only, and the status reads as not connected. What
  // counts here is that it came while the writer was held.
  EXPECT_EQ(status.get().json, R"({"connected":false,"server_url":")" + url + R"("})");
  // A token that is already protected is left as it was, not protected a second time.
  EXPECT_EQ(meta("lan_server_token"), *kept);
}

TEST_F(LanTerminalTest, AnUnreachableServerIsANetworkError) {
  // Nothing listens on port 9 in the test's own network, so the connection fails at once and
  // without outside traffic.
  store("lan_server_url", "http://127.0.0.1:9");
  store("lan_server_token", "t");
  const auto answer = call("lan_rpc", {{"cmd", "get_sales"}, {"args", json::Json::object()}});
  EXPECT_FALSE(answer.ok);
  // Only the opening is compared, since the rest is the connection error's own text.
  EXPECT_TRUE(answer.json.starts_with(R"("Error de red LAN: )")) << answer.json;
  EXPECT_EQ(call("lan_terminal_status").json, R"({"connected":false,"server_url":"http://127.0.0.1:9"})");
  const auto paired = call("lan_pair", {{"serverIp", " 127.0.0.1 "}, {"serverPort", 9}, {"pairingCode", "1"}});
  EXPECT_TRUE(paired.json.starts_with(R"("No se pudo conectar al servidor: )")) << paired.json;
  // With an empty token the terminal counts as not paired: the status gives no address, although
  // its row is still stored.
  store("lan_server_token", "");
  EXPECT_EQ(call("lan_terminal_status").json, R"({"connected":false,"server_url":""})");
}

// What cannot be a host is refused before any connection, in the command's
// own sentence; a long one once overflowed the HTTP library's address
// reading. A stored base address that is not one is refused the same way.
TEST_F(LanTerminalTest, AnAddressThatCannotBeAHostIsRefusedUnsent) {
  // Holds the answer as JSON text, quotation marks included, so it is compared without parsing.
  const std::string kNoHost =
      R"("No se pudo conectar al servidor: la dirección no es un nombre de equipo ni una IP válida.")";
  struct Case {
    const char* label;
    std::string address;
    bool host;  // a host: the refusal is the connection's own
  };
  // A DNS label has at most 63 characters, so 64 is the first length refused. The "empty" case is
  // two spaces, which are nothing once trimmed, while the spaces around the IPv4 address do no
  // harm.
  const Case cases[] = {
      {"a long name", std::string(14687, 'a'), false},
      {"a long IPv6 text", std::string(20000, ':'), false},
      {"a scheme", "http://127.0.0.1", false},
      {"a port", "127.0.0.1:9", false},
      {"a path", "127.0.0.1/pair", false},
      {"a line feed", "127.0.0.1\nX: 1", false},
      {"empty", "  ", false},
      {"an empty label", "caja..local", false},
      {"a label of 64", std::string(64, 'b') + ".local", false},
      {"a hyphen first", "-caja", false},
      {"an open bracket", "[::1", false},
      {"IPv4", " 127.0.0.1 ", true},
      {"a name", "localhost", true},
      {"IPv6 in brackets", "[::1]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto paired = call("lan_pair", {{"serverIp", c.address}, {"serverPort", 9}, {"pairingCode", "1"}});
    EXPECT_FALSE(paired.ok);
    if (c.host) {
      EXPECT_TRUE(paired.json.starts_with(R"("No se pudo conectar al servidor: )")) << paired.json;
      // Both failures open with the same words, so the second check is what tells a connection
      // that was tried from an address that was refused.
      EXPECT_NE(paired.json, kNoHost);
    } else {
      EXPECT_EQ(paired.json, kNoHost);
    }
    // Neither kind of failure may leave an address behind, or the desktop would look half paired.
    EXPECT_EQ(meta("lan_server_url"), "(ninguno)");
  }
  // Stored directly, since `lan_pair` would have refused it: the forwarding has to check the
  // address again by itself.
  store("lan_server_url", "http://" + std::string(14687, 'a') + ":9");
  store("lan_server_token", "t");
  EXPECT_EQ(call("lan_rpc", {{"cmd", "get_sales"}, {"args", json::Json::object()}}).json,
            R"("Error de red LAN: la dirección guardada del servidor no es válida.")");
  // The status answers even with such an address, as not connected and not as an error.
  EXPECT_FALSE(json::parse(call("lan_terminal_status").json)->at("connected").get<bool>());
}

// The server pairs the id the terminal sends; without a stored one that can
// be kept, nothing is sent, never an id this desktop would not send again.
TEST_F(LanTerminalTest, PairingWithoutAStoredDeviceIdSendsNothing) {
  {
    auto guard = database().lock();
    // The id is deleted and the trigger aborts each attempt to insert a new one, so the command
    // can make an id but not keep it. The trigger's 'x' is the end of the sentence expected below.
    ASSERT_TRUE(guard.conn()
                    .exec("DELETE FROM app_meta WHERE key = 'device_id'; CREATE TRIGGER no_device BEFORE INSERT ON "
                          "app_meta WHEN NEW.key = 'device_id' BEGIN SELECT RAISE(ABORT, 'x'); END")
                    .ok());
  }
  const auto paired = call("lan_pair", {{"serverIp", "127.0.0.1"}, {"serverPort", 9}, {"pairingCode", "1"}});
  // Had the connection been tried first, port 9 would have given the sentence of a failed
  // connection instead.
  EXPECT_EQ(paired.json, R"("Error guardando el identificador del dispositivo: x")");
}

TEST_F(LanTerminalTest, MirroringTakesTheUserAndKeepsThePermissionsOnFailure) {
  // No `userEmail` is sent, so each use also shows that the command does without it.
  const auto mirror = [&](json::Json permissions) {
    return call("lan_mirror_session", {{"userId", 7},
                                       {"userName", "Ana"},
                                       {"empresaId", 3},
                                       {"companyName", "Tienda"},
                                       {"typeCompany", json::Json::array({"retail"})},
                                       {"permissions", std::move(permissions)}});
  };
  {
    auto guard = database().lock();
    // Starts without a session, so the first mirroring has to create the row and the later ones
    // update it.
    ASSERT_TRUE(guard.conn().exec("DELETE FROM auth_session WHERE 1").ok());
  }
  ASSERT_EQ(mirror(json::Json::array({"Sales_delete", "products_add"})).json, "null");
  const auto session = table_dump(database(), {"auth_session"});
  ASSERT_EQ(session.size(), 1u);
  // The dump joins the values with bars: user 7 and company 3 stand side by side with an empty
  // value after them. Below, the empty value after "Ana" matches the email that was not sent.
  EXPECT_NE(session[0].find("|7|3||"), std::string::npos) << session[0];
  EXPECT_NE(session[0].find("|Ana||"), std::string::npos) << session[0];
  EXPECT_NE(session[0].find("Tienda|[\"retail\"]"), std::string::npos) << session[0];
  {
    auto guard = database().lock();
    // The two values mark what a later mirroring keeps and what it replaces. A TEMP trigger exists
    // only on the connection that made it, so it fires because the command writes through that
    // same connection.
    ASSERT_TRUE(guard.conn()
                    .exec("UPDATE auth_session SET access_token = 'kept', timezone = 'UTC';"
                          "CREATE TEMP TRIGGER lan_mirror_refusal BEFORE INSERT ON permissions "
                          "WHEN NEW.name = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .ok());
  }
  const auto granted = table_dump(database(), {"permissions"});
  EXPECT_NE(std::find(granted.begin(), granted.end(), "permissions: Sales_delete|1"), granted.end());
  const auto before = table_dump(database(), {"auth_session", "permissions"});
  // "a_grant" stands before "boom", so the list fails part way through. The session and the
  // earlier grants must come back as they were, with no trace of "a_grant".
  const auto failed = mirror(json::Json::array({"a_grant", "boom"}));
  EXPECT_EQ(failed.json, R"("Error guardando sesión LAN: refused")");
  EXPECT_EQ(table_dump(database(), {"auth_session", "permissions"}), before);
  {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec("DROP TRIGGER lan_mirror_refusal").ok());
  }
  ASSERT_EQ(mirror(json::Json::array()).json, "null");
  const auto after = table_dump(database(), {"auth_session"});
  // The access token survives a new mirroring, while the time zone does not: the 'UTC' set above
  // has given way to America/Guayaquil.
  EXPECT_NE(after[0].find("|kept|"), std::string::npos) << after[0];
  EXPECT_NE(after[0].find("|America/Guayaquil|"), std::string::npos) << after[0];
  const auto left = table_dump(database(), {"permissions"});
  // An empty list withdraws the earlier grant: no enabled row may be left for it. The table itself
  // must still hold rows.
  EXPECT_EQ(std::find(left.begin(), left.end(), "permissions: Sales_delete|1"), left.end());
  EXPECT_FALSE(left.empty());
}

TEST_F(LanTerminalTest, PairsWithAServerProgramAndSignsInThroughIt) {
  // Declared before the server, so the folder is removed only after the program that uses it is
  // gone.
  TempDir server_home;
  LanServerProgram server(server_home);
  ASSERT_TRUE(server.prepared()) << server.errors();
  EXPECT_EQ(json::Json::parse(server.status_by_invoke())["running"], false);
  // The launch step starts the LAN server while `serve` runs.
  bool running = false;
  // While the program is starting, the answer may not have the expected shape, so each level is
  // checked before it is read. The limit on attempts ends the test if the server never runs.
  for (int attempt = 0; attempt < 2000 && !running; ++attempt) {
    const auto status = server.page_call("lan_server_status");
    running = status.is_object() && status["value"].is_object() && status["value"].value("running", false);
  }
  ASSERT_TRUE(running) << server.errors();

  // The pairing sends this desktop's stored id, made once; a wrong code
  // stores nothing more.
  {
    auto guard = database().lock();
    ASSERT_TRUE(cloud::current_device_id(guard.conn()).ok());
  }
  // Taken after the id is made; otherwise the first `lan_pair` would add that row and the dumps
  // would differ.
  const auto before = table_dump(database(), {"app_meta"});
  // No port is sent, so the command uses 47600, as the address stored further down shows.
  const auto wrong = call("lan_pair", {{"serverIp", "127.0.0.1"}, {"pairingCode", "no-es"}});
  // The server's JSON body is put into the sentence as text, so `dump` has to escape its quotation
  // marks.
  EXPECT_EQ(wrong.json, json::Json("Error al vincular: {\"error\":\"Código de vinculación incorrecto o expirado\"}").dump());
  EXPECT_EQ(table_dump(database(), {"app_meta"}), before);
  EXPECT_EQ(server.page_call("lan_list_terminals")["value"], json::Json::array());

  // A pairing whose commit fails tells its context once, and stores nothing.
  {
    const std::string first_code = server.page_call("lan_get_pairing_code")["value"];
    db::WriteFaults faults{.fail_matching = "COMMIT"};
    {
      // The lock is needed only to name the connection. It is released before `lan_pair`, which
      // writes through that connection.
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    const auto refused = call("lan_pair", {{"serverIp", "127.0.0.1"}, {"pairingCode", first_code}});
    // Disarmed before `faults` goes out of scope, as it was handed over by address, and before the
    // next pairing, which has to commit.
    db::arm_write_faults(nullptr, nullptr);
    EXPECT_EQ(refused.json, json::Json(std::string("Error guardando la vinculación: ") + db::kWriteFaultMessage).dump());
    EXPECT_EQ(table_dump(database(), {"app_meta"}), before);
  }

  // The first code already went to the server in the failed pairing, so a new one is asked for.
  const std::string code = server.page_call("lan_get_pairing_code")["value"];
  const auto paired = call("lan_pair", {{"serverIp", " 127.0.0.1 "}, {"pairingCode", code}});
  ASSERT_TRUE(paired.ok) << paired.json;
  const auto answer = json::Json::parse(paired.json);
  EXPECT_EQ(answer["server_version"], "0.3.124");
  EXPECT_EQ(meta("lan_server_url"), "http://127.0.0.1:47600");
  EXPECT_EQ(meta("device_role"), "terminal");
  EXPECT_EQ(meta("lan_server_version"), "0.3.124");
  // No clear token on the terminal.
  EXPECT_TRUE(meta("lan_server_token").starts_with("mqsec1:"));
  for (const auto& line : table_dump(database(), {"app_meta"})) {
    EXPECT_EQ(line.find(answer["token"].get<std::string>()), std::string::npos) << line;
  }
  EXPECT_EQ(call("lan_terminal_status").json, R"({"connected":true,"server_url":"http://127.0.0.1:47600"})");

  // No session token is sent: a sign-in needs only the terminal's token, and the server's refusal
  // reaches the page word for word.
  EXPECT_EQ(call("lan_rpc", {{"cmd", "auth_login_pin"}, {"args", {{"pin", "000000"}}}}).json, R"("PIN incorrecto")");
  const auto signed_in = call("lan_rpc", {{"cmd", "auth_login_pin"}, {"args", {{"pin", "111111"}}}});
  ASSERT_TRUE(signed_in.ok) << signed_in.json;
  const auto login = json::Json::parse(signed_in.json);
  EXPECT_EQ(login["user"]["name"], "Ana");
  // The name is not checked on this side: it is forwarded, and the server's own sentence comes
  // back.
  EXPECT_EQ(call("lan_rpc", {{"cmd", "no_such_command"}, {"args", json::Json::object()}}).json,
            R"("Comando 'no_such_command' no disponible por RPC LAN")");

  const auto terminals = server.page_call("lan_list_terminals")["value"];
  // The failed pairing and the good one sent the same device id, so the server lists one terminal
  // and not two.
  ASSERT_EQ(terminals.size(), 1u);
  EXPECT_TRUE(server.page_call("lan_revoke_terminal", {{"deviceId", terminals[0]["device_id"]}})["ok"]);
  // The PIN is the right one, so the refusal comes from the revocation, which counts from the very
  // next request.
  EXPECT_EQ(call("lan_rpc", {{"cmd", "auth_login_pin"}, {"args", {{"pin", "111111"}}}}).json,
            R"("Terminal revocada")");
  EXPECT_EQ(server.end(), 0) << server.errors();
  // With the program ended the address stays stored: only `connected` changes, and the desktop
  // remains a terminal of that server.
  EXPECT_EQ(call("lan_terminal_status").json, R"({"connected":false,"server_url":"http://127.0.0.1:47600"})");
}

}  // namespace
}  // namespace mq::testing
