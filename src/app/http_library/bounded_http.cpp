#include "app/http_library/bounded_http.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace mq::http_library {

namespace {
std::atomic<TimePoint (*)()> g_clock{&std::chrono::system_clock::now};
}  // namespace

void set_clock(TimePoint (*now)()) {
  if (now != nullptr) g_clock = now;
}

TimePoint clock_now() { return g_clock.load()(); }

namespace ph = platform::http;

namespace bounded_front {
namespace {

// Deadlines on the settable clock are looked at this often.
constexpr std::chrono::milliseconds kSweepEvery{100};
// A connection waiting on its client whose stage has not moved for this
// many sweeps is looked at for an end of the client's sending side.
constexpr int kQuietSweeps = 4;
// What a refused request may still send before its connection is closed:
// enough for the client to read the refusal instead of a reset.
constexpr std::size_t kLingerBytes = 8 * 1024 * 1024;
// Descriptors kept for everything else the program opens (its database,
// logs, pipes), and at least this many connections kept for terminals when
// strangers fill theirs.
constexpr std::size_t kOtherDescriptors = 64;
constexpr std::size_t kTerminalReserve = 64;
// The descriptor limit the server raises the process's to, at most.
constexpr rlim_t kDescriptorsWanted = 16384;

// The address as text, an IPv4 one mapped into IPv6 as IPv4.
std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return "";
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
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

// The connections the process may have open at once, the limit raised
// first as far as the system lets it.
std::size_t descriptor_room() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t wanted = std::min(limit.rlim_max, kDescriptorsWanted);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const auto room = static_cast<std::size_t>(limit.rlim_cur);
  return room > 2 * kOtherDescriptors ? room - kOtherDescriptors : kOtherDescriptors;
}

}  // namespace

// Where a connection's current request is, for its deadlines.
enum class Stage {
  Idle,     // waiting for a request's first line
  Headers,  // its first line read, its headers not yet
  Body,     // its headers read, its body awaited
  Served,   // with a worker, or its answer going out
  Refused,  // answered by a refusal: only its close is awaited
};

// One connection, from its accept to its close. Its fields are guarded by
// the server's table mutex.
struct Peer {
  MHD_Connection* connection = nullptr;
  int fd = -1;
  std::string address;
  std::uint64_t order = 0;
  bool terminal = false;  // its address showed a valid token
  bool counted = false;   // among the strangers' counts
  Stage stage = Stage::Idle;
  TimePoint since;
  std::chrono::seconds body_time{0};
  std::size_t lingered = 0;
  std::size_t served = 0;
  // Bumped at every change of stage; the sweeper's count of sweeps that
  // found it as before.
  std::uint64_t moves = 0;
  std::uint64_t swept_moves = 0;
  int quiet = 0;
  bool client_ended = false;  // its client ended its sending side
  bool nudged = false;        // its reading side was shut after the client's end
};

// One request, from its first line to its answer's end.
struct Exchange {
  Peer* peer = nullptr;
  std::size_t uri_bytes = 0;
  enum class Step { Start, Head, Body, Whole, Answer, Refused } step = Step::Start;
  // The head check has let the body through and the library has not yet
  // called back for the headers a second time.
  bool recall_pending = false;
  bool terminal_pool = false;
  // When the headers had all arrived: the body's time counts from there, not
  // from the end of the head check on a worker.
  TimePoint headers_end;
  // Without a body: the head check and the route on one visit to a worker,
  // once the library holds the request whole, as an answer queued earlier
  // would close the connection.
  bool bodiless = false;
  const ph::Routes::Post* route = nullptr;
  std::size_t body_limit = 0;
  ph::Request request;
  ph::Response response;
  bool answered = false;
};

// The connection whose request this worker thread serves now, and its
// server's parts.
thread_local Peer* t_serving = nullptr;
thread_local void* t_serving_parts = nullptr;

}  // namespace bounded_front

using bounded_front::Exchange;
using bounded_front::Peer;
using bounded_front::Stage;

