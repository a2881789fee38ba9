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

// The address as text, an IPv4 one mapped into IPv6 as IPv4.
std::string address_text(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    port = ntohs(v6->sin6_port);
    // An IPv4 client of a socket of both families is told as IPv4, as the
    // limits per address and the log know it.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
  }
  return text;
}

std::string peer_address(int fd, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  port = 0;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
  return address_text(address, port);
}

}  // namespace

// The open connections, in all and per address, oldest first. Connections
// that have shown no terminal's token (strangers) have a bound of their own,
// well under the shared one: at either bound a new connection takes the place
// of the oldest stranger, one waiting in the reception first, else one being
// served, so strangers that keep their connections busy fill only their own
// part. A paired terminal's connection is never evicted.
class ConnectionCounts {
 public:
  explicit ConnectionCounts(const HttpBounds& bounds) : m_bounds(bounds) {}
  // Counts `conn` in, or false when it is refused. `evicted` is then the
  // connection that made room, for the caller to cut off after the lock.
  bool take(const std::shared_ptr<Connection>& conn, std::shared_ptr<Connection>& evicted);
  void release(Connection& conn);
  // The connection showed a paired terminal's token: it is never evicted.
  void mark_terminal(const Connection& conn);
  // The connection goes back to the reception, or leaves it for a worker
  // (`with_token`: on a terminals' path with a token to check, so it goes
  // last among the busy); false when it was evicted, so that its request is
  // not served.
  bool mark_waiting(const Connection& conn, bool waiting, bool with_token = false);
  // Still counted: not evicted meanwhile.
  bool counted(const Connection& conn);

 private:
  struct Open {
    std::weak_ptr<Connection> conn;
    std::string address;
    bool terminal = false;
    bool waiting = true;  // in the reception, not with a worker
    bool with_token = false;
  };
  // The caller holds m_mutex.
  void forget(std::map<std::uint64_t, Open>::iterator it);
  std::shared_ptr<Connection> evict_a_stranger();

  const HttpBounds m_bounds;
  std::mutex m_mutex;
  std::uint64_t m_next = 0;                          // guarded by m_mutex
  std::map<std::uint64_t, Open> m_open;             // guarded by m_mutex; by age
  std::size_t m_terminals = 0;                       // guarded by m_mutex; of m_open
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
  // The client ended its sending side with requests still in the buffer:
  // they are answered, then the connection ends.
  bool peer_closed = false;
  std::size_t lingered = 0;
  std::size_t served = 0;
  bool open_path = false;  // its request is on a path outside the terminals'
  // The header scan, resumed where the last read left it.
  std::size_t line_start = 0;
  std::size_t lines = 0;
  std::size_t head_bytes = 0;  // set once the headers are all there
  std::size_t awaited = 0;     // the whole request's bytes, when the reception waits for its body
  TimePoint headers_done;      // when the headers were all there: the body's deadline runs from it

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
  const std::size_t strangers = m_open.size() - m_terminals;
  if (strangers >= m_bounds.stranger_connections || m_open.size() >= m_bounds.connections) {
    evicted = evict_a_stranger();
    if (!evicted) {
      if (m_per_address[conn->address] == 0) m_per_address.erase(conn->address);
      return false;
    }
  }
  conn->order = ++m_next;
  m_open.emplace(conn->order, Open{conn, conn->address});
  ++m_per_address[conn->address];
  return true;
}

std::shared_ptr<Connection> ConnectionCounts::evict_a_stranger() {
  // Waiting ones first, then busy ones, those with a token to check last.
  for (int pass = 0; pass < 3; ++pass) {
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      const Open& open = it->second;
      if (open.terminal) continue;
      if (pass == 0 && !open.waiting) continue;
      if (pass == 1 && (open.waiting || open.with_token)) continue;
      if (pass == 2 && (open.waiting || !open.with_token)) continue;
      // One that is being destroyed is skipped: its release waits for this lock.
      auto evicted = open.conn.lock();
      if (!evicted) continue;
      forget(it);
      return evicted;
    }
  }
  return nullptr;
}

void ConnectionCounts::forget(std::map<std::uint64_t, Open>::iterator it) {
  const auto per = m_per_address.find(it->second.address);
  if (per != m_per_address.end() && --per->second == 0) m_per_address.erase(per);
  if (it->second.terminal) --m_terminals;
  m_open.erase(it);
}

void ConnectionCounts::release(Connection& conn) {
  std::lock_guard lock(m_mutex);
  // An evicted connection was forgotten when it made room.
  const auto it = m_open.find(conn.order);
  if (it != m_open.end()) forget(it);
}

bool ConnectionCounts::mark_waiting(const Connection& conn, bool waiting, bool with_token) {
  std::lock_guard lock(m_mutex);
  const auto it = m_open.find(conn.order);
  if (it == m_open.end()) return false;
  it->second.waiting = waiting;
  it->second.with_token = with_token;
  return true;
}

bool ConnectionCounts::counted(const Connection& conn) {
  std::lock_guard lock(m_mutex);
  return m_open.contains(conn.order);
}

