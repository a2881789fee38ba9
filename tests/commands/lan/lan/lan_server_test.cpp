// The LAN server's lifecycle and its routes, through raw HTTP in the test's
// own network namespace.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "core/db/query.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/long_work_release.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

class LanServerTest : public LanServerFixture {};

std::string lan_get(const std::string& method, const std::string& path) {
  // `Connection: close` asks the server to end the connection after its answer, so no kept-alive
  // connection lingers on the port between requests.
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

TEST_F(LanServerTest, StartsOnlyAsAServerBindsBeforeAnsweringAndStopsWithItsResponder) {
  // The role is compared exactly: a capital letter, a leading space, another role or an empty
  // value each refuse the start and leave no port open.
  for (const char* role : {"Server", " server", "terminal", ""}) {
    SCOPED_TRACE(role);
    store_meta("device_role", role);
    EXPECT_EQ(call("lan_start_server").json, R"("Este equipo no está configurado como servidor.")");
    EXPECT_FALSE(lan::for_test_running_lan_port());
  }
  // Stopping with nothing running is no error, so a caller need not check the state first.
  EXPECT_EQ(call("lan_stop_server").json, "null");

  const int port = start_server();
  EXPECT_EQ(port, 47600);
  // `enabled` and `running` are separate facts: a start by command brings the server up while the
  // switch still reads false.
  EXPECT_EQ(call("lan_server_status").json, R"({"enabled":false,"error":null,"port":47600,"running":true,"state":"running"})");
  EXPECT_EQ(lan_raw_http(port, lan_get("GET", "/ping")).status, 200);
  // A second start changes nothing, not even the port.
  store_meta("lan_port", "48000");
  EXPECT_EQ(call("lan_start_server").json, "null");
  EXPECT_EQ(lan::for_test_running_lan_port(), 47600);
  // The status reports the stored port, 48000, though the server still serves on 47600; a changed
  // port does not move a running server.
  EXPECT_EQ(call("lan_server_status").json, R"({"enabled":false,"error":null,"port":48000,"running":true,"state":"running"})");
  const auto found = json::Json::parse(call("lan_discover_servers", {{"timeoutMs", 300}}).json);
  ASSERT_EQ(found.size(), 1u) << found.dump();
  // Discovery gives the port really served, 47600, not the stored 48000, since a terminal has to
  // connect to it.
  EXPECT_EQ(found[0]["port"], 47600);

  EXPECT_EQ(call("lan_stop_server").json, "null");
  EXPECT_EQ(call("lan_server_status").json, R"({"enabled":false,"error":null,"port":48000,"running":false,"state":"stopped"})");
  // Status 0 means no HTTP answer came at all, as opposed to a refusal by a live server.
  EXPECT_EQ(lan_raw_http(port, lan_get("GET", "/ping")).status, 0);
  EXPECT_EQ(call("lan_discover_servers", {{"timeoutMs", 300}}).json, "[]");
}

// A socket on `port` of this namespace, as another program or an outgoing
// connection holds it; -1 when it cannot be had. Port 0 takes one the system
// picks: a fixed number may be an outgoing connection's of another test.
int hold_port(int port) {
  // A failed socket() needs no check of its own: bind on -1 fails as well, and the function
  // returns -1.
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Past a closed server's TIME_WAIT, as the server itself binds.
  const int yes = 1;
  ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Taking every IPv4 address makes the port conflict with a server whichever IPv4 address it
  // binds.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // listen() is part of holding the port: on Linux, two sockets that both set SO_REUSEADDR may
  // bind the same port as long as neither listens, so a merely bound socket would not keep the
  // server out.
  if (::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(held, 1) != 0) {
    ::close(held);
    return -1;
  }
  return held;
}

// Tells which port the kernel chose when hold_port was given 0. The number comes in network byte
// order, hence ntohs; -1 means the socket could not be asked.
int held_port(int held) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  return ntohs(address.sin_port);
}

// The bare Spanish text, without quotes: callers add them to compare with a JSON string, or set it
// inside the status object.
std::string taken_port_error(int port) {
  return "No se pudo iniciar el servidor LAN: el puerto " + std::to_string(port) + " ya está en uso";
}

