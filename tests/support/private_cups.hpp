// A private CUPS scheduler for printing tests (tests/support/private_cupsd.sh:
// own folders, Unix socket only) and a loopback listener that plays the
// receipt printer of a socket:// queue. Start it once per suite.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  // A queue with a driver whose filter stands between the job and the
  // device (it passes the bytes on unchanged). The "gated" filter holds each
  // job's last byte (a line feed) back until release_job.
  void add_filtered_queue(const std::string& name, const std::string& uri,
                          const std::string& filter = "passthrough") const {
    const std::string ppd = (m_dir.path() / "ppd" / (name + ".ppd")).string();
    std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                          "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"FILTRO.PPD\"\n"
                          "*Manufacturer: \"Merquelia\"\n*Product: \"(Filtro)\"\n*ModelName: \"Filtro\"\n"
                          "*ShortNickName: \"Filtro\"\n*NickName: \"Filtro\"\n*PSVersion: \"(3010.000) 0\"\n"
                          "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
                          "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
                          "*TTRasterizer: Type42\n*cupsFilter: \"application/vnd.cups-raw 0 "
                       << (m_dir.path() / "filter" / filter).string()
                       << "\"\n*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: Rollo\n"
                          "*PageSize Rollo/Rollo: \"<</PageSize[216 576]>>setpagedevice\"\n*CloseUI: *PageSize\n";
    add_queue_with_ppd(name, uri, ppd);
  }
  void remove_queue(const std::string& name) const {
    run_capture("/usr/sbin/lpadmin -h '" + m_socket + "' -x '" + name + "' 2>&1");
  }
  void stop_queue(const std::string& name) const {
    run_capture("/usr/sbin/cupsdisable -h '" + m_socket + "' '" + name + "' 2>&1");
  }
  // Jobs of the queue that are not completed, cancelled or aborted.
  std::string unfinished_jobs(const std::string& name) const {
    return run_capture("lpstat -h '" + m_socket + "' -W not-completed -o '" + name + "' 2>&1");
  }
  // Each job with its state and what its backend last said, for a failure.
  std::string all_jobs(const std::string& name) const {
    std::string out = run_capture("lpstat -h '" + m_socket + "' -W all -o '" + name + "' 2>&1");
    for (const Job& job : jobs(name)) {
      out += "job " + std::to_string(job.id) + " state " + std::to_string(job.state) + ": '" + job.printer_message +
             "'\n";
    }
    return out;
  }

  // A queue whose failed jobs are aborted (the scheduler stops the queue by
  // default, holding the job).
  void abort_jobs_on_error(const std::string& name) const {
    run_capture("/usr/sbin/lpadmin -h '" + m_socket + "' -p '" + name + "' -o printer-error-policy=abort-job 2>&1");
  }
  void release_job(int id) const { std::ofstream(m_dir.path() / "release" / std::to_string(id)) << "\n"; }
  void cancel_job(int id) const { run_capture("cancel -h '" + m_socket + "' " + std::to_string(id) + " 2>&1"); }

  // A job of a queue as the scheduler reports it.
  struct Job {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    int impressions = 0;  // a backend counts one once it sends to the device
    std::string printer_message;  // what the backend last said of its printer
    // The socket backend's word once it has its printer: connected, or its
    // bytes all sent and waiting for the printer to finish them.
    bool connected() const {
      return state == IPP_JSTATE_PROCESSING &&
             (printer_message == "Connected to printer." || printer_message == "Waiting for printer to finish.");
    }
  };
  // Every job of the queue, oldest first.
  std::vector<Job> jobs(const std::string& name) const {
    std::vector<Job> out;
    http_t* http = httpConnect2(m_socket.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000,
                                nullptr);
    if (http == nullptr) return out;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    const std::string uri = "ipp://localhost/printers/" + name;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kAttrs[] = {"job-id", "job-state", "job-impressions-completed",
                                         "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kAttrs);
    ipp_t* answer = cupsDoRequest(http, request, "/");
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
      const char* attr = ippGetName(a);
      if (attr == nullptr) continue;
      if (std::strcmp(attr, "job-id") == 0) {
        out.emplace_back();
        out.back().id = ippGetInteger(a, 0);
      }
      if (out.empty()) continue;
      if (std::strcmp(attr, "job-state") == 0) out.back().state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
      if (std::strcmp(attr, "job-impressions-completed") == 0) out.back().impressions = ippGetInteger(a, 0);
      if (std::strcmp(attr, "job-printer-state-message") == 0) {
        const char* text = ippGetString(a, 0, nullptr);
        out.back().printer_message = text != nullptr ? text : "";
      }
    }
    ippDelete(answer);
    httpClose(http);
    std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return out;
  }
  // Waits, at most ten seconds, until the queue's jobs satisfy `ready`, for a
  // test to act once the scheduler has them where it wants; answers whether
  // they came to that.
  bool await_jobs(const std::string& name, const std::function<bool(const std::vector<Job>&)>& ready) const {
    for (int i = 0; i < 1000; ++i) {
      if (ready(jobs(name))) return true;
      ::poll(nullptr, 0, 10);
    }
    return false;
  }

 private:
  static std::string script() { return "/bin/bash " MQ_SOURCE_DIR "/tests/support/private_cupsd.sh"; }
  TempDir m_dir;
  std::string m_socket;
  bool m_ok = false;
};