void ConnectionCounts::mark_terminal(const Connection& conn) {
  std::lock_guard lock(m_mutex);
  const auto it = m_open.find(conn.order);
  if (it == m_open.end() || it->second.terminal) return;
  it->second.terminal = true;
  ++m_terminals;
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
    // A request without a terminal's token sends a small body, at once.
    m_body_deadline = conn.headers_done + (conn.open_path ? bounds.open_body : bounds.body);
    m_body_limit = conn.open_path ? bounds.open_body_bytes : bounds.chunked_body_bytes;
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
    if (m_framing == Framing::Length && m_body_read >= m_length) return 0;
    if (m_body_read >= m_body_limit && (m_framing == Framing::Chunked || m_conn.open_path)) {
      m_failed = true;
      return -1;
    }
    if (m_framing == Framing::Length) {
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_length - m_body_read));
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
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ip.clear();
    port = 0;
    if (::getsockname(m_conn.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    ip = address_text(address, port);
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
  std::uint64_t m_body_limit = 0;
  bool m_failed = false;
};

}  // namespace

// The reception thread: every connection waiting for its next request's
// headers, or for its client to close, in one poll.
class Reception {
 public:
  using Dispatch = std::function<void(std::shared_ptr<Connection>)>;
  // How many bytes of body the reception reads before the request goes to a
  // worker (0: none), for the request whose headers the connection holds.
  using BodyFirst = std::function<std::size_t(const Connection&)>;
  Reception(const HttpBounds& bounds, Dispatch dispatch, BodyFirst body_first)
      : m_bounds(bounds), m_dispatch(std::move(dispatch)), m_body_first(std::move(body_first)) {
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
      if (n == 0) {
        if (conn.lingering || conn.buffer.empty()) return false;
        conn.peer_closed = true;
        return true;
      }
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
    if (conn->lingering) return !conn->peer_closed && now < conn->since + m_bounds.linger;
    if (conn->awaited > 0) {
      // Its body, until it is all there or its deadline has passed: the
      // worker then fails it at once. One the client stopped sending short
      // of its body never comes.
      if (conn->buffer.size() < conn->awaited) {
        if (conn->peer_closed) return false;
        if (now < conn->headers_done + m_bounds.body) return true;
      }
      conn->awaited = 0;
      m_dispatch(conn);
      return false;
    }
    switch (scan_headers(*conn, m_bounds).outcome) {
      case HeaderScan::Complete:
        conn->headers_done = now;
        // A small body is read here, so a worker never waits on the network
        // for it, nor do the requests queued behind it.
        if (const std::size_t body = m_body_first(*conn); body > 0) {
          conn->awaited = conn->head_bytes + body;
          return look(conn, now);
        }
        m_dispatch(conn);
        return false;
      case HeaderScan::UriTooLong:
        refuse(*conn, "414 URI Too Long");
        return !conn->peer_closed;
      case HeaderScan::HeadersTooLarge:
        refuse(*conn, "431 Request Header Fields Too Large");
        return !conn->peer_closed;
      case HeaderScan::Incomplete:
        break;
    }
    // The rest of its request never comes.
    if (conn->peer_closed) return false;
    if (conn->buffer.empty() && now >= conn->since + m_bounds.idle) return false;
    if (now >= conn->since + m_bounds.headers) refuse(*conn, "408 Request Timeout");
    return true;
  }

  void run() {
    // Kept from turn to turn, so a turn allocates nothing once they are large enough.
    std::vector<std::shared_ptr<Connection>> waiting;
    std::vector<std::shared_ptr<Connection>> kept;
    std::vector<pollfd> polled;
    while (true) {
      // A connection back with the start of its next request already read
      // (pipelined) is looked at now, not after a slice of waiting.
      bool buffered = false;
      {
        std::lock_guard lock(m_mutex);
        if (m_stopped) break;
        for (auto& conn : m_incoming) {
          buffered = buffered || conn->peer_closed || (!conn->lingering && !conn->buffer.empty());
          waiting.push_back(std::move(conn));
        }
        m_incoming.clear();
      }
      polled.assign(1, pollfd{m_wake, POLLIN, 0});
      // A client that ended its sending side has nothing more to read.
      for (const auto& conn : waiting) polled.push_back(pollfd{conn->peer_closed ? -1 : conn->fd, POLLIN, 0});
      const int ready = ::poll(polled.data(), polled.size(), buffered ? 0 : kWaitSliceMs);
      if (ready > 0 && (polled[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(m_wake, &count, sizeof count);
      }
      const auto now = clock_now();
      kept.clear();
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto& conn = waiting[i];
        if (polled[i + 1].revents != 0 && !read_from(*conn)) continue;
        if (look(conn, now)) kept.push_back(std::move(conn));
      }
      // The connections left behind end here, not at the next turn.
      waiting.clear();
      waiting.swap(kept);
    }
  }

  const HttpBounds m_bounds;
  Dispatch m_dispatch;
  BodyFirst m_body_first;
  int m_wake = -1;
  std::mutex m_mutex;
  bool m_stopped = false;                                // guarded by m_mutex
  std::vector<std::shared_ptr<Connection>> m_incoming;  // guarded by m_mutex
  std::thread m_thread;
};

// The IPv6 loopback's side of a server on 127.0.0.1: its own socket on the
// same port, whose connections go where the library's accepted ones go.
class LoopbackV6 {
 public:
  ~LoopbackV6() { stop(); }