TEST_F(LanServerTest, APortHeldByAnotherRefusesTheStartAndLeavesNoServer) {
  // A port no earlier test served on, so no connection of theirs is left on it.
  const int held = hold_port(0);
  ASSERT_GE(held, 0) << std::strerror(errno);
  const int port = held_port(held);
  store_meta("device_role", "server");
  store_meta("lan_port", std::to_string(port));
  EXPECT_EQ(call("lan_start_server").json, "\"" + taken_port_error(port) + "\"");
  // The refused start is remembered: the status keeps the same reason and reads "retrying", not
  // "stopped", while `running` stays false.
  EXPECT_EQ(call("lan_server_status").json, R"({"enabled":false,"error":")" + taken_port_error(port) + R"(","port":)" +
                                                std::to_string(port) + R"(,"running":false,"state":"retrying"})");
  ::close(held);
  // The earlier refusal does not stand in the way of a later start: once the holder is gone the
  // server comes up on this very port, not on a default one.
  EXPECT_EQ(start_server(), port);
}

// A port another program holds on the IPv6 loopback alone is taken too: the
// start is refused and retried, never sharing the port with it.
TEST_F(LanServerTest, APortHeldOnTheIPv6LoopbackRefusesTheStart) {
  const int held = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (held < 0) GTEST_SKIP() << "sin IPv6";
  // V6ONLY leaves the IPv4 side of the port free, so the refusal below can come only from the
  // server minding the IPv6 holder. Without it, a dual-stack setting could blur which side caused
  // the conflict.
  const int yes = 1;
  ::setsockopt(held, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  // The port stays 0 from the zeroed structure, so the kernel picks a free one and getsockname
  // reads it back below.
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  if (::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(held, 1) != 0) {
    ::close(held);
    GTEST_SKIP() << "la interfaz de loopback no tiene ::1";
  }
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin6_port);
  store_meta("device_role", "server");
  store_meta("lan_port", std::to_string(port));
  EXPECT_EQ(call("lan_start_server").json, "\"" + taken_port_error(port) + "\"");
  EXPECT_FALSE(lan::for_test_running_lan_port());
  ::close(held);
  // The refused start is still being retried and the port has just been freed, so a later try
  // could succeed; stopping here keeps a server from coming up after the test.
  lan::stop_lan_server();
}

