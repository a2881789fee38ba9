// The served program in its own process, as a terminal meets it across the
// network: a request that arrived whole is answered however its client ends
// its sending side, with the request's last bytes or a moment after them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "commands/lan/lan/lan_net.hpp"
#include "commands/lan/lan/lan_server_program.hpp"

namespace mq::testing {
namespace {

// A port of this test alone: the other programs' tests take the usual one.
constexpr int kHalfClosedPort = 47653;

enum class End { WithTheRequest, AfterTheRequest };

// One request on a connection of its own whose sending side is then ended;
// everything the server sends until it closes. With the request, the end
// leaves in the request's last segment (corked); after it, once the server
// has had the request a while (its answer awaited up to 5 ms).
std::string answer_to_half_closed(int port, const std::string& request, End end) {
  const int sock = lan_connect(port);
  if (sock < 0) return "";
  int on = 1;
  if (end == End::WithTheRequest) ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  (void)::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  if (end == End::AfterTheRequest) {
    pollfd first{sock, POLLIN, 0};
    (void)::poll(&first, 1, 5);
  }
  ::shutdown(sock, SHUT_WR);
  const std::string raw = lan_read_until_closed(sock);
  ::close(sock);
  return raw;
}

TEST(LanHalfClosedClient, ARequestSentWholeIsAnsweredHoweverItsSenderEnds) {
  TempDir home;
  LanServerProgram server(home, kHalfClosedPort);
  ASSERT_TRUE(server.prepared()) << server.errors();
  // The launch step starts the LAN server while `serve` runs.
  bool running = false;
  for (int attempt = 0; attempt < 2000 && !running; ++attempt) {
    const auto status = server.page_call("lan_server_status");
    running = status.is_object() && status["value"].is_object() && status["value"].value("running", false);
  }
  ASSERT_TRUE(running) << server.errors();
  const std::string code = server.page_call("lan_get_pairing_code")["value"];
  const std::string token = lan_pair_token(kHalfClosedPort, code, "caja-media");
  ASSERT_FALSE(token.empty());

  // Kept alive, as a terminal's client sends them: only the client's end
  // closes the connection.
  const std::string rpc_body = R"({"cmd":"get_edition","args":{}})";
  const auto rpc = [&](const std::string& extra) {
    return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(rpc_body.size()) + "\r\n\r\n" + rpc_body;
  };
  struct Case {
    const char* label;
    std::string request;
    const char* status_line;
  };
  const Case cases[] = {
      {"/ping", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200"},
      {"/rpc without a token", rpc(""), "HTTP/1.1 401"},
      {"/rpc with a token", rpc("X-Terminal-Token: " + token + "\r\n"), "HTTP/1.1 200"},
  };
  // Each often enough that an answer lost to the end's timing shows.
  constexpr int kRounds = 20;
  for (const Case& c : cases) {
    for (const End end : {End::WithTheRequest, End::AfterTheRequest}) {
      SCOPED_TRACE(std::string(c.label) + (end == End::WithTheRequest ? ", ended with it" : ", ended after it"));
      int answered = 0;
      std::string last;
      for (int round = 0; round < kRounds; ++round) {
        last = answer_to_half_closed(kHalfClosedPort, c.request, end);
        if (last.starts_with(c.status_line)) ++answered;
      }
      EXPECT_EQ(answered, kRounds) << last.substr(0, 300);
    }
  }
  EXPECT_EQ(server.end(), 0) << server.errors();
}

}  // namespace
}  // namespace mq::testing