  // Listens on [::1]:port; false with errno set when the port is taken
  // there. A system without IPv6 has no such side, and nobody can take it.
  bool listen(int port, std::function<void(int)> accepted) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno == EAFNOSUPPORT;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      // The loopback without its IPv6 address.
      return error == EADDRNOTAVAIL;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    m_fd = fd;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this, accepted = std::move(accepted)] { run(accepted); });
    return true;
  }

  void stop() {
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    m_thread.join();
    ::close(m_fd);
    ::close(m_wake);
    m_fd = m_wake = -1;
  }

 private:
  void run(const std::function<void(int)>& accepted) {
    while (true) {
      pollfd polled[2] = {{m_wake, POLLIN, 0}, {m_fd, POLLIN, 0}};
      if (::poll(polled, 2, -1) < 0 && errno != EINTR) return;
      if ((polled[0].revents & POLLIN) != 0) return;
      if ((polled[1].revents & POLLIN) == 0) continue;
      const int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) accepted(conn);
    }
  }

  int m_fd = -1;
  int m_wake = -1;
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
        reception(
            bounds, [this](std::shared_ptr<Connection> conn) { dispatch(std::move(conn)); },
            [this](const Connection& conn) { return body_first(conn); }) {}

  // A terminal's request (on its path, with a token) whose body is small and
  // framed by its length: read by the reception first, so the terminal's
  // share of the workers only ever runs requests that have arrived whole.
  std::size_t body_first(const Connection& conn) const {
    const std::string_view head = std::string_view(conn.buffer).substr(0, conn.head_bytes);
    const std::string_view path = http_front::request_path(head);
    if (std::find(terminal_paths.begin(), terminal_paths.end(), path) == terminal_paths.end()) return 0;
    if (http_front::header_value(head, "x-terminal-token").empty()) return 0;
    // A client that waits for "100 Continue" before its body would wait out
    // the body's deadline here: a worker answers it and then reads the body.
    if (!http_front::header_value(head, "expect").empty()) return 0;
    std::uint64_t length = 0;
    if (http_front::body_framing(head, length) != http_front::Framing::Length) return 0;
    return length <= bounds.body_first_bytes ? static_cast<std::size_t>(length) : 0;
  }

  void dispatch(std::shared_ptr<Connection> conn) {
    const std::string_view head = std::string_view(conn->buffer).substr(0, conn->head_bytes);
    const std::string_view path = http_front::request_path(head);
    conn->open_path = std::find(terminal_paths.begin(), terminal_paths.end(), path) == terminal_paths.end();
    std::string key(conn->open_path ? std::string_view() : http_front::header_value(head, "x-terminal-token"));
    // One evicted meanwhile is dropped, its request unserved.
    if (!counts->mark_waiting(*conn, false, !key.empty())) return;
    if (conn->open_path) {
      open_pool->post([this, conn] { owner.serve(conn); });
      return;
    }
    // Each terminal (by the token it shows) has a share of the workers; its
    // further requests wait their turn without holding one, so a terminal
    // whose bodies arrive slowly cannot stop the others.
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
  http_front::LoopbackV6 second_loopback;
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
    // An IPv6 socket takes IPv4 too, so no other program holds the port's
    // other family.
    int domain = 0;
    socklen_t size = sizeof domain;
    if (::getsockopt(sock, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_INET6) {
      int no = 0;
      ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
  });
}

BoundedHttpServer::~BoundedHttpServer() { stop_serving(); }

int BoundedHttpServer::bind_family(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return -1;
  // The library listens with a backlog of 5, too short for terminals that
  // connect together; Linux takes a new backlog on a listening socket.
  if (::listen(svr_sock_, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(svr_sock_.exchange(INVALID_SOCKET));
    errno = error;
    return -1;
  }
  return bound;
}

int BoundedHttpServer::bind_exclusive(const std::string& host, int port) {
  if (host == "0.0.0.0") {
    // Every address of both families on one socket; IPv4 alone only on a
    // system without IPv6.
    errno = 0;
    const int both = bind_family("::", port);
    if (both > 0 || errno == EADDRINUSE || errno == EACCES) return both;
  }
  const int bound = bind_family(host, port);
  if (bound <= 0 || host != "127.0.0.1") return bound;
  // The other loopback family's port is served too, or the start is refused.
  if (!m_parts->second_loopback.listen(bound, [this](int fd) { (void)process_and_close_socket(fd); })) {
    const int error = errno;
    ::close(svr_sock_.exchange(INVALID_SOCKET));
    errno = error;
    return -1;
  }
  return bound;
}

void BoundedHttpServer::stop_serving() {
  if (m_parts->stopping.exchange(true)) return;
  stop();
  m_parts->second_loopback.stop();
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
  // Evicted while it waited for a worker: nobody reads its answer.
  if (!m_parts->counts->counted(*conn)) return;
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