// A port taken at the start is tried again every few seconds, the status
// saying so and why, until it is free (the server then runs) or the LAN is
// switched off (no more tries).
TEST_F(LanServerTest, ATakenPortIsTriedAgainUntilFreeOrTheLanIsSwitchedOff) {
  const auto start = *time::parse_rfc3339("2025-03-01T12:00:00Z");
  int seconds = 0;
  // The program's clock is held at noon, so time for the retries passes only when the test moves
  // it, and no try can slip in between two checks.
  time::for_test_set_now(start);
  // Moves the clock on and waits (on the real one, briefly) for the retry's
  // next pass.
  const auto later = [&](int step) {
    // The count is read before the clock moves. Read afterwards, a pass already finished would be
    // part of it and the loop would wait its whole ten seconds for another.
    const int passes = lan::for_test_lan_port_retries();
    seconds += step;
    time::for_test_set_now(start + std::chrono::seconds(seconds));
    // The limit uses the steady clock because the program's own clock stands still here; measured
    // on that one, a missing retry would hang the test.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lan::for_test_lan_port_retries() == passes && std::chrono::steady_clock::now() < patience) {
      std::this_thread::yield();
    }
    return lan::for_test_lan_port_retries() > passes;
  };
  const auto state = [&] { return json::Json::parse(call("lan_server_status").json).value("state", ""); };
  int held = hold_port(0);
  ASSERT_GE(held, 0) << std::strerror(errno);
  const int port = held_port(held);
  store_meta("device_role", "server");
  store_meta("lan_port", std::to_string(port));
  // The clock runs on across both rounds: the first ends at 12:00:10 after two steps of 5 s, the
  // second tries at 12:00:15 and ends at 12:00:25. It is not set back between them.
  for (const bool switched_off : {false, true}) {
    SCOPED_TRACE(switched_off ? "switched off" : "freed");
    // In the second round `held` is -1, left by the first, so the same port is taken again. The
    // first round's server has just answered a request on it, which is where SO_REUSEADDR in
    // hold_port matters.
    if (held < 0) held = hold_port(port);
    ASSERT_GE(held, 0) << std::strerror(errno);
    EXPECT_EQ(call("lan_start_server").json, "\"" + taken_port_error(port) + "\"");
    EXPECT_EQ(state(), "retrying");
    EXPECT_TRUE(later(5));
    // A pass has run by now and found the port still held: a failed try keeps the state at
    // "retrying" instead of giving up.
    EXPECT_EQ(state(), "retrying");
    EXPECT_FALSE(lan::for_test_running_lan_port());
    if (switched_off) {
      // The tries end with the switch, before it answers.
      EXPECT_TRUE(call("lan_save_config", {{"enabled", false}}).ok);
      ::close(std::exchange(held, -1));
      // Moved by hand rather than through later(), which waits for a pass and would use up its ten
      // seconds as none should come. The port was freed first, so a retry that outlived the switch
      // would be able to bind it and show as "running".
      seconds += 10;
      time::for_test_set_now(start + std::chrono::seconds(seconds));
      EXPECT_EQ(state(), "stopped");
      // The taken port's reason went with the tries.
      EXPECT_TRUE(json::Json::parse(call("lan_server_status").json).value("error", json::Json()).is_null());
      EXPECT_FALSE(lan::for_test_running_lan_port());
    } else {
      ::close(std::exchange(held, -1));
      EXPECT_TRUE(later(5));
      EXPECT_EQ(state(), "running");
      EXPECT_EQ(lan_raw_http(port, lan_get("GET", "/ping")).status, 200);
    }
    lan::stop_lan_server();
  }
  // Gives the clock back: the held time is set for the whole program, not for this test alone.
  time::for_test_set_now(std::nullopt);
}

