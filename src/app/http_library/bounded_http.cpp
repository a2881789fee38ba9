#include "app/http_library/bounded_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/text/ascii_case.hpp"

namespace mq::http_library {

namespace {
std::atomic<TimePoint (*)()> g_clock{&std::chrono::system_clock::now};
}  // namespace

void set_clock(TimePoint (*now)()) {
  if (now != nullptr) g_clock = now;
}

TimePoint clock_now() { return g_clock.load()(); }

namespace http_front {
namespace {

// Waits are cut into slices so that a deadline on the settable clock is seen
// soon after a test moves it.
constexpr int kWaitSliceMs = 250;
constexpr std::size_t kReadPiece = 16 * 1024;
// What a connection refused for its headers may still send before it is
// closed: enough for the client to read the refusal instead of a reset.
constexpr std::size_t kLingerBytes = 8 * 1024 * 1024;

std::string peer_address(int fd, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  port = 0;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  return text;
}

}  // namespace

// The open connections, in all and per address, oldest first. At the bound a
// new connection takes the place of the oldest one that has shown no
// terminal's token and waits in the reception: strangers can fill the bound
// only with each other, and a request handed to a worker is never cut off
// half-way.
class ConnectionCounts {
 public:
  explicit ConnectionCounts(const HttpBounds& bounds) : m_bounds(bounds) {}
  // Counts `conn` in, or false when it is refused. `evicted` is then the
  // connection that made room, for the caller to cut off after the lock.
  bool take(const std::shared_ptr<Connection>& conn, std::shared_ptr<Connection>& evicted);
  void release(Connection& conn);
  // The connection showed a paired terminal's token: it is never evicted.
  void mark_terminal(const Connection& conn);
  // The connection goes back to the reception, or leaves it for a worker;
  // false when it was evicted, so that its request is not served.
  bool mark_waiting(const Connection& conn, bool waiting);

 private:
  struct Open {
    std::weak_ptr<Connection> conn;
    std::string address;
    bool terminal = false;
    bool waiting = true;  // in the reception, not with a worker
  };
  // The caller holds m_mutex.
  void forget(std::map<std::uint64_t, Open>::iterator it);

  const HttpBounds m_bounds;
  std::mutex m_mutex;
  std::uint64_t m_next = 0;                          // guarded by m_mutex
  std::map<std::uint64_t, Open> m_open;             // guarded by m_mutex; by age
  std::map<std::string, std::size_t> m_per_address;  // guarded by m_mutex
};

// One client connection, from its accept to its close. Owned by whoever
// serves it now: the reception, a worker's queue or a worker.
struct Connection {
  int fd = -1;
  std::string address;
  int port = 0;
  std::shared_ptr<ConnectionCounts> counts;
  std::uint64_t order = 0;  // its place among the open ones, set when counted
  std::string buffer;  // read and not yet given to the library
  TimePoint since;  // when its current wait began
  bool lingering = false;  // answered for the last time: only its close is awaited
  std::size_t lingered = 0;
  std::size_t served = 0;
  // The header scan, resumed where the last read left it.
  std::size_t line_start = 0;
  std::size_t lines = 0;
  std::size_t head_bytes = 0;  // set once the headers are all there