struct BoundedHttpServer::Parts {
  Parts(ph::BoundedOptions o, ph::Routes r)
      : bounds(o.bounds),
        terminal_paths(std::move(o.terminal_paths)),
        terminal_header(std::move(o.terminal_header)),
        payload_limit(o.payload_limit),
        routes(std::move(r)),
        open_pool(std::move(o.open_workers)),
        terminal_pool(std::move(o.terminal_workers)) {
    set_clock(o.now);
  }

  const ph::HttpBounds bounds;
  const std::vector<std::string> terminal_paths;
  const std::string terminal_header;
  const std::size_t payload_limit;
  const ph::Routes routes;
  std::unique_ptr<ph::Workers> open_pool;
  std::unique_ptr<ph::Workers> terminal_pool;
  std::size_t connection_limit = 0;
  std::size_t stranger_limit = 0;

  std::vector<int> sockets;       // bound and listening, until a daemon takes each
  std::vector<MHD_Daemon*> daemons;

  std::mutex table_mutex;
  std::uint64_t next_order = 0;                                  // guarded by table_mutex
  std::map<std::uint64_t, Peer*> open;                           // guarded by table_mutex; by age
  std::map<std::string, std::set<std::uint64_t>> strangers;     // guarded by table_mutex; per address
  std::size_t stranger_count = 0;                                // guarded by table_mutex
  std::set<std::string> terminal_addresses;                      // guarded by table_mutex

  std::mutex run_mutex;
  std::condition_variable run_changed;
  bool running = false;   // guarded by run_mutex
  bool stopping = false;  // guarded by run_mutex; no task is posted once set
  std::thread sweeper;
  // The clients' ends of their sending sides, as they happen: each
  // connection once, and a wake-up for the sweeper's stop (data 0; orders
  // start at 1). -1 when the system gave none: the sweeps then find them.
  int ends_watch = -1;
  int ends_wake = -1;
  // Ended connections whose last bytes the library has not read yet: shut
  // before that read, the edge would come with the bytes and be spent on
  // them. Looked at again shortly. Guarded by table_mutex.
  std::set<std::uint64_t> ends_pending;

  ~Parts() {
    if (ends_watch >= 0) ::close(ends_watch);
    if (ends_wake >= 0) ::close(ends_wake);
  }

  // --- connections and their counts ---

  // The caller holds table_mutex. Cuts the connection off where it is: the
  // event thread then closes it.
  void cut_off(Peer& peer) {
    forget_stranger(peer);
    ::shutdown(peer.fd, SHUT_RDWR);
  }
  void forget_stranger(Peer& peer) {
    if (!peer.counted) return;
    peer.counted = false;
    --stranger_count;
    const auto it = strangers.find(peer.address);
    if (it == strangers.end()) return;
    it->second.erase(peer.order);
    if (it->second.empty()) strangers.erase(it);
  }
  // The oldest stranger's connection of `address`'s.
  void evict_oldest_of(std::set<std::uint64_t>& orders) {
    const auto found = open.find(*orders.begin());
    if (found == open.end()) {
      orders.erase(orders.begin());
      --stranger_count;
      return;
    }
    cut_off(*found->second);
  }

