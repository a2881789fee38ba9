// Strangers of the LAN server, for its tests and its load benchmark:
// connections of one kind from several loopback addresses, each kept busy as
// its kind is and opened again as soon as the server closes it, on a thread
// of their own until destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mq::testing {

enum class StrangerKind {
  Idle,               // sends nothing
  SlowHeaders,        // a header line now and then, never their end
  TrickledBody,       // a pairing body a byte at a time
  ShortBody,          // a pairing body one byte short
  ExpectWithoutBody,  // asks to go on, then sends no body
  Pipelined,          // a hundred pings on one write, again once answered
  Busy,               // every other connection a trickled body, the rest pipelined pings
  PairedLarge,        // paired terminals: a megabyte body, a piece at a time
  PairedChunked,      // paired terminals: a chunked body that never ends
};

inline bool stranger_is_paired(StrangerKind kind) {
  return kind == StrangerKind::PairedLarge || kind == StrangerKind::PairedChunked;
}

// A client socket from the loopback address `from`, connecting without
// waiting; -1 when it cannot be made.
inline int stranger_socket(int port, const std::string& from) {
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

class StrangerCrowd {
 public:
  // Strangers from 127.0.0.2 to .9, 32 connections each; paired kinds from
  // one address per token, 8 connections each.
  StrangerCrowd(int port, StrangerKind kind, std::vector<std::string> tokens = {})
      : m_port(port), m_kind(kind), m_tokens(std::move(tokens)) {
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

  // Every connection has been opened and has sent its first bytes; false
  // when that took over 10 s.
  bool wait_until_all_in() const {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_all_in && std::chrono::steady_clock::now() < patience) std::this_thread::yield();
    return m_all_in;
  }
  // Connections the server closed, each opened again.
  int reopened() const { return m_reopened; }

 private:
  struct Conn {
    std::string from;
    int token = 0;
    int fd = -1;
    std::size_t answers = 0;  // pings answered since the last hundred were sent
  };

  StrangerKind kind_of(std::size_t index) const {
    if (m_kind != StrangerKind::Busy) return m_kind;
    return index % 2 == 0 ? StrangerKind::TrickledBody : StrangerKind::Pipelined;
  }
  static std::string pings() {
    std::string out;
    for (int i = 0; i < 100; ++i) out += "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return out;
  }
  std::string first_bytes(const Conn& c, StrangerKind kind) const {
    const std::string pair_head = "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string token = m_tokens.empty() ? std::string() : m_tokens[static_cast<std::size_t>(c.token)];
    const std::string rpc_head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                 "X-Terminal-Token: " + token + "\r\n";
    switch (kind) {
      case StrangerKind::Idle:
      case StrangerKind::Busy:
        return "";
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
  static std::string trickle(StrangerKind kind) {
    switch (kind) {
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
  // Answers of status 200 in `bytes`.
  static std::size_t oks(std::string_view bytes) {
    std::size_t count = 0;
    for (auto at = bytes.find("HTTP/1.1 200"); at != std::string_view::npos; at = bytes.find("HTTP/1.1 200", at + 1)) {
      ++count;
    }
    return count;
  }

  void open(Conn& c, StrangerKind kind) {
    c.fd = stranger_socket(m_port, c.from);
    c.answers = 0;
    if (c.fd < 0) return;
    pollfd made{c.fd, POLLOUT, 0};
    (void)::poll(&made, 1, 100);
    send_all(c.fd, first_bytes(c, kind));
  }

  void run() {
    for (std::size_t i = 0; i < m_conns.size(); ++i) open(m_conns[i], kind_of(i));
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
        const StrangerKind kind = kind_of(i);
        bool closed = c.fd < 0;
        if (!closed && polled[i].revents != 0) {
          const ssize_t n = ::recv(c.fd, drained, sizeof drained, MSG_DONTWAIT);
          closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          // A ping answer cut between two reads is not counted: the next
          // hundred go a little later.
          if (n > 0 && kind == StrangerKind::Pipelined) c.answers += oks({drained, static_cast<std::size_t>(n)});
          if (kind == StrangerKind::Pipelined && c.answers >= 100) {
            c.answers = 0;
            send_all(c.fd, pings());
          }
        }
        if (closed) {
          if (c.fd >= 0) ::close(c.fd);
          ++m_reopened;
          open(c, kind);
          continue;
        }
        if (trickling) send_all(c.fd, trickle(kind));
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

}  // namespace mq::testing
