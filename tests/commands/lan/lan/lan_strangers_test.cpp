// A paired terminal served beside strangers that keep their connections
// open and busy (from eight addresses, reopening every connection the
// server closes at once) and beside paired terminals that send large or
// chunked bodies slowly; a terminal that writes its request a while after
// connecting; a terminal's read while a long write holds the writer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/lan/lan/lan_steps_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

using json::Json;

enum class StrangerKind {
  Idle,               // sends nothing
  SlowHeaders,        // a header line now and then, never their end
  TrickledBody,       // a pairing body a byte at a time
  ShortBody,          // a pairing body one byte short
  ExpectWithoutBody,  // asks to go on, then sends no body
  Pipelined,          // a hundred pings on one write, again once answered
  PairedLarge,        // paired terminals: a megabyte body, a piece at a time
  PairedChunked,      // paired terminals: a chunked body that never ends
};

struct StrangerCase {
  const char* label;
  StrangerKind kind;
};

void PrintTo(const StrangerCase& c, std::ostream* os) { *os << c.label; }

// A client socket from the loopback address `from`, connecting without
// waiting; -1 when it cannot be made.
int stranger_socket(int port, const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connections of one kind from several addresses, each kept busy as its
// kind is and opened again as soon as the server closes it, on a thread of
// their own until destroyed.
class StrangerCrowd {
 public:
  StrangerCrowd(int port, StrangerKind kind, std::vector<std::string> tokens) : m_port(port), m_kind(kind), m_tokens(std::move(tokens)) {
    const bool paired = !m_tokens.empty();
    const int addresses = paired ? static_cast<int>(m_tokens.size()) : 8;
    const int each = paired ? 8 : 32;
    for (int a = 0; a < addresses; ++a) {
      for (int i = 0; i < each; ++i) m_conns.push_back(Conn{"127.0.0." + std::to_string(2 + a), a});
    }
    m_thread = std::thread([this] { run(); });
  }
  ~StrangerCrowd() {
    m_stop = true;
    m_thread.join();
    for (auto& c : m_conns) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }
  StrangerCrowd(const StrangerCrowd&) = delete;
  StrangerCrowd& operator=(const StrangerCrowd&) = delete;

  // Every connection has been opened and has sent its first bytes.
  void wait_until_all_in() {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_all_in && std::chrono::steady_clock::now() < patience) std::this_thread::yield();
    ASSERT_TRUE(m_all_in);
  }
  int reopened() const { return m_reopened; }

 private:
  struct Conn {
    std::string from;
    int token = 0;
    int fd = -1;
    std::size_t answers = 0;  // pings answered since the last hundred were sent
  };

  static std::string pings() {
    std::string out;
    for (int i = 0; i < 100; ++i) out += "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return out;
  }
  std::string first_bytes(const Conn& c) const {
    const std::string pair_head = "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string rpc_head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                 "X-Terminal-Token: " + (m_tokens.empty() ? std::string() : m_tokens[static_cast<std::size_t>(c.token)]) + "\r\n";
    switch (m_kind) {
      case StrangerKind::Idle: return "";
      case StrangerKind::SlowHeaders: return "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      case StrangerKind::TrickledBody: return pair_head + "Content-Length: 100\r\n\r\n{";
      case StrangerKind::ShortBody: return pair_head + "Content-Length: 100\r\n\r\n{\"pairing_code\":\"" + std::string(82, '1');
      case StrangerKind::ExpectWithoutBody: return pair_head + "Expect: 100-continue\r\nContent-Length: 100\r\n\r\n";
      case StrangerKind::Pipelined: return pings();
      case StrangerKind::PairedLarge: return rpc_head + "Content-Length: 1048576\r\n\r\n{";
      case StrangerKind::PairedChunked: return rpc_head + "Transfer-Encoding: chunked\r\n\r\n";
    }
    return "";
  }
  std::string trickle() const {
    switch (m_kind) {
      case StrangerKind::SlowHeaders: return "X-Slow: 1\r\n";
      case StrangerKind::TrickledBody: return "a";
      case StrangerKind::PairedLarge: return std::string(1024, 'a');
      case StrangerKind::PairedChunked: return "400\r\n" + std::string(1024, 'a') + "\r\n";
      default: return "";
    }
  }
  static void send_all(int fd, const std::string& bytes) {
    if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void open(Conn& c) {
    c.fd = stranger_socket(m_port, c.from);
    c.answers = 0;
    if (c.fd < 0) return;
    pollfd made{c.fd, POLLOUT, 0};
    (void)::poll(&made, 1, 100);
    send_all(c.fd, first_bytes(c));
  }

  void run() {
    for (auto& c : m_conns) open(c);
    m_all_in = true;
    auto next_trickle = std::chrono::steady_clock::now();
    std::vector<pollfd> polled;
    char drained[65536];
    while (!m_stop) {
      polled.clear();
      for (const auto& c : m_conns) polled.push_back(pollfd{c.fd, POLLIN, 0});
      (void)::poll(polled.data(), polled.size(), 20);
      const bool trickling = std::chrono::steady_clock::now() >= next_trickle;
      if (trickling) next_trickle += std::chrono::milliseconds(200);
      for (std::size_t i = 0; i < m_conns.size(); ++i) {
        Conn& c = m_conns[i];
        bool closed = c.fd < 0;
        if (!closed && polled[i].revents != 0) {
          const ssize_t n = ::recv(c.fd, drained, sizeof drained, MSG_DONTWAIT);
          closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          if (n > 0 && m_kind == StrangerKind::Pipelined) {
            for (const char* at = drained; (at = static_cast<const char*>(std::memchr(at, 'H', static_cast<std::size_t>(drained + n - at)))) != nullptr; ++at) {
              if (std::string_view(at, static_cast<std::size_t>(drained + n - at)).starts_with("HTTP/1.1 200")) ++c.answers;
            }
            if (c.answers >= 100) {
              c.answers = 0;
              send_all(c.fd, pings());
            }
          }
        }
        if (closed) {
          if (c.fd >= 0) ::close(c.fd);
          ++m_reopened;
          open(c);
          continue;
        }
        if (trickling) send_all(c.fd, trickle());
      }
    }
  }

  const int m_port;
  const StrangerKind m_kind;
  const std::vector<std::string> m_tokens;
  std::vector<Conn> m_conns;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_all_in{false};
  std::atomic<int> m_reopened{0};
  std::thread m_thread;
};

class LanStrangersTest : public LanStepsFixture {
 protected:
  void before_sign_in() override {
    set_up_sale_state();
    set_cash_control(0);
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
  }
  // One call of the terminal, from `from` (an address that has shown no
  // token before the test), with its session: the envelope, or the status
  // when the answer was not one.
  Json terminal_call(const std::string& cmd, const Json& args, const char* from) {
    std::string headers = "X-Terminal-Token: " + m_token + "\r\n";
    if (!m_session.empty()) headers += "X-Session-Token: " + m_session + "\r\n";
    const auto answer = lan_raw_http(m_port, lan_post("/rpc", Json{{"cmd", cmd}, {"args", args}}.dump(),
                                                      "application/json", headers), from);
    if (answer.status != 200) return Json{{"status", answer.status}};
    return Json::parse(answer.body);
  }
  // Other paired terminals, each with its token.
  std::vector<std::string> paired_terminals(int count) {
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i) {
      const std::string code = Json::parse(call("lan_get_pairing_code").json);
      const auto paired = lan_raw_http(
          m_port, lan_post("/pair", Json{{"pairing_code", code}, {"device_id", "otra-" + std::to_string(i)},
                                         {"device_name", "Otra"}}.dump()));
      EXPECT_EQ(paired.status, 200) << paired.body;
      tokens.push_back(Json::parse(paired.body).value("token", ""));
    }
    return tokens;
  }
};

class LanStrangerKindsTest : public LanStrangersTest, public ::testing::WithParamInterface<StrangerCase> {};

// The terminal signs in again and sells ten times, from an address new to
// the server, each answer within 3 s, while the strangers keep at it.
TEST_P(LanStrangerKindsTest, ATerminalSignsInAndSellsBesideThem) {
  const StrangerKind kind = GetParam().kind;
  const bool paired = kind == StrangerKind::PairedLarge || kind == StrangerKind::PairedChunked;
  StrangerCrowd crowd(m_port, kind, paired ? paired_terminals(4) : std::vector<std::string>{});
  crowd.wait_until_all_in();
  const auto timed = [&](const std::string& cmd, const Json& args) {
    const auto started = std::chrono::steady_clock::now();
    Json answer = terminal_call(cmd, args, "127.0.0.20");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << cmd;
    return answer;
  };
  const Json signed_in = timed("auth_login_pin", {{"pin", "111111"}});
  ASSERT_EQ(signed_in.value("ok", false), true) << signed_in.dump();
  m_session = signed_in["data"]["lan_session_token"];
  int sold = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "v-" + std::to_string(i);
    const Json answer = timed("create_sale", sale_request(id.c_str(), {line((id + "-l").c_str(), 9, 1, 2)},
                                                          {payment((id + "-p").c_str(), kCash, 2)}));
    sold += answer.value("ok", false) ? 1 : 0;
    EXPECT_EQ(answer.value("ok", false), true) << i << ": " << answer.dump();
  }
  EXPECT_EQ(sold, 10);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sales WHERE local_id LIKE 'v-%'"), "10");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LanStrangerKindsTest,
    ::testing::Values(StrangerCase{"idle", StrangerKind::Idle}, StrangerCase{"slow headers", StrangerKind::SlowHeaders},
                      StrangerCase{"trickled body", StrangerKind::TrickledBody},
                      StrangerCase{"short body", StrangerKind::ShortBody},
                      StrangerCase{"expect without body", StrangerKind::ExpectWithoutBody},
                      StrangerCase{"pipelined", StrangerKind::Pipelined},
                      StrangerCase{"paired large bodies", StrangerKind::PairedLarge},
                      StrangerCase{"paired chunked bodies", StrangerKind::PairedChunked}),
    [](const ::testing::TestParamInfo<StrangerCase>& info) {
      std::string name;
      for (const char* at = info.param.label; *at != '\0'; ++at) {
        if (*at != ' ') name += *at;
      }
      return name;
    });