  void started(MHD_Connection* connection, void** context) {
    auto* peer = new Peer;
    peer->connection = connection;
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    peer->fd = fd != nullptr ? fd->connect_fd : -1;
    const MHD_ConnectionInfo* from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    peer->address = bounded_front::address_text(from != nullptr ? from->client_addr : nullptr);
    peer->since = clock_now();
    int yes = 1;
    ::setsockopt(peer->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    *context = peer;
    std::lock_guard lock(table_mutex);
    peer->order = ++next_order;
    open.emplace(peer->order, peer);
    watch_client_end(*peer);
    peer->terminal = terminal_addresses.contains(peer->address);
    if (peer->terminal) return;
    // A stranger's newest connection is served, its oldest gives way; at the
    // strangers' bound, the address that holds most gives way first.
    auto& mine = strangers[peer->address];
    if (mine.size() >= bounds.connections_per_address) {
      evict_oldest_of(mine);
    } else if (stranger_count >= stranger_limit) {
      auto largest = std::max_element(strangers.begin(), strangers.end(),
                                      [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
      if (largest != strangers.end() && !largest->second.empty()) evict_oldest_of(largest->second);
    }
    auto& again = strangers[peer->address];
    again.insert(peer->order);
    peer->counted = true;
    ++stranger_count;
  }

  void closed(void** context) {
    auto* peer = static_cast<Peer*>(*context);
    if (peer == nullptr) return;
    {
      std::lock_guard lock(table_mutex);
      forget_stranger(*peer);
      open.erase(peer->order);
    }
    delete peer;
    *context = nullptr;
  }

  // The request's address showed a valid token: its connections, this one
  // and the next, are a terminal's.
  void mark_terminal(Peer& peer) {
    std::lock_guard lock(table_mutex);
    if (peer.terminal) return;
    terminal_addresses.insert(peer.address);
    for (auto& [order, other] : open) {
      if (other->address != peer.address) continue;
      other->terminal = true;
      forget_stranger(*other);
    }
  }

  void set_stage(Peer& peer, Stage stage, std::chrono::seconds body_time = {},
                 std::optional<TimePoint> since = std::nullopt) {
    std::lock_guard lock(table_mutex);
    if (peer.stage == Stage::Refused) return;
    peer.stage = stage;
    ++peer.moves;
    peer.since = since.value_or(clock_now());
    peer.body_time = body_time;
    nudge_if_ended(peer);
  }
  bool refused(Peer& peer) {
    std::lock_guard lock(table_mutex);
    return peer.stage == Stage::Refused;
  }

  // --- deadlines ---

  // Answers the request being read with a refusal and waits for the close.
  // The caller holds table_mutex; the event thread sends nothing meanwhile,
  // as it is reading this request.
  void refuse_raw(Peer& peer, std::string_view status, std::string_view text) {
    std::string bytes = "HTTP/1.1 ";
    bytes.append(status).append("\r\nConnection: close\r\nContent-Length: ").append(std::to_string(text.size()));
    if (!text.empty()) bytes.append("\r\nContent-Type: text/plain; charset=utf-8");
    bytes.append("\r\n\r\n").append(text);
    (void)::send(peer.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(peer.fd, SHUT_WR);
    peer.stage = Stage::Refused;
    ++peer.moves;
    peer.since = clock_now();
    peer.lingered = 0;
    nudge_if_ended(peer);
  }

  void sweep() {
    const auto now = clock_now();
    std::lock_guard lock(table_mutex);
    for (auto& [order, peer] : open) {
      switch (peer->stage) {
        case Stage::Idle:
          if (now >= peer->since + bounds.idle) cut_off(*peer);
          break;
        case Stage::Headers:
          if (now >= peer->since + bounds.headers) refuse_raw(*peer, "408 Request Timeout", "");
          break;
        case Stage::Body:
          if (now >= peer->since + peer->body_time) {
            refuse_raw(*peer, "400 Bad Request", "Failed to buffer the request body: it did not arrive whole");
          }
          break;
        case Stage::Refused:
          if (now >= peer->since + bounds.linger) cut_off(*peer);
          break;
        case Stage::Served:
          break;
      }
    }
    nudge_ended_clients();
  }

  // The library's epoll is edge-triggered and takes a short read for a
  // drained socket: a client's end that arrived with its last bytes raises
  // no further edge, and a connection waiting for more of a request (or for
  // the next one) would wait for good. Shutting its reading side once its
  // client has ended raises the edge; the library then reads the end,
  // answers what it holds whole and closes. Only a connection the client
  // ended is touched, and nothing it sent is lost: its end comes after all
  // its bytes, which a shut reading side still gives. The ends watch sees
  // the end as it happens, so the connection is closed then, not a few
  // sweeps later; one with a worker or its answer going out is shut once it
  // leaves that stage, and one with bytes still unread once the library has
  // read them.
  // The caller holds table_mutex.
  void nudge_if_ended(Peer& peer) {
    if (!peer.client_ended || peer.nudged || peer.stage == Stage::Served) return;
    int unread = 0;
    if (::ioctl(peer.fd, FIONREAD, &unread) == 0 && unread > 0) {
      ends_pending.insert(peer.order);
      return;
    }
    peer.nudged = true;
    ::shutdown(peer.fd, SHUT_RD);
  }

  // The caller holds table_mutex.
  void retry_pending_ends() {
    const std::set<std::uint64_t> pending = std::move(ends_pending);
    ends_pending.clear();
    for (const std::uint64_t order : pending) {
      const auto found = open.find(order);
      if (found != open.end()) nudge_if_ended(*found->second);
    }
  }

  // The caller holds table_mutex.
  void watch_client_end(const Peer& peer) {
    if (ends_watch < 0 || peer.fd < 0) return;
    epoll_event watched{};
    watched.events = EPOLLRDHUP | EPOLLONESHOT;
    watched.data.u64 = peer.order;
    (void)::epoll_ctl(ends_watch, EPOLL_CTL_ADD, peer.fd, &watched);
  }

  // Waits up to `most` for clients' ends and shuts what they left waiting.
  // A closed connection's fd leaves the watch with its close; its order is
  // then no longer open.
  void take_client_ends(std::chrono::steady_clock::duration most) {
    epoll_event ended[64];
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(most).count();
    bool pending = false;
    {
      std::lock_guard lock(table_mutex);
      pending = !ends_pending.empty();
    }
    const int timeout = pending ? std::min<int>(1, static_cast<int>(wait)) : static_cast<int>(wait);
    const int n = ::epoll_wait(ends_watch, ended, 64, timeout);
    std::lock_guard lock(table_mutex);
    retry_pending_ends();
    for (int i = 0; i < n; ++i) {
      // Copied out: the event is packed, its data unaligned.
      const std::uint64_t order = ended[i].data.u64;
      const auto found = open.find(order);
      if (found == open.end()) continue;
      found->second->client_ended = true;
      nudge_if_ended(*found->second);
    }
  }

  // The backstop of the ends watch: a connection whose stage stood still for
  // a few sweeps and whose client has ended. The caller holds table_mutex.
  void nudge_ended_clients() {
    std::vector<pollfd> waiting;
    std::vector<Peer*> peers;
    for (auto& [order, peer] : open) {
      if (peer->nudged || peer->stage == Stage::Served) continue;
      if (peer->moves != peer->swept_moves) {
        peer->swept_moves = peer->moves;
        peer->quiet = 0;
        continue;
      }
      if (++peer->quiet < bounded_front::kQuietSweeps) continue;
      waiting.push_back(pollfd{peer->fd, POLLRDHUP, 0});
      peers.push_back(peer);
    }
    if (waiting.empty() || ::poll(waiting.data(), waiting.size(), 0) <= 0) return;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if ((waiting[i].revents & (POLLRDHUP | POLLHUP)) == 0) continue;
      peers[i]->client_ended = true;
      nudge_if_ended(*peers[i]);
    }
  }

  void run_sweeper() {
    using std::chrono::steady_clock;
    auto next_sweep = steady_clock::now() + bounded_front::kSweepEvery;
    std::unique_lock lock(run_mutex);
    while (!stopping) {
      const auto left = std::max(next_sweep - steady_clock::now(), steady_clock::duration::zero());
      if (ends_watch >= 0) {
        lock.unlock();
        take_client_ends(left);
        lock.lock();
      } else {
        run_changed.wait_for(lock, left, [this] { return stopping; });
      }
      if (stopping) break;
      if (steady_clock::now() < next_sweep) continue;
      lock.unlock();
      sweep();
      lock.lock();
      next_sweep = steady_clock::now() + bounded_front::kSweepEvery;
    }
  }

  // --- requests ---

  bool on_terminal_path(const std::string& path) const {
    return std::find(terminal_paths.begin(), terminal_paths.end(), path) != terminal_paths.end();
  }

  const ph::Routes::Post* post_route(const ph::Request& request) const {
    if (request.method != "POST") return nullptr;
    for (const auto& post : routes.posts) {
      if (post.path == request.path) return &post;
    }
    return nullptr;
  }

  // Posts `task` to the exchange's workers, the connection suspended
  // meanwhile; false once the server is stopping.
  bool hand_to_worker(Exchange& ex, void (Parts::*stage)(Exchange&)) {
    std::lock_guard lock(run_mutex);
    if (stopping) return false;
    MHD_suspend_connection(ex.peer->connection);
    auto& pool = ex.terminal_pool ? *terminal_pool : *open_pool;
    pool.post([this, &ex, stage] {
      bounded_front::t_serving = ex.peer;
      bounded_front::t_serving_parts = this;
      (this->*stage)(ex);
      bounded_front::t_serving = nullptr;
      bounded_front::t_serving_parts = nullptr;
      MHD_resume_connection(ex.peer->connection);
    });
    return true;
  }

  // On a worker: the route's look at the headers.
  void run_head(Exchange& ex) {
    ex.answered = routes.before && routes.before(ex.request, ex.response);
    if (!ex.answered) {
      ex.route = post_route(ex.request);
      if (ex.route == nullptr) {
        ex.answered = true;
        if (ex.response.status == -1) ex.response.status = 404;
      } else if (ex.route->head) {
        ex.answered = ex.route->head(ex.request, ex.response);
      }
    }
    if (ex.answered) return;
    const bool open_request = !on_terminal_path(ex.request.path) || !ex.request.has_header(terminal_header);
    ex.body_limit = ex.route->body_limit != 0 ? ex.route->body_limit : payload_limit;
    if (open_request) ex.body_limit = std::min(ex.body_limit, bounds.open_body_bytes);
    const std::string* declared = ex.request.find_header("Content-Length");
    std::uint64_t length = 0;
    if (declared != nullptr) {
      const auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
      if (ec == std::errc{} && end == declared->data() + declared->size() && length > ex.body_limit) {
        too_long(ex.response);
        ex.answered = true;
        return;
      }
    }
    if (!ex.bodiless) set_stage(*ex.peer, Stage::Body, open_request ? bounds.open_body : bounds.body, ex.headers_end);
  }

  static void too_long(ph::Response& res) {
    res.status = 413;
    res.set_content("Failed to buffer the request body: length limit exceeded", "text/plain; charset=utf-8");
    res.set_header("Connection", "close");
  }

  // On a worker: the route, with the body whole.
  void run_whole(Exchange& ex) {
    if (ex.bodiless) {
      run_head(ex);
      if (ex.answered) return;
    }
    ex.route->whole(ex.request, ex.response);
    if (ex.response.status == -1) ex.response.status = 200;
    ex.answered = true;
  }

  MHD_Result answer(MHD_Connection* connection, Exchange& ex) {
    ph::Response& res = ex.response;
    if (res.status == -1) res.status = 404;
    MHD_Response* response =
        MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    bool closing = false;
    for (const auto& [name, value] : res.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
      closing = closing || (ph::same_field_name(name, "Connection") && value == "close");
    }
    if (!res.content_type.empty()) MHD_add_response_header(response, "Content-Type", res.content_type.c_str());
    bool stopping_now = false;
    {
      std::lock_guard lock(run_mutex);
      stopping_now = stopping;
    }
    if (!closing && (ex.peer->served + 1 >= bounds.requests_per_connection || stopping_now)) {
      MHD_add_response_header(response, "Connection", "close");
    }
    set_stage(*ex.peer, Stage::Served);
    ex.step = Exchange::Step::Answer;
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(res.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  // The header block's bounds, line by line, as the library has parsed it.
  // An empty status when they hold.
  std::string_view header_refusal(MHD_Connection* connection, const Exchange& ex, const char* method,
                                  const char* version) {
    const std::size_t request_line = std::strlen(method) + 1 + ex.uri_bytes + 1 + std::strlen(version) + 2;
    if (request_line > bounds.header_line_bytes) return "414";
    struct Count {
      std::size_t lines = 0;
      std::size_t longest = 0;
    } count;
    MHD_get_connection_values_n(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char*, size_t key_size, const char*, size_t value_size) {
          auto* c = static_cast<Count*>(cls);
          ++c->lines;
          c->longest = std::max(c->longest, key_size + 2 + value_size + 2);
          return MHD_YES;
        },
        &count);
    if (count.lines > bounds.header_lines || count.longest > bounds.header_line_bytes) return "431";
    return {};
  }

  void read_request(MHD_Connection* connection, Exchange& ex, const char* url, const char* method) {
    ph::Request& req = ex.request;
    req.method = method;
    req.path = url;
    req.remote_addr = ex.peer->address;
    req.mark_terminal = &BoundedHttpServer::mark_terminal;
    const auto collect = [](void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                            size_t value_size) {
      static_cast<ph::Fields*>(cls)->emplace_back(std::string(key, key_size),
                                                  value != nullptr ? std::string(value, value_size) : std::string());
      return MHD_YES;
    };
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect, &req.headers);
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect, &req.params);
  }

  MHD_Result on_request(MHD_Connection* connection, const char* url, const char* method, const char* version,
                        const char* upload, size_t* upload_size, void** request_context) {
    auto* ex = static_cast<Exchange*>(*request_context);
    if (ex == nullptr) {
      ex = new Exchange;
      *request_context = ex;
    }
    if (ex->peer == nullptr) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
      ex->peer = static_cast<Peer*>(info->socket_context);
    }
    Peer& peer = *ex->peer;
    // Refused by a deadline or a bound while it was read: what it still
    // sends is dropped, and its end closes the connection.
    if (refused(peer) || ex->step == Exchange::Step::Refused) {
      if (*upload_size == 0) return MHD_NO;
      {
        std::lock_guard lock(table_mutex);
        peer.lingered += *upload_size;
        if (peer.lingered > bounded_front::kLingerBytes) return MHD_NO;
      }
      *upload_size = 0;
      return MHD_YES;
    }
    switch (ex->step) {
      case Exchange::Step::Start: {
        read_request(connection, *ex, url, method);
        if (const std::string_view refusal = header_refusal(connection, *ex, method, version); !refusal.empty()) {
          ex->response.status = refusal == "414" ? 414 : 431;
          ex->response.set_header("Connection", "close");
          return answer(connection, *ex);
        }
        ex->terminal_pool = on_terminal_path(ex->request.path) && ex->request.has_header(terminal_header);
        ex->headers_end = clock_now();
        set_stage(peer, Stage::Served);
        const std::string* length = ex->request.find_header("Content-Length");
        ex->bodiless = !ex->request.has_header("Transfer-Encoding") && (length == nullptr || *length == "0");
        if (ex->bodiless) {
          ex->step = Exchange::Step::Body;
          return MHD_YES;
        }
        ex->step = Exchange::Step::Head;
        return hand_to_worker(*ex, &Parts::run_head) ? MHD_YES : MHD_NO;
      }
      case Exchange::Step::Head:
        if (ex->answered) return answer(connection, *ex);
        ex->step = Exchange::Step::Body;
        ex->recall_pending = true;
        return MHD_YES;
      case Exchange::Step::Body:
        if (*upload_size > 0) {
          if (ex->request.body.size() + *upload_size > ex->body_limit) {
            std::lock_guard lock(table_mutex);
            refuse_raw(peer, "413 Payload Too Large", "Failed to buffer the request body: length limit exceeded");
            ex->step = Exchange::Step::Refused;
          } else {
            ex->request.body.append(upload, *upload_size);
          }
          *upload_size = 0;
          return MHD_YES;
        }
        // The call for the headers again, after the head check let the body
        // through; the library then reads the body.
        if (ex->recall_pending) {
          ex->recall_pending = false;
          return MHD_YES;
        }
        set_stage(peer, Stage::Served);
        ex->step = Exchange::Step::Whole;
        return hand_to_worker(*ex, &Parts::run_whole) ? MHD_YES : MHD_NO;
      case Exchange::Step::Whole:
        return answer(connection, *ex);
      case Exchange::Step::Answer:
      case Exchange::Step::Refused:
        break;
    }
    return MHD_YES;
  }

  void on_completed(void** request_context) {
    auto* ex = static_cast<Exchange*>(*request_context);
    if (ex == nullptr) return;
    if (ex->peer != nullptr) {
      std::lock_guard lock(table_mutex);
      ++ex->peer->served;
      if (ex->peer->stage != Stage::Refused) {
        ex->peer->stage = Stage::Idle;
        ++ex->peer->moves;
        ex->peer->since = clock_now();
        nudge_if_ended(*ex->peer);
      }
    }
    delete ex;
    *request_context = nullptr;
  }

  void on_first_line(MHD_Connection* connection, const char* uri, Exchange*& ex) {
    ex = new Exchange;
    ex->uri_bytes = std::strlen(uri);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    ex->peer = info != nullptr ? static_cast<Peer*>(info->socket_context) : nullptr;
    if (ex->peer != nullptr) set_stage(*ex->peer, Stage::Headers);
  }

  // --- sockets and daemons ---

  // One family's socket, bound and listening, or -1 with errno set.
  static int listening_socket(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Without SO_REUSEPORT: a port another program listens on is refused,
    // never shared with it.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<std::uint16_t>(port));
      ::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
      // "::" takes IPv4 too, so no other program holds the port's other
      // family; "::1" is the loopback's IPv6 side alone.
      int only = host == "::" ? 0 : 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      size = sizeof(sockaddr_in6);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<std::uint16_t>(port));
      ::inet_pton(AF_INET, host.c_str(), &a->sin_addr);
      size = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }

  static int port_of(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }

  int bind(const std::string& host, int port) {
    if (host == "0.0.0.0") {
      // Every address of both families on one socket; IPv4 alone only on a
      // system without IPv6.
      errno = 0;
      const int both = listening_socket("::", port);
      if (both >= 0) {
        sockets.push_back(both);
        return port_of(both);
      }
      if (errno == EADDRINUSE || errno == EACCES) return -1;
    }
    const int fd = listening_socket(host, port);
    if (fd < 0) return -1;
    sockets.push_back(fd);
    const int bound = port_of(fd);
    if (host != "127.0.0.1") return bound;
    // The other loopback family's port is served too, or the start is
    // refused. A system without IPv6, or a loopback without ::1, has no such
    // side, and nobody can take it.
    const int second = listening_socket("::1", bound);
    if (second >= 0) {
      sockets.push_back(second);
    } else if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) {
      const int error = errno;
      for (const int s : sockets) ::close(s);
      sockets.clear();
      errno = error;
      return -1;
    }
    return bound;
  }

  bool start_daemons();
};

namespace {

BoundedHttpServer::Parts* parts_of(void* cls) { return static_cast<BoundedHttpServer::Parts*>(cls); }

MHD_Result on_request_cb(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char* version, const char* upload, size_t* upload_size, void** request_context) {
  return parts_of(cls)->on_request(connection, url, method, version, upload, upload_size, request_context);
}

void on_completed_cb(void* cls, MHD_Connection*, void** request_context, MHD_RequestTerminationCode) {
  parts_of(cls)->on_completed(request_context);
}

void on_connection_cb(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    parts_of(cls)->started(connection, context);
  } else {
    parts_of(cls)->closed(context);
  }
}