TEST_F(LanServerTest, RoutesRefuseOtherPathsAndMethodsAndHeadAnswersLikeGet) {
  const int port = start_server();
  struct Case {
    std::string request;
    int status;
    const char* allow;
  };
  // An unknown path gives 404 whatever the method; a known path with the wrong method gives 405
  // and names the accepted ones in Allow. The `allow` of a 404 row is null and is not checked.
  const Case cases[] = {
      {lan_get("GET", "/nothing"), 404, nullptr},  {lan_get("GET", "/"), 404, nullptr},
      {lan_post("/ping", "{}"), 405, "GET, HEAD"},  {lan_get("GET", "/rpc"), 405, "POST"},
      {lan_get("GET", "/pair"), 405, "POST"},      {lan_get("DELETE", "/ping"), 405, "GET, HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto answer = lan_raw_http(port, c.request);
    EXPECT_EQ(answer.status, c.status);
    if (c.allow != nullptr) EXPECT_EQ(answer.headers["allow"], c.allow);
  }
  auto get = lan_raw_http(port, lan_get("GET", "/ping"));
  EXPECT_EQ(json::Json::parse(get.body),
            json::Json::parse(R"({"name":"Servidor","ok":true,"ruc_mask":"","version":"0.3.124"})"));
  auto head = lan_raw_http(port, lan_get("HEAD", "/ping"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD announces the length the GET body has, though it sends none: a 0 here would misreport the
  // resource.
  EXPECT_EQ(head.headers["content-length"], get.headers["content-length"]);
}

// A body is read, and its arguments decoded, only for a paired terminal's
// token: without one every body is refused unread, whatever it holds.
TEST_F(LanServerTest, BodiesAreReadOnlyAfterTheTerminalsToken) {
  const int port = start_server();
  const std::string token = paired_token(port, "term-a");
  const std::string with_token = "X-Terminal-Token: " + token + "\r\n";
  // The outer object is itself one level, so 126 brackets make 127 levels, the deepest accepted;
  // the next string has one bracket more and is refused.
  const std::string deep_127 = R"({"cmd":"x","args":)" + std::string(126, '[') + std::string(126, ']') + "}";
  const std::string deep_128 = R"({"cmd":"x","args":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // The text around the filler takes 21 bytes, 19 before it and 2 after, so the body comes to
  // 2097153 bytes, one over 2 MiB. `just_fits` is the same body one byte shorter.
  const std::string too_big = R"({"cmd":"x","args":")" + std::string(2 * 1024 * 1024 + 1 - 21, 'a') + "\"}";
  ASSERT_EQ(too_big.size(), 2u * 1024 * 1024 + 1);
  const std::string just_fits = R"({"cmd":"x","args":")" + std::string(2 * 1024 * 1024 - 21, 'a') + "\"}";
  ASSERT_EQ(just_fits.size(), 2u * 1024 * 1024);
  struct Case {
    const char* label;
    std::string content_type;
    std::string body;
    // The status expected with the token; without it each row gives 401.
    int status;
    // Compared as a prefix, because a parse or shape error goes on with details that the rows
    // leave open.
    std::string starts;  // with the terminal's token
  };
  const std::string parse = "Failed to parse the request body as JSON: ";
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  // An unknown command is a normal 200 answer with `ok` false. Since it names 'x', it also proves
  // that the body was read and decoded.
  const std::string unknown = R"({"error":"Comando 'x' no disponible por RPC LAN","ok":false})";
  // Broken JSON gives 400, sound JSON of the wrong shape 422. Some rows sit on the edge: an array
  // with a third element is 400 while one too short is 422, an ignored key's value must still
  // parse, and bytes after the closing brace are let through.
  const Case cases[] = {
      {"broken", "application/json", R"({"cmd":"x","args":{})", 400, parse},
      {"empty", "application/json", "", 400, parse},
      {"missing args", "application/json", R"({"cmd":"x"})", 422, shape + "missing field `args`"},
      {"duplicate cmd", "application/json", R"({"cmd":"x","cmd":"y","args":{}})", 422,
       shape + "duplicate field `cmd`"},
      {"number cmd", "application/json", R"({"cmd":5,"args":{}})", 422, shape + "invalid type: integer `5`"},
      {"string body", "application/json", R"("x")", 422, shape},
      {"short array", "application/json", R"(["get_sales"])", 422, shape},
      {"long array", "application/json", R"(["get_sales",{},1])", 400, parse},
      {"bad skipped value", "application/json", R"({"cmd":"x","args":{},"extra":[1,})", 400, parse},
      {"128 levels", "application/json", deep_128, 400, parse},
      {"over 2 MiB", "application/json", too_big, 413, "Failed to buffer the request body: length limit exceeded"},
      {"127 levels", "application/json", deep_127, 200, unknown},
      {"2 MiB", "application/json", just_fits, 200, unknown},
      {"array form", "application/json", R"(["x",{}])", 200, unknown},
      {"null args", "application/json", R"({"args":null,"cmd":"x"})", 200, unknown},
      {"extra key", "application/json", R"({"cmd":"x","args":{},"extra":[1,2]})", 200, unknown},
      {"trailing bytes", "application/json", R"({"cmd":"x","args":{}} and more)", 200, unknown},
      {"json suffix type", "application/vnd.mq+json", R"({"cmd":"x","args":{}})", 200, unknown},
      {"charset", "application/json; charset=utf-8", R"({"cmd":"x","args":{}})", 200, unknown},
  };
  // Taken after the pairing, so the rows it wrote are in both dumps and any difference comes from
  // the requests below.
  const auto before = table_dump(database(), {"app_meta", "lan_sessions"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The same body first goes without a token. Even the one over 2 MiB must give 401 here and not
    // 413, which shows that the token comes before the size.
    const auto refused = lan_raw_http(port, lan_post("/rpc", c.body, c.content_type));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Token de terminal requerido"})");
    const auto answer = lan_raw_http(port, lan_post("/rpc", c.body, c.content_type, with_token));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body.substr(0, c.starts.size()), c.starts) << answer.body.substr(0, 300);
  }
  // The media type is a header: it is refused before the token is looked at.
  for (const char* type : {"", "text/plain"}) {
    SCOPED_TRACE(type);
    for (const std::string& path : {std::string("/rpc"), std::string("/pair")}) {
      // No token is sent, yet the answer is 415 and not 401; on /pair, where `{}` lacks its
      // fields, it is 415 and not 422.
      const auto answer = lan_raw_http(port, lan_post(path, "{}", type));
      EXPECT_EQ(answer.status, 415);
      EXPECT_EQ(answer.body, "Expected request with `Content-Type: application/json`");
    }
  }
  // A pairing body of the wrong shape is told in Spanish, its values by kind
  // alone: the terminal shows the text, and a code sent as a number stays out.
  const std::pair<const char*, std::string> pair_shapes[] = {
      {R"({"pairingCode":"1","device_id":"d","device_name":"n"})",
       "Dato inválido en «pairing_code» de la solicitud de vinculación: es obligatorio y no llegó"},
      {R"({"pairing_code":48213377,"device_id":"d","device_name":"n"})",
       "Dato inválido en «pairing_code» de la solicitud de vinculación: se esperaba un texto y llegó un número"},
      {R"({"pairing_code":"1","pairing_code":"2","device_id":"d","device_name":"n"})",
       "Dato inválido en «pairing_code» de la solicitud de vinculación: llegó repetido"},
      {R"(["48213377"])",
       "Dato inválido en la solicitud de vinculación: se esperaba una lista de 3 elementos y llegó una de 1"},
      {R"("48213377")", "Dato inválido en la solicitud de vinculación: se esperaba un objeto y llegó un texto"},
  };
  // No token goes with these: pairing is how a terminal gets one, so its body is decoded without
  // it.
  for (const auto& [body, text] : pair_shapes) {
    SCOPED_TRACE(body);
    const auto answer = lan_raw_http(port, lan_post("/pair", body));
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body, text);
  }
  EXPECT_EQ(table_dump(database(), {"app_meta", "lan_sessions"}), before);
}

