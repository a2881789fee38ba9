// The LAN server's bounds against clients that send too much, too slowly or
// without a token, each while a paired terminal is served; and one LAN port
// never shared by two servers. Raw HTTP in the test's own network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "commands/lan/lan/lan_server_program.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {
namespace {

// A client connection the test writes to piece by piece, from the loopback
// address `from`.
class OpenConnection {
 public:
  explicit OpenConnection(int port, const char* from = "127.0.0.1") {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~OpenConnection() { ::close(m_fd); }
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;

  bool connected() const { return m_connected; }
  void send(const std::string& bytes) { (void)::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The client sends nothing more; it still reads.
  void end_sending() { ::shutdown(m_fd, SHUT_WR); }
  // Everything the server sends until it closes the connection, or what came
  // within `limit` when it does not.
  std::string until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string got;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd wait{m_fd, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        m_closed = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool closed() const { return m_closed; }
  // The status of the one answer the server sends on a connection it keeps
  // open (its headers and a body of Content-Length bytes); 0 when none
  // arrives or the connection ends first.
  int answer_status() {
    std::string got;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const auto head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto length_at = got.find("Content-Length: ");
        const std::size_t length = length_at < head_end ? std::stoul(got.substr(length_at + 16)) : 0;
        if (got.size() >= head_end + 4 + length) return std::atoi(got.substr(9, 3).c_str());
      }
      pollfd wait{m_fd, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return 0;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_closed = false;
};

// {"keys": how many keys `args` has, "k20": its value under "k20"}
Result<json::Json> lan_test_args_row(const command::LanCall& call) {
  json::Json out = json::Json::object();
  out["keys"] = call.args.size();
  const auto k20 = call.args.find("k20");
  out["k20"] = k20 == call.args.end() ? json::Json(nullptr) : *k20;
  return out;
}

class LanServerBoundsTest : public LanServerFixture {
 protected:
  UnitRegistration units() const override {
    return [base = LanServerFixture::units()](command::CommandTable& t, startup::StartupSteps& steps) {
      base(t, steps);
      t.add_lan({"lan_test_args", &lan_test_args_row});
    };
  }
  void SetUp() override {
    LanServerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_clock(0);
    m_port = start_server();
    m_token = paired_token(m_port, "term-a");
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    LanServerFixture::TearDown();
  }
  static void set_clock(int seconds) {
    time::for_test_set_now(*time::parse_rfc3339("2025-03-01T12:00:00Z") + std::chrono::seconds(seconds));
  }
  // The paired terminal is answered as always.
  void expect_terminal_served() {
    const auto answer = rpc(m_port, m_token, "lan_test_context", json::Json::object());
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(json::Json::parse(answer.body)["data"]["device"], "term-a");
  }
  static std::string status_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
  // How many answers of status 200 `answers` holds.
  static std::size_t answered(const std::string& answers) {
    std::size_t count = 0;
    for (auto at = answers.find("HTTP/1.1 200 OK"); at != std::string::npos; at = answers.find("HTTP/1.1 200 OK", at + 1)) {
      ++count;
    }
    return count;
  }
  // A call of `token`'s terminal from the loopback address `from`: its status.
  int terminal_call_from(const char* from, const std::string& token) {
    const json::Json body = {{"cmd", "lan_test_context"}, {"args", json::Json::object()}};
    return lan_raw_http(m_port, lan_post("/rpc", body.dump(), "application/json", "X-Terminal-Token: " + token + "\r\n"),
                        from)
        .status;
  }

  int m_port = 0;
  std::string m_token;
};

// A request with `headers` header lines, one more of `long_line` bytes (its
// CRLF counted) when not 0.
std::string head_with(const std::string& request_line, std::size_t headers, std::size_t long_line) {
  std::string request = request_line + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (std::size_t i = 2; i < headers; ++i) request += "X-Extra-" + std::to_string(i) + ": x\r\n";
  if (long_line > 0) request += "X-Long: " + std::string(long_line - 10, 'a') + "\r\n";
  return request + "\r\n";
}

TEST_F(LanServerBoundsTest, HeaderLinesAreBoundedInCountAndSize) {
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  // "GET " and " HTTP/1.1\r\n" around the path: 8 KiB in all.
  const std::string path_8k = "/ping?" + std::string(8 * 1024 - 21, 'p');
  const Case cases[] = {
      {"100 header lines", head_with("GET /ping HTTP/1.1", 100, 0), 200},
      {"101 header lines", head_with("GET /ping HTTP/1.1", 101, 0), 431},
      {"a header line of 8 KiB", head_with("GET /ping HTTP/1.1", 3, 8 * 1024), 200},
      {"a header line over 8 KiB", head_with("GET /ping HTTP/1.1", 3, 8 * 1024 + 1), 431},
      {"a request line of 8 KiB", head_with("GET " + path_8k + " HTTP/1.1", 2, 0), 200},
      {"a request line over 8 KiB", head_with("GET " + path_8k + "p HTTP/1.1", 2, 0), 414},
      {"a header line never ended", "GET /ping HTTP/1.1\r\nX-Endless: " + std::string(64 * 1024, 'a'), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lan_raw_http(m_port, c.request).status, c.status);
  }
  expect_terminal_served();
}

// Clients that trickle their headers or send nothing wait in the reception
// without a worker: a paired terminal is served meanwhile. At their
// deadlines they are answered 408 or closed.
TEST_F(LanServerBoundsTest, SlowClientsTakeNoWorkerFromPairedTerminals) {
  std::vector<std::unique_ptr<OpenConnection>> trickling, silent;
  for (int i = 0; i < 10; ++i) {
    trickling.push_back(std::make_unique<OpenConnection>(m_port));
    silent.push_back(std::make_unique<OpenConnection>(m_port));
    ASSERT_TRUE(trickling.back()->connected() && silent.back()->connected());
    trickling.back()->send("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  // A paired terminal's body that stops half-way holds one of its workers
  // until the body's deadline, never the others.
  OpenConnection half_body(m_port);
  half_body.send("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Terminal-Token: " +
                 m_token + "\r\nContent-Length: 100\r\n\r\n{\"cmd\":");
  for (int round = 0; round < 3; ++round) expect_terminal_served();
  for (auto& conn : trickling) conn->send("X-More: 1\r\n");

  set_clock(6);
  for (auto& conn : silent) {
    EXPECT_EQ(conn->until_closed(), "");
    EXPECT_TRUE(conn->closed());
  }
  expect_terminal_served();
  set_clock(11);
  for (auto& conn : trickling) EXPECT_EQ(status_of(conn->until_closed()), "HTTP/1.1 408 Request Timeout");
  set_clock(21);
  const std::string late = half_body.until_closed();
  EXPECT_EQ(status_of(late), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(late.find("Failed to buffer the request body: it did not arrive whole"), std::string::npos) << late;
  expect_terminal_served();
}

std::string chunked(std::size_t total, std::size_t piece) {
  std::string body;
  char size_line[32];
  for (std::size_t sent = 0; sent < total; sent += piece) {
    const std::size_t n = std::min(piece, total - sent);
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    body += size_line;
    body += std::string(n, 'a');
    body += "\r\n";
  }
  return body + "0\r\n\r\n";
}

std::string rpc_head(const std::string& token, const std::string& framing) {
  std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
  if (!token.empty()) head += "X-Terminal-Token: " + token + "\r\n";
  return head + framing + "\r\n";
}

// Strangers' connections are bounded per address (32): a stranger's newest
// connection takes the place of its oldest, so a stranger that reopens its
// connections only ever displaces its own. An address that showed a valid
// token is a terminal's: its connections, this one and any later one, are
// never evicted, however many come from it.
TEST_F(LanServerBoundsTest, AStrangersNewestConnectionsDisplaceOnlyItsOwnOldest) {
  const std::string other_token = paired_token(m_port, "term-b");
  OpenConnection kept(m_port);
  const std::string keep_alive_call = lan_post("/rpc", R"({"cmd":"lan_test_context","args":{}})", "application/json",
                                               "X-Terminal-Token: " + m_token + "\r\n");
  const auto without_close = [](std::string request) {
    return request.erase(request.find("Connection: close\r\n"), 19);
  };
  kept.send(without_close(keep_alive_call));
  ASSERT_EQ(kept.answer_status(), 200);

  std::vector<std::unique_ptr<OpenConnection>> strangers;
  const auto strangers_from = [&](int first, int last, int each) {
    for (int address = first; address <= last; ++address) {
      const std::string from = "127.0.0." + std::to_string(address);
      for (int i = 0; i < each; ++i) strangers.push_back(std::make_unique<OpenConnection>(m_port, from.c_str()));
    }
  };
  strangers_from(2, 9, 32);
  // Eight more from the first address: its eight oldest give way.
  strangers_from(2, 2, 8);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(terminal_call_from("127.0.0.20", other_token), 200) << round;
  for (const std::size_t i : {std::size_t{0}, std::size_t{7}}) {
    EXPECT_EQ(strangers[i]->until_closed(std::chrono::milliseconds(2000)), "");
    EXPECT_TRUE(strangers[i]->closed()) << i;
  }
  // The ninth of the first address and the other addresses' are kept.
  for (const std::size_t i : {std::size_t{8}, std::size_t{32}, std::size_t{255}, std::size_t{263}}) {
    strangers[i]->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(strangers[i]->answer_status(), 200) << i;
  }
  // Forty connections from the terminal's own address: none evicted, the
  // kept one first of all.
  strangers_from(1, 1, 40);
  kept.send(without_close(keep_alive_call));
  EXPECT_EQ(kept.answer_status(), 200);
  strangers[264]->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(strangers[264]->answer_status(), 200);
}

// At the strangers' bound in all, a new stranger's connection takes the
// place of the oldest connection of the address that holds most, not of the
// oldest stranger's.
TEST_F(LanServerBoundsTest, AtTheStrangersBoundTheAddressHoldingMostGivesWay) {
  lan::stop_lan_server();
  lan::for_test_set_lan_stranger_bound(40);
  m_port = start_server();
  lan::for_test_set_lan_stranger_bound(0);
  const auto from = [&](const char* address, int count, std::vector<std::unique_ptr<OpenConnection>>& into) {
    for (int i = 0; i < count; ++i) into.push_back(std::make_unique<OpenConnection>(m_port, address));
  };
  std::vector<std::unique_ptr<OpenConnection>> most, fewer, late;
  from("127.0.0.3", 10, fewer);
  from("127.0.0.2", 30, most);
  from("127.0.0.4", 2, late);
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
    EXPECT_EQ(most[i]->until_closed(std::chrono::milliseconds(2000)), "");
    EXPECT_TRUE(most[i]->closed()) << i;
  }
  for (OpenConnection* kept : {most[2].get(), fewer[0].get(), late[0].get(), late[1].get()}) {
    kept->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(kept->answer_status(), 200);
  }
  EXPECT_EQ(terminal_call_from("127.0.0.20", m_token), 200);
}

// Strangers on eight addresses (32 connections each) that keep every
// connection busy inside a request: pairing bodies that trickle, and a
// hundred pipelined pings on one write. They have a bound of their own, so a
// paired terminal is served beside them; a token-less body that does not
// arrive in time is refused.
TEST_F(LanServerBoundsTest, BusyStrangersFromEightAddressesLeaveTheTerminalsServed) {
  std::string pings;
  for (int i = 0; i < 100; ++i) pings += "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string pairing =
      "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
      "{\"pairing_code\":";
  std::vector<std::unique_ptr<OpenConnection>> strangers;
  for (int address = 2; address <= 9; ++address) {
    const std::string from = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 32; ++i) {
      strangers.push_back(std::make_unique<OpenConnection>(m_port, from.c_str()));
      strangers.back()->send(i % 2 == 0 ? pairing : pings);
    }
  }
  for (int round = 0; round < 3; ++round) EXPECT_EQ(terminal_call_from("127.0.0.20", m_token), 200) << round;
  expect_terminal_served();
}

// A body without a terminal's token is small and has a short deadline.
TEST_F(LanServerBoundsTest, ATokenlessBodyMustArriveQuickly) {
  OpenConnection slow_pairing(m_port);
  slow_pairing.send("POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 100\r\n\r\n{\"pairing_code\":");
  // The reception has looked at its headers by the time it answered a later
  // connection; the body's deadline runs from them.
  expect_terminal_served();
  set_clock(3);
  const std::string refused = slow_pairing.until_closed();
  EXPECT_EQ(status_of(refused), "HTTP/1.1 400 Bad Request") << refused;
  expect_terminal_served();
}

// Pipelined requests are each answered as soon as the one before is: a
// hundred pings on one write are all answered.
TEST_F(LanServerBoundsTest, PipelinedRequestsAreAnsweredOneAfterAnother) {
  OpenConnection conn(m_port);
  std::string pings;
  for (int i = 0; i < 99; ++i) pings += "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  conn.send(pings + "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answered(conn.until_closed()), 100u);
}

// A terminal that sends its requests on one write and then ends its sending
// side is answered every one of them before the connection ends.
TEST_F(LanServerBoundsTest, PipelinedRequestsBeforeTheClientsEndAreAllAnswered) {
  const std::string body = json::Json({{"cmd", "lan_test_context"}, {"args", json::Json::object()}}).dump();
  const std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "X-Terminal-Token: " + m_token + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  for (const std::string& last : {request, std::string("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")}) {
    OpenConnection conn(m_port);
    conn.send(request + request + last);
    conn.end_sending();
    const std::string answers = conn.until_closed();
    EXPECT_EQ(answered(answers), 3u) << answers;
    EXPECT_TRUE(conn.closed());
  }
}

// A client that ends its sending side right after its request (without
// "Connection: close") is answered, and the connection then ends; one that
// ends it inside a request is closed. Whichever stage the request is in
// when the end arrives (read by the reception, with a worker for its
// headers or for the route), the server never waits on a silent client.
TEST_F(LanServerBoundsTest, AClientThatEndsItsSendingSideIsAnsweredAndClosed) {
  const std::string rpc_body = json::Json({{"cmd", "lan_test_context"}, {"args", json::Json::object()}}).dump();
  const std::string keep_open = "Host: 127.0.0.1\r\nContent-Type: application/json\r\n";
  const auto post = [&](const std::string& path, const std::string& token, const std::string& body,
                        std::size_t declared) {
    std::string head = "POST " + path + " HTTP/1.1\r\n" + keep_open;
    if (!token.empty()) head += "X-Terminal-Token: " + token + "\r\n";
    return head + "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + body;
  };
  struct Case {
    const char* label;
    std::string request;
    const char* status;  // of the one answer; "" for none
  };
  const Case cases[] = {
      {"a ping", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"a terminal's command", post("/rpc", m_token, rpc_body, rpc_body.size()), "HTTP/1.1 200 OK"},
      {"a command without a token", post("/rpc", "", rpc_body, rpc_body.size()), "HTTP/1.1 401 Unauthorized"},
      {"a pairing", post("/pair", "", R"({"pairing_code":"000000"})", 25), "HTTP/1.1 422 Unprocessable Content"},
      {"an unknown path", "GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"nothing at all", "", ""},
      {"headers cut short", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n", ""},
      // The end arrives while the ping is served; the next request then waits on it.
      {"a ping, then headers cut short", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /ping HTTP/1.1\r\nHost:",
       "HTTP/1.1 200 OK"},
      {"a terminal's body cut short", post("/rpc", m_token, "{\"cmd\":", rpc_body.size()), ""},
      {"a pairing body cut short", post("/pair", "", "{\"pairing", 25), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenConnection conn(m_port);
    conn.send(c.request);
    conn.end_sending();
    const std::string answer = conn.until_closed();
    EXPECT_TRUE(conn.closed()) << answer.substr(0, 200);
    if (*c.status == '\0') {
      EXPECT_EQ(answered(answer), 0u) << answer.substr(0, 200);
    } else {
      EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 200);
    }
  }
  expect_terminal_served();
}

// A terminal that asks to go on before it sends its body is told to at
// once, and its request is then answered.
TEST_F(LanServerBoundsTest, ABodyAwaitingContinueIsAskedForAtOnce) {
  const std::string body = json::Json({{"cmd", "lan_test_context"}, {"args", json::Json::object()}}).dump();
  OpenConnection conn(m_port);
  conn.send("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Terminal-Token: " +
            m_token + "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(conn.answer_status(), 100);
  conn.send(body);
  EXPECT_EQ(conn.answer_status(), 200);
}

// No other program takes the server's port on the IPv6 loopback, and a
// client that reaches the server there is answered.
TEST_F(LanServerBoundsTest, TheServerHoldsItsPortOnBothLoopbackFamilies) {
  const int other = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (other < 0) GTEST_SKIP() << "sin IPv6";
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(m_port));
  address.sin6_addr = in6addr_loopback;
  const int yes = 1;
  ::setsockopt(other, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  const int bound = ::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(other);
  if (bound != 0 && error == EADDRNOTAVAIL) GTEST_SKIP() << "la interfaz de loopback no tiene ::1";
  EXPECT_NE(bound, 0);
  EXPECT_EQ(error, EADDRINUSE);

  const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, ping.data(), ping.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ping.size()));
  std::string answer;
  char buffer[4096];
  for (pollfd wait{client, POLLIN, 0}; ::poll(&wait, 1, 10000) > 0;) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(client);
  EXPECT_EQ(status_of(answer), "HTTP/1.1 200 OK") << answer;
}

// One terminal holding many bodies that never arrive takes only its own
// share of the terminals' workers: another terminal is served meanwhile.
TEST_F(LanServerBoundsTest, ATerminalsSlowBodiesLeaveTheOtherTerminalsServed) {
  const std::string other_token = paired_token(m_port, "term-b");
  std::vector<std::unique_ptr<OpenConnection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<OpenConnection>(m_port));
    slow.back()->send(rpc_head(m_token, "Content-Length: 100\r\n") + "{\"cmd\":");
  }
  for (int round = 0; round < 3; ++round) EXPECT_EQ(terminal_call_from("127.0.0.20", other_token), 200) << round;
}

// The body limit holds for every framing, and a request without a token is
// refused from its headers alone: nothing of its body is waited for.
TEST_F(LanServerBoundsTest, BodiesAreBoundedWhateverTheirFraming) {
  const std::string command = R"({"cmd":"lan_test_context","args":{"a":1}})";
  std::string small_chunked;
  {
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", command.size());
    small_chunked = std::string(size_line) + command + "\r\n0\r\n\r\n";
  }
  struct Case {
    const char* label;
    std::string token;
    std::string framing;
    std::string body;  // sent after the headers
    int status;
  };
  const Case cases[] = {
      {"chunked", m_token, "Transfer-Encoding: chunked\r\n", small_chunked, 200},
      {"chunked over 2 MiB", m_token, "Transfer-Encoding: chunked\r\n", chunked(3 * 1024 * 1024, 65536), 413},
      {"chunked in small pieces over 2 MiB", m_token, "Transfer-Encoding: chunked\r\n",
       chunked(2 * 1024 * 1024 + 1, 1000), 413},
      {"a length over 2 MiB, the body not sent", m_token, "Content-Length: 10737418240\r\n", "", 413},
      {"no token, a long length, the body not sent", "", "Content-Length: 10737418240\r\n", "", 401},
      {"no token, chunked, the body never ending", "", "Transfer-Encoding: chunked\r\n", "ffffff\r\naaaa", 401},
      {"a wrong token, a long length", "00000000-0000-4000-8000-000000000000", "Content-Length: 1048576\r\n", "{",
       401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenConnection conn(m_port);
    conn.send(rpc_head(c.token, c.framing) + c.body);
    const std::string answer = conn.until_closed();
    EXPECT_EQ(answer.substr(9, 3), std::to_string(c.status)) << answer.substr(0, 300);
    EXPECT_TRUE(conn.closed());
  }
  expect_terminal_served();
}

// Arguments of many keys are decoded once the token is known, in one pass; a
// repeated key takes the last value, however many keys come before it.
TEST_F(LanServerBoundsTest, ArgumentsOfManyKeysAreDecodedAfterTheToken) {
  std::string args = "{";
  for (int i = 0; i < 150000; ++i) args += "\"k" + std::to_string(i) + "\":0,";
  args += "\"k20\":\"again\"}";
  const std::string body = R"({"cmd":"lan_test_args","args":)" + args + "}";
  ASSERT_GT(body.size(), 1500000u);
  EXPECT_EQ(lan_raw_http(m_port, lan_post("/rpc", body)).status, 401);
  const auto answer =
      lan_raw_http(m_port, lan_post("/rpc", body, "application/json", "X-Terminal-Token: " + m_token + "\r\n"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"data":{"k20":"again","keys":150000},"ok":true})");
  expect_terminal_served();
}

TEST_F(LanServerBoundsTest, TheServerListensWithTheSystemsBacklog) {
  std::ifstream file("/proc/sys/net/core/somaxconn");
  int somaxconn = 0;
  file >> somaxconn;
  ASSERT_GT(somaxconn, 5);
  // ss shows a listening socket's backlog in its Send-Q column.
  FILE* pipe = ::popen(("ss -Hltn 'sport = :" + std::to_string(m_port) + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  ASSERT_TRUE(read);
  char state[32] = {};
  int recv_q = -1, send_q = -1;
  ASSERT_EQ(std::sscanf(line, "%31s %d %d", state, &recv_q, &send_q), 3) << line;
  // The system caps a backlog at its own setting.
  EXPECT_EQ(send_q, std::min(SOMAXCONN, somaxconn)) << line;
}

// The first server keeps its port: a second program on it does not serve,
// and its log and its status answer say why; nor does a start here take a
// port another socket holds, even one that would share it.
TEST_F(LanServerBoundsTest, ALanPortInUseIsNeverShared) {
  TempDir other_home;
  LanServerProgram other(other_home, m_port);
  ASSERT_TRUE(other.prepared()) << other.errors();
  const std::string refusal = "No se pudo iniciar el servidor LAN: el puerto 47600 ya está en uso";
  // Its launch step runs while its page already answers.
  json::Json status;
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < patience) {
    status = other.page_call("lan_server_status")["value"];
    if (status.is_object() && status["error"].is_string()) break;
  }
  EXPECT_EQ(status["running"], false) << status.dump();
  EXPECT_EQ(status["error"], refusal) << status.dump();
  expect_terminal_served();
  EXPECT_EQ(other.end(), 0) << other.errors();
  EXPECT_NE(other.log().find("[LAN] No se pudo iniciar el servidor al arranque: " + refusal), std::string::npos)
      << other.log();

  // A socket that would share the port, as a program setting SO_REUSEPORT does.
  call("lan_stop_server");
  const int sharing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ASSERT_EQ(::setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes), 0);
  ASSERT_EQ(::setsockopt(sharing, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(47600);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(sharing, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(sharing, 4), 0);
  EXPECT_EQ(call("lan_start_server").json, json::Json(refusal).dump());
  EXPECT_FALSE(lan::for_test_running_lan_port());
  ::close(sharing);
}

}  // namespace
}  // namespace mq::testing