  ~Connection() {
    if (fd >= 0) ::close(fd);
    if (counts) counts->release(*this);
  }
};

bool ConnectionCounts::take(const std::shared_ptr<Connection>& conn, std::shared_ptr<Connection>& evicted) {
  std::lock_guard lock(m_mutex);
  if (m_per_address[conn->address] >= m_bounds.connections_per_address) {
    if (m_per_address[conn->address] == 0) m_per_address.erase(conn->address);
    return false;
  }
  if (m_open.size() >= m_bounds.connections) {
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      if (it->second.terminal || !it->second.waiting) continue;
      // One that is being destroyed is skipped: its release waits for this lock.
      evicted = it->second.conn.lock();
      if (!evicted) continue;
      forget(it);
      break;
    }
    if (!evicted) {
      if (m_per_address[conn->address] == 0) m_per_address.erase(conn->address);
      return false;
    }
  }
  conn->order = ++m_next;
  m_open.emplace(conn->order, Open{conn, conn->address, false});
  ++m_per_address[conn->address];
  return true;
}

void ConnectionCounts::forget(std::map<std::uint64_t, Open>::iterator it) {
  const auto per = m_per_address.find(it->second.address);
  if (per != m_per_address.end() && --per->second == 0) m_per_address.erase(per);
  m_open.erase(it);
}

void ConnectionCounts::release(Connection& conn) {
  std::lock_guard lock(m_mutex);
  // An evicted connection was forgotten when it made room.
  const auto it = m_open.find(conn.order);
  if (it != m_open.end()) forget(it);
}

bool ConnectionCounts::mark_waiting(const Connection& conn, bool waiting) {
  std::lock_guard lock(m_mutex);
  const auto it = m_open.find(conn.order);
  if (it == m_open.end()) return false;
  it->second.waiting = waiting;
  return true;
}

void ConnectionCounts::mark_terminal(const Connection& conn) {
  std::lock_guard lock(m_mutex);
  const auto it = m_open.find(conn.order);
  if (it != m_open.end()) it->second.terminal = true;
}

namespace {

// The connection whose request this thread serves now.
thread_local Connection* t_serving = nullptr;

enum class Framing { None, Length, Chunked };

// The end of the headers in the connection's buffer, a refusal, or neither
// yet.
struct HeaderScan {
  enum Outcome { Incomplete, Complete, UriTooLong, HeadersTooLarge } outcome = Incomplete;
};

HeaderScan scan_headers(Connection& conn, const HttpBounds& bounds) {
  const std::string& b = conn.buffer;
  while (true) {
    const auto end = b.find("\r\n", conn.line_start);
    // A line's bytes, its CRLF counted, as the library counts them.
    const std::size_t length = (end == std::string::npos ? b.size() : end + 2) - conn.line_start;
    if (length > bounds.header_line_bytes) {
      return {conn.lines == 0 ? HeaderScan::UriTooLong : HeaderScan::HeadersTooLarge};
    }
    if (end == std::string::npos) return {HeaderScan::Incomplete};
    conn.line_start = end + 2;
    if (length == 2 && conn.lines > 0) {
      conn.head_bytes = conn.line_start;
      return {HeaderScan::Complete};
    }
    if (++conn.lines > bounds.header_lines + 1) return {HeaderScan::HeadersTooLarge};
  }
}

// The header lines of `head` after its request line, in order: each one's
// name in lower case and its value without the blanks around it, until
// `each` answers false.
template <class F>
void for_each_header(std::string_view head, F&& each) {
  std::size_t pos = head.find("\r\n") + 2;
  while (pos < head.size()) {
    const auto end = head.find("\r\n", pos);
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!each(text::ascii_lower(line.substr(0, colon)), value)) return;
  }
}

// The value of the first header `lower_name` (in lower case), or empty.
std::string_view header_value(std::string_view head, std::string_view lower_name) {
  std::string_view found;
  for_each_header(head, [&](const std::string& name, std::string_view value) {
    if (name != lower_name) return true;
    found = value;
    return false;
  });
  return found;
}

std::string_view request_path(std::string_view head) {
  const auto first = head.find(' ');
  if (first == std::string_view::npos) return {};
  const auto rest = head.substr(first + 1);
  const auto end = rest.find_first_of(" ?\r");
  return rest.substr(0, end);
}

// How the body of the request in `head` is framed, and its length when it
// has one. A length that is not a plain number frames it as chunked, which
// ends the connection after the answer.
Framing body_framing(std::string_view head, std::uint64_t& length) {
  Framing framing = Framing::None;
  length = 0;
  for_each_header(head, [&](const std::string& name, std::string_view value) {
    if (name == "transfer-encoding") {
      framing = Framing::Chunked;
      return false;
    }
    if (name != "content-length") return true;
    std::uint64_t parsed = 0;
    const auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec != std::errc{} || stop != value.data() + value.size() || (framing == Framing::Length && parsed != length)) {
      framing = Framing::Chunked;
      return false;
    }
    framing = Framing::Length;
    length = parsed;
    return true;
  });
  return framing;
}