void* on_first_line_cb(void* cls, const char* uri, MHD_Connection* connection) {
  Exchange* ex = nullptr;
  parts_of(cls)->on_first_line(connection, uri, ex);
  return ex;
}

}  // namespace

bool BoundedHttpServer::Parts::start_daemons() {
  connection_limit = bounded_front::descriptor_room();
  stranger_limit = bounds.stranger_connections != 0
                       ? bounds.stranger_connections
                       : connection_limit - std::max(bounded_front::kTerminalReserve, connection_limit / 4);
  const auto backstop = static_cast<unsigned int>((bounds.body + bounds.headers + bounds.linger).count());
  if (ends_watch < 0 && ends_wake < 0) {
    ends_watch = ::epoll_create1(EPOLL_CLOEXEC);
    ends_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = 0;
    if (ends_watch >= 0 && (ends_wake < 0 || ::epoll_ctl(ends_watch, EPOLL_CTL_ADD, ends_wake, &wake) != 0)) {
      ::close(ends_watch);
      ends_watch = -1;
    }
  }
  for (const int fd : sockets) {
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &on_request_cb, this,
        MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(connection_limit),
        // The library's own timeout, on the real clock, only backs up the
        // deadlines of the program's clock.
        MHD_OPTION_CONNECTION_TIMEOUT, backstop, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(bounds.header_block_bytes), MHD_OPTION_NOTIFY_COMPLETED, &on_completed_cb, this,
        MHD_OPTION_NOTIFY_CONNECTION, &on_connection_cb, this, MHD_OPTION_URI_LOG_CALLBACK, &on_first_line_cb, this,
        MHD_OPTION_END);
    if (daemon == nullptr) return false;
    daemons.push_back(daemon);
  }
  sockets.clear();
  return true;
}