TEST_F(LanServerTest, TerminalTokensAreCheckedAndUnknownCommandsAreNotOffered) {
  const int port = start_server();
  const std::string token = paired_token(port, "term-a");
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* label;
    std::string headers;
    int status;
    const char* body;
  };
  const std::string body = R"({"cmd":"lan_test_context","args":{}})";
  // A missing, empty or non-ASCII header counts as no token at all, even where a valid token
  // precedes the odd bytes. A well-formed token that no terminal holds is "inválido" instead.
  const Case refused[] = {
      {"absent", "", 401, R"({"error":"Token de terminal requerido"})"},
      {"empty", "X-Terminal-Token: \r\n", 401, R"({"error":"Token de terminal requerido"})"},
      {"byte above 127", "X-Terminal-Token: " + token + "\xc3\xb1\r\n", 401, R"({"error":"Token de terminal requerido"})"},
      {"unknown", "X-Terminal-Token: 00000000-0000-4000-8000-000000000000\r\n", 401,
       R"({"error":"Token de terminal inválido"})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    const auto answer = lan_raw_http(port, lan_post("/rpc", body, "application/json", c.headers));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }
  // Command names are matched by case: one capital letter makes this an unknown command, though
  // the token is good.
  const auto unknown = rpc(port, token, "Lan_test_context", json::Json::object());
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, R"({"error":"Comando 'Lan_test_context' no disponible por RPC LAN","ok":false})");

  // The header name is sent in lower case, as HTTP lets names differ in case. A key repeated
  // inside `args` is accepted and its last value wins, unlike a repeated `cmd`, which is a 422.
  const auto known = lan_raw_http(
      port, lan_post("/rpc", R"({"cmd":"lan_test_context","args":{"a":1,"a":2}})", "application/json",
                     "x-terminal-token: " + token + "\r\n"));
  EXPECT_EQ(known.status, 200);
  const auto answer = json::Json::parse(known.body);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["data"]["args"], json::Json::parse(R"({"a":2})"));
  // The device comes from the token's terminal; nothing in the request body names it.
  EXPECT_EQ(answer["data"]["device"], "term-a");
}