// A terminal that connects and writes its request a quarter of a second
// later, from an address new to the server, is answered beside idle
// strangers that reopen every connection the server closes.
TEST_F(LanStrangersTest, ATerminalsLateRequestIsAnsweredBesideIdleStrangers) {
  StrangerCrowd crowd(m_port, StrangerKind::Idle, {});
  crowd.wait_until_all_in();
  const std::string request = lan_post("/rpc", Json{{"cmd", "get_taxes"}, {"args", Json::object()}}.dump(),
                                       "application/json", "X-Terminal-Token: " + m_token + "\r\n");
  for (int round = 0; round < 3; ++round) {
    const std::string from = "127.0.0." + std::to_string(21 + round);
    const auto answer = lan_raw_http(m_port, request, from.c_str(), std::chrono::milliseconds(250));
    EXPECT_EQ(answer.status, 200) << round << ": " << answer.body;
    EXPECT_NE(answer.body.find("\"ok\":true"), std::string::npos) << answer.body;
  }
}

// The token checks read beside the writer: a terminal's read is answered
// while another holds the writer for a long write.
TEST_F(LanStrangersTest, ATerminalsReadIsAnsweredWhileALongWriteHoldsTheWriter) {
  std::optional<db::Guard> writer(database().lock());
  auto read = std::async(std::launch::async, [&] { return terminal_call("get_taxes", Json::object(), "127.0.0.1"); });
  const bool answered = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  writer.reset();
  EXPECT_TRUE(answered);
  const Json answer = read.get();
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
}

}  // namespace
}  // namespace mq::testing