void send_quietly(int fd, std::string_view bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

// Waits for `events` on `fd` until `deadline`; false when it passed or the
// connection failed.
bool wait_for(int fd, short events, TimePoint deadline) {
  while (clock_now() < deadline) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, kWaitSliceMs);
    if (ready > 0) return (p.revents & events) != 0 || (p.revents & (POLLHUP | POLLERR)) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

// The stream the library reads one request from and writes its answer to:
// the headers the reception read, then the body as its framing allows and no
// later than its deadline.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(Connection& conn, const HttpBounds& bounds) : m_conn(conn), m_bounds(bounds) {
    m_framing = body_framing(std::string_view(conn.buffer).substr(0, conn.head_bytes), m_length);
    m_body_deadline = clock_now() + bounds.body;
  }

  bool is_readable() const override {
    if (m_pos < m_conn.buffer.size()) return true;
    pollfd p{m_conn.fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  bool is_writable() const override { return !m_failed; }

  ssize_t read(char* ptr, size_t size) override {
    if (m_pos < m_conn.head_bytes) {
      const std::size_t n = std::min(size, m_conn.head_bytes - m_pos);
      std::memcpy(ptr, m_conn.buffer.data() + m_pos, n);
      m_pos += n;
      return static_cast<ssize_t>(n);
    }
    if (m_framing == Framing::None) return 0;
    if (m_framing == Framing::Length) {
      if (m_body_read >= m_length) return 0;
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_length - m_body_read));
    } else if (m_body_read >= m_bounds.chunked_body_bytes) {
      m_failed = true;
      return -1;
    }
    if (m_pos < m_conn.buffer.size()) {
      const std::size_t n = std::min(size, m_conn.buffer.size() - m_pos);
      std::memcpy(ptr, m_conn.buffer.data() + m_pos, n);
      m_pos += n;
      m_body_read += n;
      return static_cast<ssize_t>(n);
    }
    while (true) {
      if (!wait_for(m_conn.fd, POLLIN, m_body_deadline)) {
        m_failed = true;
        return -1;
      }
      const ssize_t n = ::recv(m_conn.fd, ptr, size, MSG_DONTWAIT);
      if (n > 0) {
        m_body_read += static_cast<std::size_t>(n);
        return n;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      m_failed = true;
      return n == 0 ? 0 : -1;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    const auto deadline = clock_now() + m_bounds.write;
    while (sent < size) {
      const ssize_t n = ::send(m_conn.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
          wait_for(m_conn.fd, POLLOUT, deadline)) {
        continue;
      }
      m_failed = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = m_conn.address;
    port = m_conn.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ip.clear();
    port = 0;
    if (::getsockname(m_conn.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) {
      return;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
  }
  socket_t socket() const override { return m_conn.fd; }

  // Whether the connection may carry the next request: the whole request was
  // read, exactly, and nothing failed.
  bool reusable() const {
    if (m_failed || m_pos < m_conn.head_bytes) return false;
    if (m_framing == Framing::Length) return m_body_read == m_length;
    return m_framing == Framing::None;
  }
  // What the client sent after this request: the start of its next one.
  std::string rest() const { return m_conn.buffer.substr(std::min(m_pos, m_conn.buffer.size())); }

 private:
  Connection& m_conn;
  const HttpBounds& m_bounds;
  Framing m_framing = Framing::None;
  std::uint64_t m_length = 0;
  std::size_t m_pos = 0;
  std::uint64_t m_body_read = 0;
  TimePoint m_body_deadline;
  bool m_failed = false;
};

}  // namespace

// The reception thread: every connection waiting for its next request's
// headers, or for its client to close, in one poll.
class Reception {
 public:
  using Dispatch = std::function<void(std::shared_ptr<Connection>)>;
  Reception(const HttpBounds& bounds, Dispatch dispatch) : m_bounds(bounds), m_dispatch(std::move(dispatch)) {
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
  }
  ~Reception() { stop(); }

  // Takes a connection to wait on; closes it once the reception has stopped.
  void take(std::shared_ptr<Connection> conn) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    m_incoming.push_back(std::move(conn));
    wake();
  }

  void stop() {
    {
      std::lock_guard lock(m_mutex);
      if (m_stopped) return;
      m_stopped = true;
      m_incoming.clear();
      wake();
    }
    if (m_thread.joinable()) m_thread.join();
    // No take writes to it once stopped.
    std::lock_guard lock(m_mutex);
    ::close(m_wake);
    m_wake = -1;
  }

 private:
  // The caller holds m_mutex, so the descriptor is still open.
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
  }

  // Refuses the request being read with `status` and waits for the close.
  void refuse(Connection& conn, std::string_view status) {
    send_quietly(conn.fd, std::string("HTTP/1.1 ").append(status).append(
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    linger(conn);
  }
  static void linger(Connection& conn) {
    ::shutdown(conn.fd, SHUT_WR);
    conn.lingering = true;
    conn.lingered = 0;
    conn.buffer.clear();
    conn.since = clock_now();
  }

  // Reads what arrived; false when the connection is to be dropped.
  bool read_from(Connection& conn) {
    char piece[kReadPiece];
    while (true) {
      const ssize_t n = ::recv(conn.fd, piece, sizeof piece, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (conn.lingering) {
        conn.lingered += static_cast<std::size_t>(n);
        if (conn.lingered > kLingerBytes) return false;
        continue;
      }
      // One piece a turn: the scan refuses a long line or too many before the
      // buffer outgrows one bounded header block and a piece.
      conn.buffer.append(piece, static_cast<std::size_t>(n));
      return true;
    }
  }

  // Looks at what the connection holds now; false when it left the reception.
  bool look(const std::shared_ptr<Connection>& conn, TimePoint now) {
    if (conn->lingering) return now < conn->since + m_bounds.linger;
    switch (scan_headers(*conn, m_bounds).outcome) {
      case HeaderScan::Complete:
        m_dispatch(conn);
        return false;
      case HeaderScan::UriTooLong:
        refuse(*conn, "414 URI Too Long");
        return true;
      case HeaderScan::HeadersTooLarge:
        refuse(*conn, "431 Request Header Fields Too Large");
        return true;
      case HeaderScan::Incomplete:
        break;
    }
    if (conn->buffer.empty() && now >= conn->since + m_bounds.idle) return false;
    if (now >= conn->since + m_bounds.headers) refuse(*conn, "408 Request Timeout");
    return true;
  }

  void run() {
    std::vector<std::shared_ptr<Connection>> waiting;
    std::vector<pollfd> polled;
    while (true) {
      {
        std::lock_guard lock(m_mutex);
        if (m_stopped) break;
        for (auto& conn : m_incoming) waiting.push_back(std::move(conn));
        m_incoming.clear();
      }
      polled.assign(1, pollfd{m_wake, POLLIN, 0});
      for (const auto& conn : waiting) polled.push_back(pollfd{conn->fd, POLLIN, 0});
      const int ready = ::poll(polled.data(), polled.size(), kWaitSliceMs);
      if (ready > 0 && (polled[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(m_wake, &count, sizeof count);
      }
      const auto now = clock_now();
      std::vector<std::shared_ptr<Connection>> kept;
      kept.reserve(waiting.size());
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto& conn = waiting[i];
        if (polled[i + 1].revents != 0 && !read_from(*conn)) continue;
        if (look(conn, now)) kept.push_back(std::move(conn));
      }
      waiting = std::move(kept);
    }
  }

  const HttpBounds m_bounds;
  Dispatch m_dispatch;
  int m_wake = -1;
  std::mutex m_mutex;
  bool m_stopped = false;                                // guarded by m_mutex
  std::vector<std::shared_ptr<Connection>> m_incoming;  // guarded by m_mutex
  std::thread m_thread;
};

}  // namespace http_front

using http_front::Connection;

struct BoundedHttpServer::Parts {
  Parts(BoundedHttpServer& server, HttpBounds b, std::vector<std::string> paths,
        std::unique_ptr<platform::http::Workers> open_workers, std::unique_ptr<platform::http::Workers> terminal_workers)
      : owner(server),
        bounds(b),
        terminal_paths(std::move(paths)),
        counts(std::make_shared<http_front::ConnectionCounts>(b)),
        terminal_share(std::max<std::size_t>(1, terminal_workers->size() / 4)),
        open_pool(std::move(open_workers)),
        terminal_pool(std::move(terminal_workers)),
        reception(bounds, [this](std::shared_ptr<Connection> conn) { dispatch(std::move(conn)); }) {}

  void dispatch(std::shared_ptr<Connection> conn) {
    // One evicted meanwhile is dropped, its request unserved.
    if (!counts->mark_waiting(*conn, false)) return;
    const std::string_view head = std::string_view(conn->buffer).substr(0, conn->head_bytes);
    const std::string_view path = http_front::request_path(head);
    if (std::find(terminal_paths.begin(), terminal_paths.end(), path) == terminal_paths.end()) {
      open_pool->post([this, conn] { owner.serve(conn); });
      return;
    }
    // Each terminal (by the token it shows) has a share of the workers; its
    // further requests wait their turn without holding one, so a terminal
    // whose bodies arrive slowly cannot stop the others.
    std::string key(http_front::header_value(head, "x-terminal-token"));
    std::lock_guard lock(shares_mutex);
    auto& share = shares[key];
    if (share.running >= terminal_share) {
      share.waiting.push_back(std::move(conn));
      return;
    }
    ++share.running;
    post_terminal(std::move(key), std::move(conn));
  }

  void post_terminal(std::string key, std::shared_ptr<Connection> conn) {
    terminal_pool->post([this, key = std::move(key), conn = std::move(conn)]() mutable {
      owner.serve(conn);
      conn.reset();
      std::lock_guard lock(shares_mutex);
      const auto it = shares.find(key);
      if (it == shares.end()) return;
      if (!it->second.waiting.empty()) {
        auto next = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        post_terminal(std::move(key), std::move(next));
      } else if (--it->second.running == 0) {
        shares.erase(it);
      }
    });
  }

  struct Share {
    std::size_t running = 0;
    std::deque<std::shared_ptr<Connection>> waiting;
  };

  BoundedHttpServer& owner;
  const HttpBounds bounds;
  const std::vector<std::string> terminal_paths;
  std::shared_ptr<http_front::ConnectionCounts> counts;
  std::atomic<bool> stopping{false};
  const std::size_t terminal_share;
  std::mutex shares_mutex;
  std::map<std::string, Share> shares;  // guarded by shares_mutex
  std::unique_ptr<platform::http::Workers> open_pool;
  std::unique_ptr<platform::http::Workers> terminal_pool;
  http_front::Reception reception;
};

BoundedHttpServer::BoundedHttpServer(HttpBounds bounds, std::vector<std::string> terminal_paths,
                                     std::unique_ptr<platform::http::Workers> open_workers,
                                     std::unique_ptr<platform::http::Workers> terminal_workers)
    : m_parts(std::make_unique<Parts>(*this, bounds, std::move(terminal_paths), std::move(open_workers),
                                      std::move(terminal_workers))) {
  // The accept loop only hands each connection over.
  new_task_queue = [] {
    struct Inline final : httplib::TaskQueue {
      void enqueue(std::function<void()> fn) override { fn(); }
      void shutdown() override {}
    };
    return new Inline;
  };
  set_socket_options([](socket_t sock) {
    // Without SO_REUSEPORT: a port another program listens on is refused,
    // never shared with it.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

BoundedHttpServer::~BoundedHttpServer() { stop_serving(); }

int BoundedHttpServer::bind_exclusive(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return -1;
  // The library listens with a backlog of 5, too short for terminals that
  // connect together; Linux takes a new backlog on a listening socket.
  if (::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return bound;
}

void BoundedHttpServer::stop_serving() {
  if (m_parts->stopping.exchange(true)) return;
  stop();
  m_parts->reception.stop();
  m_parts->open_pool->join();
  m_parts->terminal_pool->join();
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  auto conn = std::make_shared<Connection>();
  conn->fd = sock;
  conn->address = http_front::peer_address(sock, conn->port);
  std::shared_ptr<Connection> evicted;
  // Over the limits: closed at once, counted by nobody.
  if (!m_parts->counts->take(conn, evicted)) return false;
  conn->counts = m_parts->counts;
  // Cut off where it waits: the reception or its worker lets it go.
  if (evicted) ::shutdown(evicted->fd, SHUT_RDWR);
  evicted.reset();
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  conn->since = clock_now();
  m_parts->reception.take(std::move(conn));
  return true;
}

void BoundedHttpServer::mark_terminal_connection() {
  if (http_front::t_serving != nullptr && http_front::t_serving->counts) {
    http_front::t_serving->counts->mark_terminal(*http_front::t_serving);
  }
}

void BoundedHttpServer::serve(const std::shared_ptr<Connection>& conn) {
  const bool last = conn->served + 1 >= m_parts->bounds.requests_per_connection || m_parts->stopping;
  bool closed = false;
  http_front::RequestStream stream(*conn, m_parts->bounds);
  http_front::t_serving = conn.get();
  const bool answered = process_request(stream, last, closed, nullptr);
  http_front::t_serving = nullptr;
  ++conn->served;
  conn->since = clock_now();
  conn->line_start = 0;
  conn->lines = 0;
  conn->head_bytes = 0;
  if (answered && !last && !closed && stream.reusable()) {
    conn->buffer = stream.rest();
  } else {
    ::shutdown(conn->fd, SHUT_WR);
    conn->lingering = true;
    conn->lingered = 0;
    conn->buffer.clear();
  }
  (void)m_parts->counts->mark_waiting(*conn, true);
  m_parts->reception.take(conn);
}

}  // namespace mq::http_library