// A command that takes `ms` of the program's clock, as a year's report does.
Result<json::Json> lan_test_taking_row(const command::LanCall& call) {
  // Waiting on the program's clock lets a test make the command long without real time having to
  // pass. A call without `ms` waits 0.
  time::wait_for(std::chrono::milliseconds(call.args.value("ms", 0)));
  return json::Json("taken");
}

class LanHeapReleaseTest : public LanServerFixture {
 protected:
  UnitRegistration units() const override {
    // The base registration is captured by value, since the returned function runs after this
    // method has ended, and it is called first so that the usual commands are there beside the
    // extra one.
    return [base = LanServerFixture::units()](command::CommandTable& t, startup::StartupSteps& steps) {
      base(t, steps);
      t.add_lan({"lan_test_taking", &lan_test_taking_row});
    };
  }
};

// A terminal's long command gives back the heap it freed on the server's
// worker, before its answer leaves; a shorter one does not walk the heaps.
TEST_F(LanHeapReleaseTest, ALongCommandGivesItsFreedHeapBack) {
  const int port = start_server();
  const std::string token = paired_token(port, "term-a");
  // The helper chooses the durations and watches the heap; the lambda turns each one into a real
  // request, so the work runs on the server's side and not on the test's thread.
  expect_release_after_long_work([&](std::int64_t ms) {
    json::Json args = json::Json::object();
    args["ms"] = ms;
    EXPECT_EQ(rpc(port, token, "lan_test_taking", args).body, R"({"data":"taken","ok":true})");
  });
}

TEST_F(LanServerTest, RequestsPassTheCommandGateLikePageCommands) {
  const int port = start_server();
  const std::string token = paired_token(port, "term-a");
  // lan_terminals is in the dump because the pairing tried below would add a row there.
  const auto before = table_dump(database(), {"app_meta", "lan_terminals", "lan_sessions"});
  // The program's end has begun: nothing the server would do reaches the database.
  ASSERT_TRUE(app().gate.close_for_exit(std::chrono::milliseconds(0)));
  const auto refused = rpc(port, token, "lan_test_context", json::Json::object());
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, R"({"error":"El programa se está cerrando."})");
  // The gate answers before the pairing code is looked at, so the code sent here need not be a
  // valid one.
  EXPECT_EQ(pair(port, "term-b", "123456").status, 503);
  // Even /ping is refused, so a closing program does not pass for a usable server.
  EXPECT_EQ(lan_raw_http(port, lan_get("GET", "/ping")).status, 503);
  EXPECT_EQ(table_dump(database(), {"app_meta", "lan_terminals", "lan_sessions"}), before);
}

// One datagram to the responder on the loopback, and its answer within a
// second, or empty.
std::string lan_discovery_exchange(const std::string& datagram) {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The request goes to UDP 47600. The TCP port to connect to is a separate matter, carried in the
  // reply's `port`.
  to.sin_port = htons(47600);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  pollfd wait{sock, POLLIN, 0};
  std::string reply;
  // poll gives 0 when the second runs out, which leaves the reply empty. Each request expected to
  // go unanswered therefore costs a full second, four in the discovery test.
  if (::poll(&wait, 1, 1000) == 1) {
    char buffer[2048];
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
  }
  ::close(sock);
  return reply;
}