BoundedHttpServer::BoundedHttpServer(ph::BoundedOptions options, ph::Routes routes)
    : m_parts(std::make_unique<Parts>(std::move(options), std::move(routes))) {}

BoundedHttpServer::~BoundedHttpServer() {
  stop();
  for (const int fd : m_parts->sockets) ::close(fd);
}

int BoundedHttpServer::bind(const std::string& host, int port) { return m_parts->bind(host, port); }

bool BoundedHttpServer::listen_after_bind() {
  Parts& p = *m_parts;
  {
    std::lock_guard lock(p.run_mutex);
    if (p.stopping) return true;
  }
  if (!p.start_daemons()) {
    for (MHD_Daemon* daemon : p.daemons) MHD_stop_daemon(daemon);
    p.daemons.clear();
    return false;
  }
  std::unique_lock lock(p.run_mutex);
  p.running = true;
  p.sweeper = std::thread([&p] { p.run_sweeper(); });
  p.run_changed.notify_all();
  p.run_changed.wait(lock, [&p] { return p.stopping; });
  p.running = false;
  return true;
}

bool BoundedHttpServer::is_running() const {
  std::lock_guard lock(m_parts->run_mutex);
  return m_parts->running;
}

void BoundedHttpServer::stop() {
  Parts& p = *m_parts;
  {
    std::lock_guard lock(p.run_mutex);
    if (p.stopping) return;
    p.stopping = true;
  }
  p.run_changed.notify_all();
  if (p.ends_wake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woke = ::write(p.ends_wake, &one, sizeof one);
  }
  if (p.sweeper.joinable()) p.sweeper.join();
  // No new connection; the requests with a worker end and are answered.
  for (MHD_Daemon* daemon : p.daemons) {
    const MHD_socket listening = MHD_quiesce_daemon(daemon);
    if (listening != MHD_INVALID_SOCKET) ::close(listening);
  }
  p.open_pool->join();
  p.terminal_pool->join();
  for (MHD_Daemon* daemon : p.daemons) MHD_stop_daemon(daemon);
  p.daemons.clear();
}

std::size_t BoundedHttpServer::held_connections() const {
  std::size_t held = 0;
  for (MHD_Daemon* daemon : m_parts->daemons) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    if (info != nullptr) held += info->num_connections;
  }
  return held;
}

void BoundedHttpServer::mark_terminal() {
  if (bounded_front::t_serving == nullptr || bounded_front::t_serving_parts == nullptr) return;
  static_cast<Parts*>(bounded_front::t_serving_parts)->mark_terminal(*bounded_front::t_serving);
}

}  // namespace mq::http_library
