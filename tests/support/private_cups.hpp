// A private CUPS scheduler for printing tests (tests/support/private_cupsd.sh:
// own folders, Unix socket only) and a loopback listener that plays the
// receipt printer of a socket:// queue. Start it once per suite.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/escpos_oracle.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

class PrivateCups {
 public:
  PrivateCups() {
    const std::string out = run_capture(script() + " '" + m_dir.path().string() + "' 2>&1");
    const auto nl = out.find('\n');
    m_socket = out.substr(0, nl);
    m_ok = !m_socket.empty() && m_socket.front() == '/';
    if (!m_ok) ADD_FAILURE() << "private cupsd: " << out;
  }
  ~PrivateCups() { run_capture(script() + " '" + m_dir.path().string() + "' stop"); }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool ok() const { return m_ok; }
  const std::string& socket() const { return m_socket; }

  // A raw queue (no driver) to the device URI, enabled and accepting.
  void add_queue(const std::string& name, const std::string& uri) const {
    run_capture("/usr/sbin/lpadmin -h '" + m_socket + "' -p '" + name + "' -E -v '" + uri + "' 2>&1");
  }
  // The same with a PPD, whose default page size and imageable area the
  // scheduler reports as the queue's default paper.
  void add_queue_with_ppd(const std::string& name, const std::string& uri, const std::string& ppd) const {
    run_capture("/usr/sbin/lpadmin -h '" + m_socket + "' -p '" + name + "' -E -v '" + uri + "' -P '" + ppd +
                "' 2>&1");
  }
  void stop_queue(const std::string& name) const {
    run_capture("/usr/sbin/cupsdisable -h '" + m_socket + "' '" + name + "' 2>&1");
  }
  // Jobs of the queue that are not completed, cancelled or aborted.
  std::string unfinished_jobs(const std::string& name) const {
    return run_capture("lpstat -h '" + m_socket + "' -W not-completed -o '" + name + "' 2>&1");
  }
  std::string all_jobs(const std::string& name) const {
    return run_capture("lpstat -h '" + m_socket + "' -W all -o '" + name + "' 2>&1");
  }

 private:
  static std::string script() { return "/bin/bash " MQ_SOURCE_DIR "/tests/support/private_cupsd.sh"; }
  TempDir m_dir;
  std::string m_socket;
  bool m_ok = false;
};

// Accepts one connection on 127.0.0.1 and keeps what it receives until the
// sender closes. A port of its own for each listener.
class RawListener {
 public:
  RawListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { receive(); });
  }
  ~RawListener() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
  }
  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }
  // Waits for the sender to close (it has, once the job is completed).
  const std::vector<std::uint8_t>& received() {
    if (m_thread.joinable()) m_thread.join();
    return m_data;
  }

 private:
  void receive() {
    pollfd p{m_fd, POLLIN, 0};
    // Bounded so a test whose job never comes still ends.
    for (int i = 0; i < 100 && !m_stop; ++i) {
      if (::poll(&p, 1, 100) > 0) break;
    }
    if (m_stop || !(p.revents & POLLIN)) return;
    const int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    char buf[4096];
    for (;;) {
      const auto n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      m_data.insert(m_data.end(), buf, buf + n);
    }
    ::close(conn);
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  std::vector<std::uint8_t> m_data;
  std::atomic<bool> m_stop{false};
};

}  // namespace mq::testing