TEST_F(LanServerTest, DiscoveryAnswersTheExactRequestWithTheMaskedCompany) {
  start_server();
  struct Request {
    const char* label;
    std::string datagram;
    bool answered;
  };
  // Whitespace around the request is dropped; beyond that it must match byte for byte, case and
  // version included, and a stray byte at its end is enough for silence.
  const Request requests[] = {
      {"exact", "MERQUELIA_DISCOVER_V1", true},
      {"padded", "  MERQUELIA_DISCOVER_V1\r\n", true},
      {"lower case", "merquelia_discover_v1", false},
      {"other suffix", "MERQUELIA_DISCOVER_V2", false},
      {"extra inside", "MERQUELIA_DISCOVER__V1", false},
      {"not UTF-8", std::string("MERQUELIA_DISCOVER_V1\xff"), false},
  };
  // The unanswered ones first: a reply still on its way would be read by the
  // next exchange. The responder keeps answering after each of them.
  for (const auto& r : requests) {
    if (r.answered) continue;
    SCOPED_TRACE(r.label);
    EXPECT_EQ(lan_discovery_exchange(r.datagram), "");
  }
  for (const auto& r : requests) {
    if (!r.answered) continue;
    SCOPED_TRACE(r.label);
    EXPECT_EQ(lan_discovery_exchange(r.datagram),
              R"({"company_id_label":"RUC","name":"Servidor","port":47600,"ruc_mask":"","version":"0.3.124"})");
  }
  struct Company {
    const char* ruc;
    const char* name;
    const char* label;
    const char* mask;
    const char* shown_name;
  };
  // The label ignores outer spaces but the mask does not: " 1234567890 " counts as ten digits,
  // hence "C.I.", while its last four characters are "890 ". Four characters or fewer are shown
  // whole, as "0987" is. A blank name falls back to "Servidor"; any other keeps its spaces.
  const Company companies[] = {
      {"1790012345001", "Caja 1", "RUC", "****5001", "Caja 1"},
      {"1234567890", "   ", "C.I.", "****7890", "Servidor"},
      {" 1234567890 ", " Norte ", "C.I.", "****890 ", " Norte "},
      {"0987", "", "RUC", "0987", "Servidor"},
      {"", "x", "RUC", "", "x"},
  };
  for (const auto& c : companies) {
    SCOPED_TRACE(c.ruc);
    {
      // The inner block lets the database go before the exchange, because the responder needs it
      // to read the company.
      auto guard = database().lock();
      ASSERT_TRUE(guard.conn().exec("DELETE FROM companies WHERE 1").ok());
      ASSERT_TRUE(db::execute(guard.conn(), "", "INSERT INTO companies (remote_id, ruc, updated_at) VALUES (1, ?1, 't')",
                              std::string(c.ruc))
                      .ok());
    }
    store_meta("lan_device_name", c.name);
    // The server is not restarted between rows, so the company and name must be read anew for each
    // request; values kept from the start would fail from the first row on.
    const auto reply = json::Json::parse(lan_discovery_exchange("MERQUELIA_DISCOVER_V1"));
    EXPECT_EQ(reply["company_id_label"], c.label);
    EXPECT_EQ(reply["ruc_mask"], c.mask);
    EXPECT_EQ(reply["name"], c.shown_name);
    const auto ping = json::Json::parse(lan_raw_http(47600, lan_get("GET", "/ping")).body);
    EXPECT_EQ(ping["ruc_mask"], c.mask);
    EXPECT_EQ(ping["name"], c.shown_name);
  }
  // A search of 0 ms is valid and ends with an empty list, even with a server there to answer.
  EXPECT_EQ(call("lan_discover_servers", {{"timeoutMs", 0}}).json, "[]");
  const auto found = json::Json::parse(call("lan_discover_servers", {{"timeoutMs", 300}}).json);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["ip"], "127.0.0.1");
  // "x" is the name stored by the last row above, so the search too reports current values.
  EXPECT_EQ(found[0]["name"], "x");
}

TEST_F(LanServerTest, ASearchWithoutABroadcastRouteFailsToSend) {
  // Without this route the system has nowhere to send the broadcast, so the send itself fails. The
  // change stays inside the test's network namespace.
  ASSERT_EQ(std::system("ip route del 255.255.255.255/32 dev lo"), 0);
  const auto answer = call("lan_discover_servers", {{"timeoutMs", 100}});
  // The route is put back before the answer is judged, so a failed expectation does not leave
  // later tests without broadcast.
  ASSERT_EQ(std::system("ip route add 255.255.255.255/32 dev lo"), 0);
  EXPECT_FALSE(answer.ok);
  // Only the start is compared, as the rest is the reason for the failed send.
  EXPECT_TRUE(answer.json.starts_with(R"("Error enviando broadcast: )")) << answer.json;
}

}  // namespace
}  // namespace mq::testing