// A listening socket on 127.0.0.1 on `port`, or with a port of its own when
// it is 0; `port` gets it.
inline int listen_on_loopback(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, backlog);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Accepts one connection on 127.0.0.1 and keeps what it receives until the
// sender closes. A port of its own for each listener.
class RawListener {
 public:
  // On `port` (a port a test saw closed), or on a port of its own.
  explicit RawListener(std::uint16_t port = 0) : m_port(port) {
    m_fd = listen_on_loopback(1, m_port);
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

// A slow receipt printer: it accepts each connection at once, so its jobs are
// under way, but takes no byte until the test releases it; then it takes
// every job to its end, one connection after another, until it has the
// number of bytes the test expects (or ten seconds have passed).
class HeldPrinter {
 public:
  HeldPrinter() {
    m_fd = listen_on_loopback(4, m_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~HeldPrinter() {
    release(0);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
  }
  HeldPrinter(const HeldPrinter&) = delete;
  HeldPrinter& operator=(const HeldPrinter&) = delete;

  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }

  // Lets the printer take `expected` bytes and answers what it took.
  const std::vector<std::uint8_t>& release_and_receive(std::size_t expected) {
    release(expected);
    if (m_thread.joinable()) m_thread.join();
    return m_data;
  }

 private:
  void release(std::size_t expected) {
    if (m_released.load()) return;
    m_expected = expected;
    m_released.store(true);
  }

  int accept_within(int ms) const {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

  void take_all(int conn) {
    char buf[4096];
    for (;;) {
      const auto n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      m_data.insert(m_data.end(), buf, buf + n);
    }
    ::close(conn);
  }

  void serve() {
    std::vector<int> held;
    while (!m_released.load()) {
      if (const int conn = accept_within(20); conn >= 0) held.push_back(conn);
    }
    for (int conn : held) take_all(conn);
    for (int i = 0; i < 500 && m_data.size() < m_expected; ++i) {
      if (const int conn = accept_within(20); conn >= 0) take_all(conn);
    }
  }

  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_released{false};
  std::size_t m_expected = 0;  // written before m_released is set
  std::vector<std::uint8_t> m_data;
};

// A receipt printer that never takes a connection: its queue of pending
// connections is full of its own, so a connect to it never completes.
class UnansweringPrinter {
 public:
  UnansweringPrinter() {
    m_fd = listen_on_loopback(0, m_port);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int& fd : m_fillers) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  ~UnansweringPrinter() {
    for (int fd : m_fillers) ::close(fd);
    ::close(m_fd);
  }
  UnansweringPrinter(const UnansweringPrinter&) = delete;
  UnansweringPrinter& operator=(const UnansweringPrinter&) = delete;
  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
  int m_fillers[3] = {-1, -1, -1};
};

// A receipt printer that takes the connection at once and no byte, until the
// test breaks the connection off (a reset, as a printer switched off mid-job).
class BreakingPrinter {
 public:
  BreakingPrinter() {
    m_fd = listen_on_loopback(1, m_port);
    m_thread = std::thread([this] {
      pollfd p{m_fd, POLLIN, 0};
      for (int i = 0; i < 500 && !m_stop; ++i) {
        if (::poll(&p, 1, 20) > 0) {
          m_conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
          return;
        }
      }
    });
  }
  ~BreakingPrinter() {
    m_stop = true;
    break_off();
    ::close(m_fd);
  }
  BreakingPrinter(const BreakingPrinter&) = delete;
  BreakingPrinter& operator=(const BreakingPrinter&) = delete;
  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }

  void break_off() {
    if (m_thread.joinable()) m_thread.join();
    if (m_conn < 0) return;
    const linger reset{1, 0};
    ::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(m_conn);
    m_conn = -1;
  }

 private:
  int m_fd = -1;
  int m_conn = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// A scheduler that hangs: its Unix socket accepts every connection and never
// answers a byte.
class HungScheduler {
 public:
  explicit HungScheduler(const std::filesystem::path& socket_path) : m_path(socket_path.string()) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 16);
    m_thread = std::thread([this] {
      pollfd p{m_fd, POLLIN, 0};
      while (!m_stop) {
        if (::poll(&p, 1, 20) > 0) {
          const int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (conn >= 0) m_connections.push_back(conn);
        }
      }
    });
  }
  ~HungScheduler() {
    m_stop = true;
    m_thread.join();
    for (int conn : m_connections) ::close(conn);
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }
  HungScheduler(const HungScheduler&) = delete;
  HungScheduler& operator=(const HungScheduler&) = delete;

  const std::string& socket() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::vector<int> m_connections;
};

}  // namespace mq::testing
